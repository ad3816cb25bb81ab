/*
 * Holds no copy of the settings: getters read the user defaults each time, and setters write there
 * first and then tell the library. HX3 setters pass the new values to the running outputs, while
 * mode, network and adapter changes go through rebuildAndRestart. Text and bitrate fields work in
 * three steps, focus, edit and commit: focus remembers the stored value, edits only store, and the
 * commit corrects the value and acts if it differs from the remembered one.
 */
#include "ui/outputsettings/NDISettingsModel.h"

#include "ui/outputsettings/ColorText.h"
#include "ui/shell/DefaultsBinding.h"


#include "core/UserDefaults.h"

#include <QStringList>

#include <algorithm>

namespace mivo::ui {

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }
UserDefaults& defaults() { return UserDefaults::shared(); }

int storedInt(const char* k, int fallback)
{
    // The key is looked up first so that a stored 0 is told apart from a missing value;
    // h264Profile(), for instance, falls back to 1, not 0.
    return defaults().contains(key(k)) ? int(defaults().integerForKey(key(k))) : fallback;
}

bool storedBool(const char* k, bool fallback)
{
    return defaults().contains(key(k)) ? defaults().boolForKey(key(k)) : fallback;
}

// White space that `trimGroupEntries` removes: spaces of every kind and tabs, not line breaks.
bool isEntrySpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Narrows the view from both ends and leaves inner spaces alone, so " Studio A " becomes "Studio
// A". A piece of nothing but spaces ends up empty.
QString trimEntry(QStringView piece)
{
    while (!piece.isEmpty() && isEntrySpace(piece.front()))
        piece = piece.mid(1);
    while (!piece.isEmpty() && isEntrySpace(piece.back()))
        piece.chop(1);
    return piece.toString();
}

QStringList entries(const QString& text)
{
    QStringList out;
    // Empty pieces are dropped, so "a, ,b," gives a and b. Order and duplicates are kept.
    for (QStringView piece : QStringView(text).split(u','))
        if (QString t = trimEntry(piece); !t.isEmpty())
            out << t;
    return out;
}

} // namespace

QString DetectedInterface::label() const
{
    // The three values are filled in by one arg call, so a percent sign followed by a digit inside
    // a name is not taken for a placeholder.
    return QStringLiteral("%1 \u2014 %2 (%3)").arg(displayName, name, ip);
}

NDISettingsModel::NDISettingsModel(std::shared_ptr<NDILibrary> library) : library_(std::move(library)) {}

// ---- stored values ----

QString NDISettingsModel::ndiMode() const
{
    return defaults().contains(key(ndikeys::mode)) ? defaults().stringForKey(key(ndikeys::mode))
                                                   : QStringLiteral("fullBandwidth");
}
int NDISettingsModel::codec() const { return storedInt(ndikeys::hx3Codec, 0); }
int NDISettingsModel::h264Profile() const { return storedInt(ndikeys::hx3H264Profile, 1); }
int NDISettingsModel::hevcProfile() const { return storedInt(ndikeys::hx3HEVCProfile, 0); }
int NDISettingsModel::bitrateMode() const { return storedInt(ndikeys::hx3BitrateMode, 0); }
int NDISettingsModel::manualBitrateMbps() const { return storedInt(ndikeys::hx3ManualBitrateMbps, 20); }
bool NDISettingsModel::proxyStreamEnabled() const { return storedBool(ndikeys::hx3ProxyStreamEnabled, true); }
QString NDISettingsModel::groups() const { return defaults().stringForKey(key(ndikeys::groups)); }
QString NDISettingsModel::discoveryServer() const { return defaults().stringForKey(key(ndikeys::discoveryServer)); }
QString NDISettingsModel::allowedAdapters() const { return defaults().stringForKey(key(ndikeys::allowedAdapters)); }
bool NDISettingsModel::multicastEnabled() const { return storedBool(ndikeys::multicastEnabled, false); }

// ---- NDI output mode ----

void NDISettingsModel::setNdiMode(const QString& mode)
{
    // Compared before the write, since ndiMode() reads the same key and would match the new mode
    // afterwards. Choosing the current mode again therefore does not restart the outputs.
    const bool changed = mode != ndiMode();
    defaults().setString(key(ndikeys::mode), mode);
    if (changed)
        rebuildAndRestart(NDIRemakeKind::mode);
}

void NDISettingsModel::setProxyStreamEnabled(bool enabled)
{
    defaults().setBool(key(ndikeys::hx3ProxyStreamEnabled), enabled);
    library_->updateProxyStreamEnabledOfHX3Outputs(enabled);
}

