/*
 * Makes NDI and NDI HX3 outputs, and the two output kinds through which the rest of the program
 * creates, lists and restores them. A kind's `make` and `unarchive` call the matching class
 * `make`, which wraps a new destination in a stream output, then fill in the HX3 settings and last
 * restart the stream. HX3 settings live in the destination behind its mutex, and come from another
 * output, the user defaults or an archive. The stored network keys are also put together here as
 * one JSON document.
 */
#include "misolib/NDIOutput.h"

#include "misolib/OutputSink.h"

#include "core/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace mivo {

MISOLibStreamOutputPtr MISOLibNDIOutput::makeOutput(const QString& kindId, const QString& name,
                                                    std::unique_ptr<MISOLibNDIOutput> destination)
{
    // The output takes ownership of the destination, so from here on it is reached through the
    // output, as `MISOLibNDIHX3Output::of` does.
    auto out = MISOLibStreamOutput::make(kindId, QStringLiteral("NDI"), std::move(destination));
    out->setName(name);
    out->setPickerTooltip(kStandInNote);
    return out;
}

MISOLibStreamOutputPtr MISOLibNDIOutput::make(const QString& name)
{
    return makeOutput(kKindId, name, std::make_unique<MISOLibNDIOutput>());
}

std::unique_ptr<OutputSink> MISOLibNDIOutput::makeSink() { return std::make_unique<StandInSink>(); }

void MISOLibNDIOutput::simulateReceiverTally(bool onProgram, bool onPreview)
{
    output().model().tallyOnProgram.set(onProgram);
    output().model().tallyOnPreview.set(onPreview);
}

MISOLibStreamOutputPtr MISOLibNDIHX3Output::make(const QString& name)
{
    auto out = makeOutput(kHX3KindId, name, std::make_unique<MISOLibNDIHX3Output>());
    // A restored output gets its device name here too, since `unarchiveOutput` does not take it
    // from the archive.
    out->setDeviceName(QStringLiteral("NDI HX3"));
    return out;
}

std::shared_ptr<MISOLibNDIHX3Output> MISOLibNDIHX3Output::of(const MISOLibStreamOutputPtr& output)
{
    return destinationOf<MISOLibNDIHX3Output>(output);
}

void MISOLibNDIHX3Output::updateProxyStreamEnabled(bool enabled)
{
    // The setters change the settings under `mutex_` and `settings()` copies the whole struct
    // under it, so a reader on another thread never sees a half-made change.
    std::lock_guard lock(mutex_);
    settings_.proxyStream = enabled;
}

void MISOLibNDIHX3Output::updateVideoCodecType(int codec)
{
    std::lock_guard lock(mutex_);
    settings_.codec = codec;
}

void MISOLibNDIHX3Output::setH264Profile(int profile)
{
    std::lock_guard lock(mutex_);
    settings_.h264Profile = profile;
}

void MISOLibNDIHX3Output::setHevcProfile(int profile)
{
    std::lock_guard lock(mutex_);
    settings_.hevcProfile = profile;
}

void MISOLibNDIHX3Output::updateBitrateMode(int mode, double manualMbps)
{
    std::lock_guard lock(mutex_);
    settings_.bitrateMode = mode;
    // The finite test has to come first: `std::clamp` hands a NaN back unchanged. So 2500 becomes
    // 1000 and -5 becomes 0, while NaN and both infinities become 0.
    settings_.manualMbps = std::isfinite(manualMbps) ? std::clamp(manualMbps, 0.0, 1000.0) : 0.0;
}

MISOLibNDIHX3Output::Settings MISOLibNDIHX3Output::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

void MISOLibNDIHX3Output::setSettings(const Settings& s)
{
    std::lock_guard lock(mutex_);
    settings_ = s;
}

QJsonObject MISOLibNDIHX3Output::archivePart() const
{
    // One copy under the lock keeps the six values consistent with each other. The key names must
    // stay the same as those the `unarchive` function in `ndiKind` reads, or a saved setting
    // silently falls back to its default.
    const Settings s = settings();
    return QJsonObject{{QStringLiteral("proxyStream"), s.proxyStream}, {QStringLiteral("codec"), s.codec},
                       {QStringLiteral("h264Profile"), s.h264Profile}, {QStringLiteral("hevcProfile"), s.hevcProfile},
                       {QStringLiteral("bitrateMode"), s.bitrateMode}, {QStringLiteral("manualMbps"), s.manualMbps}};
}

QStringList MISOLibNDIStandIn::versionLines() const
{
    return {QStringLiteral("MISOLib NDI runtime: stand-in (not installed; senders pace and count frames, "
                           "nothing is sent on the network; receivers make a test picture and tones for the "
                           "sources that tests and scenarios announce)")};
}

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

// A missing key gives `fallback` as it is; a stored number is clamped to `lo`..`hi` while still 64
// bits wide, so a huge value cannot wrap when narrowed to int. For the manual bitrate (20, 1,
// 100), a stored 250 gives 100, 0 gives 1, and no entry gives 20.
int storedInt(const char* k, int fallback, int lo, int hi)
{
    const auto& d = UserDefaults::shared();
    return d.contains(key(k)) ? int(std::clamp<qint64>(d.integerForKey(key(k)), lo, hi)) : fallback;
}

// Pieces are trimmed and blank ones dropped, so "a, ,b" gives two entries and an empty string
// gives an empty array, not an array with one empty name.
QJsonArray commaList(const char* k)
{
    QJsonArray out;
    for (const QString& piece : UserDefaults::shared().stringForKey(key(k)).split(QLatin1Char(',')))
        if (const QString t = piece.trimmed(); !t.isEmpty())
            out.append(t);
    return out;
}

} // namespace

MISOLibNDIHX3Output::Settings storedNDIHX3Settings()
{
    const auto& d = UserDefaults::shared();
    MISOLibNDIHX3Output::Settings s;
    // Presence is asked first because a missing key must mean on here, whereas a fresh `Settings`
    // has the proxy stream off.
    s.proxyStream = d.contains(key(ndikeys::hx3ProxyStreamEnabled)) ? d.boolForKey(key(ndikeys::hx3ProxyStreamEnabled))
                                                                    : true;
    s.codec = storedInt(ndikeys::hx3Codec, 0, 0, 1);
    s.h264Profile = storedInt(ndikeys::hx3H264Profile, 1, 0, 2);
    s.hevcProfile = storedInt(ndikeys::hx3HEVCProfile, 0, 0, 1);
    s.bitrateMode = storedInt(ndikeys::hx3BitrateMode, 0, 0, 1);
    s.manualMbps = storedInt(ndikeys::hx3ManualBitrateMbps, 20, 1, 100);
    return s;
}

// The comparison is exact and case-sensitive: a missing, misspelled or upper-case value counts as
// full bandwidth.
bool ndiModeIsHX3() { return UserDefaults::shared().stringForKey(key(ndikeys::mode)) == QLatin1String("hx3"); }

QByteArray buildNDIConfigJSON()
{
    const auto& d = UserDefaults::shared();
    // The mode is written from `ndiModeIsHX3`, not copied from the store, so the JSON holds one of
    // two known words whatever the key contains.
    QJsonObject ndi{{QStringLiteral("groups"), commaList(ndikeys::groups)},
                    {QStringLiteral("discoveryServers"), commaList(ndikeys::discoveryServer)},
                    {QStringLiteral("allowedAdapters"), commaList(ndikeys::allowedAdapters)},
                    {QStringLiteral("multicast"), d.boolForKey(key(ndikeys::multicastEnabled))},
                    {QStringLiteral("mode"), ndiModeIsHX3() ? QStringLiteral("hx3") : QStringLiteral("fullBandwidth")}};
    return QJsonDocument(QJsonObject{{QStringLiteral("ndi"), ndi}}).toJson(QJsonDocument::Compact);
}