void NDISettingsModel::setCodec(int codec)
{
    defaults().setInteger(key(ndikeys::hx3Codec), codec);
    library_->updateVideoCodecTypeOfHX3Outputs(codec);
}

void NDISettingsModel::setEncodingProfile(int profile)
{
    // The codec in force decides which profile is written: with codec 1 only the HEVC profile
    // changes and the H.264 one stays for a later switch back. The library is then given both.
    defaults().setInteger(key(codec() == 1 ? ndikeys::hx3HEVCProfile : ndikeys::hx3H264Profile), profile);
    library_->updateProfilesOfHX3Outputs(h264Profile(), hevcProfile());
}

void NDISettingsModel::setBitrateMode(int mode)
{
    defaults().setInteger(key(ndikeys::hx3BitrateMode), mode);
    // The stored number can still be raw typing that was not committed, so it is clamped for the
    // library: 250 is sent as 100 and 0 as 1. The stored value itself is corrected only by
    // commitManualBitrate.
    const int mbps = std::clamp(manualBitrateMbps(), 1, 100);
    library_->updateBitrateModeOfHX3Outputs(mode, mbps);
}

bool NDISettingsModel::showsHEVCWarning() const { return codec() == 1 && !library_->isHardwareHEVCAvailable(); }

void NDISettingsModel::bitrateFieldFocused() { bitrateBeforeEdit_ = manualBitrateMbps(); }

void NDISettingsModel::setManualBitrateField(int mbps) { defaults().setInteger(key(ndikeys::hx3ManualBitrateMbps), mbps); }

// Stores the clamped number, then sends it only if it differs from the value at focus. With 20
// before and 250 typed, 100 is stored and sent; a second commit finds 100 in bitrateBeforeEdit_
// and stops.
void NDISettingsModel::commitManualBitrate()
{
    const int value = std::clamp(manualBitrateMbps(), 1, 100);
    defaults().setInteger(key(ndikeys::hx3ManualBitrateMbps), value);
    if (value == bitrateBeforeEdit_)
        return;
    bitrateBeforeEdit_ = value;
    // Outside HX3 or in automatic mode the number is only stored. setBitrateMode reads it again
    // when a bandwidth mode is chosen.
    if (!isHX3() || bitrateMode() != 1)
        return;
    library_->updateBitrateModeOfHX3Outputs(1, value);
}

// ---- network ----

QString NDISettingsModel::trimGroupEntries(const QString& text) { return entries(text).join(QLatin1Char(',')); }

void NDISettingsModel::groupsFieldFocused() { groupsBeforeEdit_ = groups(); }
void NDISettingsModel::editGroups(const QString& text) { defaults().setString(key(ndikeys::groups), text); }
void NDISettingsModel::commitGroups() { commitText(ndikeys::groups, groupsBeforeEdit_); }
void NDISettingsModel::discoveryFieldFocused() { discoveryBeforeEdit_ = discoveryServer(); }
void NDISettingsModel::editDiscovery(const QString& text) { defaults().setString(key(ndikeys::discoveryServer), text); }
void NDISettingsModel::commitDiscovery() { commitText(ndikeys::discoveryServer, discoveryBeforeEdit_); }

// Shared commit of the group and discovery fields. The text is already stored by the edit calls,
// so it is read back, tidied and stored again; the outputs restart only if the tidy text differs
// from beforeEdit.
void NDISettingsModel::commitText(const char* k, QString& beforeEdit)
{
    QString text = defaults().stringForKey(key(k));
    // Backslashes and quotes go before the entries are trimmed, so that an entry made only of them
    // becomes empty and is dropped: a,"",b turns into a,,b and then a,b.
    text.remove(QLatin1Char('\\'));
    text.remove(QLatin1Char('"'));
    text = trimGroupEntries(text);
    defaults().setString(key(k), text);
    if (text == beforeEdit)
        return;
    // Remembered so that another commit of the same text, without a new focus in between, does not
    // restart the outputs again.
    beforeEdit = text;
    rebuildAndRestart();
}

std::optional<QString> NDISettingsModel::groupsWarning() const
{
    // Counts UTF-8 bytes, not characters: 125 letters of two bytes each make 250 and bring the
    // warning, while exactly 248 bytes do not. The text is measured as stored, including spaces
    // that a commit would remove.
    const qsizetype bytes = groups().toUtf8().size();
    if (bytes <= kGroupsByteLimit)
        return std::nullopt;
    return QStringLiteral("Groups string exceeds the 248-byte NDI limit (%1/248).").arg(bytes);
}