namespace {

// Builds the description of either kind. The functions stored in it run long after this call has
// returned, so they capture `hx3` and the entry by value.
MISOLibOutputKind ndiKind(bool hx3)
{
    MISOLibOutputKind k;
    k.id = hx3 ? MISOLibNDIOutput::kHX3KindId : MISOLibNDIOutput::kKindId;
    k.name = hx3 ? QStringLiteral("NDI HX3") : QStringLiteral("NDI");
    k.className = hx3 ? QStringLiteral("MISOLibNDIHX3Output") : QStringLiteral("MISOLibNDIOutput");
    k.capabilities = MISOLibOutputCapabilityVideo | MISOLibOutputCapabilityAudio | MISOLibOutputCapabilityNetwork |
                     MISOLibOutputCapabilityStandIn | MISOLibOutputCapabilityNamed |
                     MISOLibOutputCapabilityTally | MISOLibOutputCapabilityRemadeOnConfig |
                     (hx3 ? MISOLibOutputCapabilityCompressed : 0u);
    k.standInNote = MISOLibNDIOutput::kStandInNote;
    k.resolutions = [] { return flexibleResolutions(); };
    // One template entry stands for the kind in the pickers.
    MISOLibStreamOutputPtr entry = hx3 ? MISOLibNDIHX3Output::make(QString()) : MISOLibNDIOutput::make(QString());
    // The captured pointer keeps the entry alive as long as the kind or a copy of it, and each
    // call hands out the same object. `make` below depends on that identity to tell the entry from
    // an existing output.
    k.destinations = [entry] { return std::vector<MISOLibStreamOutputPtr>{entry}; };
    // Each destination makes its own kind, whatever the NDI mode: the mode's
    // change makes every NDI output anew from the destination of its kind.
    std::weak_ptr<MISOLibStreamOutput> weakEntry = entry;
    // `templ` is either the picker entry or an output being replaced. Only a weak pointer to the
    // entry is held here; its owner is the `destinations` function above.
    k.make = [hx3, weakEntry](const MISOLibStreamOutputPtr& templ, const MISOLibStreamResolution& resolution,
                              const QString& name) {
        MISOLibStreamOutputPtr out;
        if (hx3) {
            out = MISOLibNDIHX3Output::make(name);
            // An HX3 output made anew (renamed, say) keeps its settings; one
            // made from the destination starts from the stored ones, since
            // the settings page sends only changes.
            const auto t = MISOLibNDIHX3Output::of(templ);
            // Replacing an output set to 50 Mbit/s passes that output as `templ`, so the new one
            // has 50 too. Picking the entry, or a template without an HX3 destination (`t` is
            // null), takes the stored settings instead.
            MISOLibNDIHX3Output::of(out)->setSettings(t && templ != weakEntry.lock() ? t->settings()
                                                                                      : storedNDIHX3Settings());
        } else {
            out = MISOLibNDIOutput::make(name);
        }
        // An unusable resolution leaves the one the new output already has. It is set before the
        // restart so that the stream starts with it.
        if (resolution.isUsable())
            out->model().resolution.set(resolution);
        out->restartStream();
        return out;
    };
    // Values missing from the archive become off or 0, not the user defaults, so the result does
    // not depend on this machine's preferences. Out-of-range numbers are pulled in, a codec of 40
    // to 16 for instance, and nothing here fails, which is why the error string goes unused.
    k.unarchive = [hx3](const QJsonObject& d, const QString& name, QString*) -> MISOLibStreamOutputPtr {
        if (hx3) {
            auto h = MISOLibNDIHX3Output::make(name);
            MISOLibNDIHX3Output::Settings s;
            s.proxyStream = d.value(QStringLiteral("proxyStream")).toBool(false);
            s.codec = std::clamp(d.value(QStringLiteral("codec")).toInt(0), 0, 16);
            s.h264Profile = std::clamp(d.value(QStringLiteral("h264Profile")).toInt(0), 0, 16);
            s.hevcProfile = std::clamp(d.value(QStringLiteral("hevcProfile")).toInt(0), 0, 16);
            s.bitrateMode = std::clamp(d.value(QStringLiteral("bitrateMode")).toInt(0), 0, 16);
            const double mbps = d.value(QStringLiteral("manualMbps")).toDouble(0);
            // `setSettings` stores what it is given without checking, so the limits of
            // `updateBitrateMode` have to be applied here as well.
            s.manualMbps = std::isfinite(mbps) ? std::clamp(mbps, 0.0, 1000.0) : 0.0;
            MISOLibNDIHX3Output::of(h)->setSettings(s);
            h->restartStream();
            return h;
        }
        auto out = MISOLibNDIOutput::make(name);
        out->restartStream();
        return out;
    };
    return k;
}

} // namespace

// Each call creates its own picker entry. Build a kind once and copy it: `make` would take an
// entry from another call for an existing output and copy its unset settings rather than the
// stored ones.
MISOLibOutputKind makeNDIOutputKind() { return ndiKind(false); }
MISOLibOutputKind makeNDIHX3OutputKind() { return ndiKind(true); }

} // namespace mivo