void NDISettingsModel::setMulticastEnabled(bool enabled)
{
    defaults().setBool(key(ndikeys::multicastEnabled), enabled);
    rebuildAndRestart();
}

void NDISettingsModel::refreshInterfaces()
{
    std::vector<DetectedInterface> list;
    for (const auto& entry : library_->availableNetworkInterfaces()) {
        const QString name = entry.value(QStringLiteral("name"));
        // An entry without a name or an address is left out; one without a display name shows its
        // plain name instead.
        if (!entry.contains(QStringLiteral("name")) || !entry.contains(QStringLiteral("ip")))
            continue;
        list.push_back({name, entry.value(QStringLiteral("ip")), entry.value(QStringLiteral("displayName"), name)});
    }
    // Set once with the complete list, so observers do not see it half filled.
    detectedInterfaces.set(std::move(list));
}

QSet<QString> NDISettingsModel::selectedAdapterNames() const
{
    const QStringList names = entries(allowedAdapters());
    return QSet<QString>(names.begin(), names.end());
}

// Changes one name in the stored list and keeps the others, including interfaces that are not
// detected at the moment. Each call restarts the NDI outputs, even if the selection stays the
// same.
void NDISettingsModel::toggleAdapter(const QString& name, bool enabled)
{
    QSet<QString> names = selectedAdapterNames();
    if (enabled)
        names.insert(name);
    else
        names.remove(name);
    QStringList sorted(names.begin(), names.end());
    // A QSet has no fixed order, so sorting gives one selection one text: "en1" with en0 enabled
    // is stored as "en0,en1".
    std::sort(sorted.begin(), sorted.end()); // by character code
    defaults().setString(key(ndikeys::allowedAdapters), sorted.join(QLatin1Char(',')));
    rebuildAndRestart();
}

// ---- tally (written through the views' notifier, so open outputs redraw) ----

bool NDISettingsModel::showTallyBorder() const { return defaultBool(key(tallykeys::showBorder), false); }
void NDISettingsModel::setShowTallyBorder(bool show) { setDefaultBool(key(tallykeys::showBorder), show); }

QString NDISettingsModel::programColorHex() const
{
    return defaults().contains(key(tallykeys::programColor)) ? defaultString(key(tallykeys::programColor))
                                                             : key(tallykeys::programDefault);
}
QString NDISettingsModel::previewColorHex() const
{
    return defaults().contains(key(tallykeys::previewColor)) ? defaultString(key(tallykeys::previewColor))
                                                             : key(tallykeys::previewDefault);
}
// Two fallbacks apply: a missing key yields the default text, and a stored text that is no colour
// yields plain red here.
QColor NDISettingsModel::programColor() const { return colorFromHex(programColorHex()).value_or(QColor(Qt::red)); }
QColor NDISettingsModel::previewColor() const { return colorFromHex(previewColorHex()).value_or(QColor(Qt::green)); }

void NDISettingsModel::setProgramColor(const QColor& color)
{
    // Built from three channels, the colour is opaque and gets the six-digit upper-case form.
    // Picking pure red thus stores "#FF0000", the same text canResetProgramColor compares with.
    if (auto hex = colorToHex(QColor(color.red(), color.green(), color.blue()))) // the wells offer no opacity
        setDefaultString(key(tallykeys::programColor), *hex);
}
void NDISettingsModel::setPreviewColor(const QColor& color)
{
    if (auto hex = colorToHex(QColor(color.red(), color.green(), color.blue())))
        setDefaultString(key(tallykeys::previewColor), *hex);
}
// Resetting writes the default text; the key stays in the defaults.
void NDISettingsModel::resetProgramColor() { setDefaultString(key(tallykeys::programColor), key(tallykeys::programDefault)); }
void NDISettingsModel::resetPreviewColor() { setDefaultString(key(tallykeys::previewColor), key(tallykeys::previewDefault)); }

// ---- rebuild and restart ----

void NDISettingsModel::rebuildAndRestart(NDIRemakeKind kind)
{
    // Neither call carries the changed value, so setters must store it before they come here. The
    // configuration is rebuilt first so that the new outputs are made after it is up to date.
    library_->rebuildNDIConfigJSON();
    restartNDIStreams(kind);
}

void NDISettingsModel::restartNDIStreams(NDIRemakeKind kind)
{
    library_->remakeNDIOutputs(kind);
}

} // namespace mivo::ui
