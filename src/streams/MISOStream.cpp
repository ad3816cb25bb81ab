/*
 * Makes, stores, restores, duplicates and shuts down one output stream, and supplies the texts and
 * number mappings for its input modes. Every create() path builds the object, calls wire() and
 * posts the set-up to the main thread, so decode() and copy() can fill in fields before that
 * set-up runs. encode() and decode() must agree on the JSON keys; unreadable values are replaced
 * or dropped one by one with a log line, so a damaged entry still yields a stream. destroy() is
 * final, and the set-up checks for it.
 */
#include "streams/MISOStream.h"

#include "streams/StreamManagerModel.h"

#include "misolib/MISOLib.h"
#include "misolib/OutputArchive.h"

#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/settings/StoredValues.h"
#include "core/MainThread.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace mivo {

// ---- enumerations ----

const std::vector<MISOStreamInputMode>& streamInputModePickerCases()
{
    // GalleryIndex is left out, so a position in this list is not the mode's raw value;
    // pickerInputModeRawValue() translates between them.
    static const std::vector<MISOStreamInputMode> cases{
        MISOStreamInputMode::Participant,   MISOStreamInputMode::ScreenShare,   MISOStreamInputMode::ActiveSpeaker,
        MISOStreamInputMode::Spotlight,     MISOStreamInputMode::UniqueSpeaker, MISOStreamInputMode::ActiveScreenshare,
    };
    return cases;
}

QString streamInputModeLabel(MISOStreamInputMode mode)
{
    switch (mode) {
    case MISOStreamInputMode::Participant: return QStringLiteral("Participant");
    case MISOStreamInputMode::ScreenShare: return QStringLiteral("Screen Share");
    case MISOStreamInputMode::ActiveSpeaker: return QStringLiteral("Active Speaker");
    case MISOStreamInputMode::Spotlight: return QStringLiteral("Spotlight");
    case MISOStreamInputMode::UniqueSpeaker: return QStringLiteral("Unique Speaker");
    case MISOStreamInputMode::GalleryIndex: return QStringLiteral("Gallery Index");
    case MISOStreamInputMode::ActiveScreenshare: return QStringLiteral("Active Screenshare");
    }
    return {};
}

// Two pairs share an icon, the two speaker modes and the two screen share modes, so an icon does
// not identify its mode.
QString streamInputModeImageIcon(MISOStreamInputMode mode)
{
    switch (mode) {
    case MISOStreamInputMode::Participant: return QStringLiteral("system:person.crop.square.fill");
    case MISOStreamInputMode::ScreenShare: return QStringLiteral("app:screenshare.fill");
    case MISOStreamInputMode::ActiveSpeaker: return QStringLiteral("system:person.wave.2.fill");
    case MISOStreamInputMode::Spotlight: return QStringLiteral("app:spotlight.fill");
    case MISOStreamInputMode::UniqueSpeaker: return QStringLiteral("system:person.wave.2.fill");
    case MISOStreamInputMode::GalleryIndex: return QStringLiteral("system:rectangle.grid.2x2.fill");
    case MISOStreamInputMode::ActiveScreenshare: return QStringLiteral("app:screenshare.fill");
    }
    return {};
}

// ---- construction ----

MISOStream::MISOStream(Token, MISOLibStreamOutputPtr output) : outputStream_(std::move(output)) {}

// quiet_ is raised first so that it already holds while destroy() changes fields. After an earlier
// destroy() the call here does nothing.
MISOStream::~MISOStream()
{
    quiet_ = true;
    destroy();
    writeConsoleLine(ConsoleStream::output, "done destroy");
}

// wire() and startUpLater() cannot move into the constructor: weak_from_this() gives an empty
// pointer until a shared_ptr owns the object.
MISOStreamPtr MISOStream::create()
{
    writeConsoleLine(ConsoleStream::output, "SS initing v1");
    auto s = std::make_shared<MISOStream>(Token{}, MISOLibStreamOutput::create());
    writeConsoleLine(ConsoleStream::output, "done initing");
    s->wire();
    s->startUpLater();
    return s;
}

// Unlike the overload that takes a device, this one sets the name before wire(), so an observer
// added there does not see it as a change.
MISOStreamPtr MISOStream::create(const QString& name)
{
    auto s = std::make_shared<MISOStream>(Token{}, MISOLibStreamOutput::initWithName(name));
    s->name.set(name);
    s->wire();
    s->startUpLater();
    return s;
}

// A null device is replaced by a default output, which decode() and callers without one can rely
// on.
MISOStreamPtr MISOStream::create(const QString& name, MISOLibStreamOutputPtr device)
{
    auto s = std::make_shared<MISOStream>(Token{}, device ? std::move(device) : MISOLibStreamOutput::create());
    s->wire();
    s->name.set(name);
    s->startUpLater();
    return s;
}

MISOStreamPtr MISOStream::create(const QString& name, MISOStreamInputMode mode, MISOLibStreamOutputPtr device,
                                 MISOAudioMode audioMode)
{
    // Both modes are set after the set-up has been posted, so this counts on the set-up running
    // later.
    auto s = create(name, std::move(device));
    s->mode.set(mode);
    s->audioMode.set(audioMode);
    return s;
}

// After construction has finished (decoding sets the name and mode after
// making the stream), so the set-up sees the stream as it was made.
void MISOStream::startUpLater()
{
    // The weak pointer keeps a waiting call from prolonging the stream's life, and destroyed_
    // covers a stream that is still held but was shut down before the call came.
    std::weak_ptr<MISOStream> weak = weak_from_this();
    runOnMainThread([weak] {
        if (auto self = weak.lock(); self && !self->destroyed_)
            self->setUpOutput();
    });
}

// The callback sits on the settings object, so this has to be called again whenever videoLoss is
// replaced, as copy() and decode() do. A weak pointer avoids a cycle, since the stream itself
// holds that object. onOwnVideoLossChange is looked up at each change and may therefore be set
// later.
void MISOStream::rewireVideoLossOnChange()
{
    if (!videoLoss)
        return;
    std::weak_ptr<MISOStream> weak = weak_from_this();
    videoLoss->onChange = [weak] {
        if (auto self = weak.lock(); self && self->onOwnVideoLossChange)
            self->onOwnVideoLossChange();
    };
}

// Works once: a later call returns at once, so the first call's destroyOutput decides whether the
// output is retired. The retry timer is stopped before the renderer goes, so that it cannot fire
// into a half-closed stream.
void MISOStream::destroy(bool destroyOutput)
{
    if (destroyed_)
        return;
    // No notification reaches the stream from here on.
    notificationObservers_.clear();
    retryTimer_.stop();
    destroyRenderer();
    // These two are cleared while observers_ is still in place, so their observers get to see the
    // stream let go of its participant and switch off. Only then is it marked destroyed and the
    // observers dropped.
    participant.set(nullptr);
    enabled.set(false);
    destroyed_ = true;
    observers_.clear();
    // The renderer is gone: the stream's source feeds nothing any more.
    media::MediaCore& core = receiver_->core();
    if (autoCropTapId_)
        core.remove(autoCropTapId_); // with its route
    autoCropTapId_ = {};
    // The plan is worked out only now, with the participant cleared, the stream disabled and the
    // tap's id reset, so it describes the stopped stream.
    core.apply(routeOwner_, routePlan()); // our routes only: others' from the same source stay
    if (destroyOutput && outputStream_)
        outputStream_->retire(); // its threads are joined on a worker
}

// ---- duplicate ----

MISOStreamPtr MISOStream::copy(const StreamManagerModel& model) const
{
    // With three outputs in the model the base name is "MivoISO 4"; uniqueName() has the last
    // word, as that name may be in use after a removal.
    const QString base = QStringLiteral("MivoISO ") + QString::number(model.streams.get().size() + 1);
    const QString newName = model.uniqueName(base, nullptr);

    MISOLibStreamOutputPtr output;
    // The new output is asked for from this one, with its resolution, only for such a destination.
    // In other cases, or when none comes back, the copy gets a default output.
    if (outputStream_ && outputStream_->destination().amAbstractNamedType())
        output = MISOLib::sharedManager().makeOutputWith(outputStream_, outputStream_->model().resolution.get(), newName);
    if (!output)
        output = MISOLibStreamOutput::create();

    // The participant, selection index, auto-assignment and enabled state are not set on the copy.
    auto c = create(newName, mode.get(), std::move(output), audioMode.get());
    if (videoLoss) {
        // The settings are duplicated, not shared, so that editing one stream's video loss leaves
        // the other's alone. The callback must then be tied to the new stream.
        c->videoLoss = videoLoss->copy();
        c->rewireVideoLossOnChange();
    }
    c->autoCropShowGuides.set(autoCropShowGuides.get());
    // This tests the copy, whose own switch is set last, after the tuning values. Clearing
    // therefore comes before auto-crop is turned on and cannot undo it.
    if (!c->autoCropEnabled.get())
        c->clearAutoCropEngine();
    c->autoCropShowFaceGuides.set(autoCropShowFaceGuides.get());
    c->autoCropShowTargetSizeGuide.set(autoCropShowTargetSizeGuide.get());
    c->autoCropShowOverscanHorizontalGuide.set(autoCropShowOverscanHorizontalGuide.get());
    c->autoCropShowOverscanVerticalGuide.set(autoCropShowOverscanVerticalGuide.get());
    c->autoCropTargetSize.set(autoCropTargetSize.get());
    c->autoCropTargetVertical.set(autoCropTargetVertical.get());
    c->autoCropResponsiveness.set(autoCropResponsiveness.get());
    c->autoCropExtendHorizontal.set(autoCropExtendHorizontal.get());
    c->autoCropExtendVertical.set(autoCropExtendVertical.get());
    c->autoCropOverscanHorizontal.set(autoCropOverscanHorizontal.get());
    c->autoCropOverscanVertical.set(autoCropOverscanVertical.get());
    c->autoCropScaleOutOnLostFace.set(autoCropScaleOutOnLostFace.get());
    c->autoCropEnabled.set(autoCropEnabled.get());
    return c;
}

// ---- stored form ----

QJsonObject MISOStream::encode() const
{
    // The participant is not part of the stored form. Modes are written as integers, so their
    // enumerators must keep their values, while the name tag mode and the responsiveness are
    // written as text.
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces));
    o.insert(QStringLiteral("mode"), int(mode.get()));
    o.insert(QStringLiteral("audioMode"), int(audioMode.get()));
    o.insert(QStringLiteral("name"), name.get());
    o.insert(QStringLiteral("enabled"), enabled.get());
    o.insert(QStringLiteral("selectionIndex"), selectionIndex.get());
    // Marks the index as 1-based, so that it is not migrated again.
    if (mode.get() == MISOStreamInputMode::Spotlight)
        o.insert(QStringLiteral("spotlightMenuIndex"), true);
    o.insert(QStringLiteral("isAutoAssign"), isAutoAssign.get());
    o.insert(QStringLiteral("useDefaultAudioMode"), useDefaultAudioMode.get());
    // Written only while auto-crop runs, since without it the output's archive already holds the
    // manual crop.
    if (manualCropSnapshot && autoCropEnabled.get())
        o.insert(QStringLiteral("manualCrop"),
                 QJsonObject{{QStringLiteral("scale"), double(manualCropSnapshot->scale)},
                             {QStringLiteral("panX"), double(manualCropSnapshot->panX)},
                             {QStringLiteral("panY"), double(manualCropSnapshot->panY)},
                             {QStringLiteral("rotation"), double(manualCropSnapshot->rotation)}});
    QJsonArray overlays;
    // One copy of the picture settings serves the overlays and the name tag's position, so both
    // come from the same moment. Without an output the defaults are used and an empty overlay
    // array is still written.
    const MISOLibPictureSettings picture = outputStream_ ? outputStream_->picture() : MISOLibPictureSettings{};
    if (outputStream_) {
        o.insert(QStringLiteral("outputStream"), outputStream_->archiveBase64());
        for (const auto& ov : picture.customImageOverlays) {
            QJsonObject j;
            j.insert(QStringLiteral("imageURL"), ov.imageURL());
            j.insert(QStringLiteral("visible"), ov.visible());
            j.insert(QStringLiteral("positionX"), double(ov.positionX()));
            j.insert(QStringLiteral("positionY"), double(ov.positionY()));
            j.insert(QStringLiteral("scale"), double(ov.scale()));
            j.insert(QStringLiteral("rotation"), double(ov.rotation()));
            j.insert(QStringLiteral("opacity"), double(ov.opacity()));
            j.insert(QStringLiteral("zIndex"), ov.zIndex());
            overlays.append(j);
        }
    }
    o.insert(QStringLiteral("customImageOverlays"), overlays);
    o.insert(QStringLiteral("nameTagZIndex"), picture.nameTagZIndex);
    o.insert(QStringLiteral("overlayNameMode"), nameTagNameModeText(overlayNameMode.get()));
    if (videoLoss)
        o.insert(QStringLiteral("videoLoss"), videoLoss->encode());
    o.insert(QStringLiteral("autoCropEnabled"), autoCropEnabled.get());
    o.insert(QStringLiteral("autoCropShowGuides"), autoCropShowGuides.get());
    o.insert(QStringLiteral("autoCropShowFaceGuides"), autoCropShowFaceGuides.get());
    o.insert(QStringLiteral("autoCropShowTargetSizeGuide"), autoCropShowTargetSizeGuide.get());
    o.insert(QStringLiteral("autoCropShowOverscanHorizontalGuide"), autoCropShowOverscanHorizontalGuide.get());
    o.insert(QStringLiteral("autoCropShowOverscanVerticalGuide"), autoCropShowOverscanVerticalGuide.get());
    o.insert(QStringLiteral("autoCropTargetSize"), autoCropTargetSize.get());
    o.insert(QStringLiteral("autoCropTargetVertical"), autoCropTargetVertical.get());
    o.insert(QStringLiteral("autoCropResponsiveness"), autoCropResponsivenessText(autoCropResponsiveness.get()));
    o.insert(QStringLiteral("autoCropExtendHorizontal"), autoCropExtendHorizontal.get());
    o.insert(QStringLiteral("autoCropExtendVertical"), autoCropExtendVertical.get());
    o.insert(QStringLiteral("autoCropOverscanHorizontal"), autoCropOverscanHorizontal.get());
    o.insert(QStringLiteral("autoCropOverscanVertical"), autoCropOverscanVertical.get());
    o.insert(QStringLiteral("autoCropScaleOutOnLostFace"), autoCropScaleOutOnLostFace.get());
    return o;
}

namespace {

// Reads the keys of one stored entry. A missing key takes its default
// silently (older documents lack newer keys); a present but unreadable one
// takes its default with a line saying why.
class EntryReader {
public:
    // Only a reference is kept, so the entry must outlive the reader.
    explicit EntryReader(const QJsonObject& o) : o_(o) {}

    // The refused value is shown (short) with what is used instead.
    void complain(const QString& key, const QString& why, const QString& used = QStringLiteral("using its default")) const
    {
        // One arg() call fills all places in a single pass. Chained calls would let a stored name
        // containing "%2" be taken for a place to fill.
        logMessage(2, QStringLiteral("[Stream] Stored output '%1': %2 \"%3\" (%4); %5")
                          .arg(label(), why, key, shownStoredValue(o_.value(key)), used));
    }
    QString label() const
    {
        const QJsonValue n = o_.value(QStringLiteral("name"));
        return n.isString() ? cutForLog(n.toString(), kShownStoredCharacters) : QStringLiteral("no name");
    }

    bool boolean(const char* key, bool fallback) const
    {
        // Undefined means that the key is missing. A JSON null is present and is therefore
        // reported as unreadable.
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isBool()) {
            complain(QLatin1String(key), QStringLiteral("not a boolean:"));
            return fallback;
        }
        return v.toBool();
    }

    std::optional<qint64> integer(const char* key) const
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        // A value that is no number becomes NaN and fails the test. 3.0 is accepted and 3.5
        // refused; the limit is the same on both sides, so -2147483648 is refused as well.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) {
            complain(QLatin1String(key), QStringLiteral("not a 32-bit integer:"));
            return std::nullopt;
        }
        return qint64(d);
    }

    // An enumeration stored as its integer value, 0 to count-1.
    int enumValue(const char* key, int count, const char* typeName) const
    {
        // Counts on the enumerators running from 0 without gaps, with 0 as the default. For a
        // count of 7, 6 is the last value accepted.
        const auto n = integer(key);
        if (!n)
            return 0;
        if (*n < 0 || *n >= count) {
            logMessage(2, QStringLiteral("[Stream] Stored output '%1': Invalid %2 rawValue %3; using its default")
                              .arg(label(), QLatin1String(typeName), QString::number(*n)));
            return 0;
        }
        return int(*n);
    }

    // A finite number clamped to lo..hi; non-finite, wrong or missing gives `fallback`.
    double clamped(const char* key, double fallback, double lo, double hi) const
    {
        // Finiteness is tested before clamping because NaN would pass through std::clamp. With
        // limits 0.25 and 0.6, a stored 0.9 gives 0.6 and a line naming the value used.
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            complain(QLatin1String(key), QStringLiteral("not a finite number:"));
            return fallback;
        }
        const double kept = std::clamp(v.toDouble(), lo, hi);
        if (kept != v.toDouble())
            complain(QLatin1String(key), QStringLiteral("out of range:"), StoredValues::used(kept));
        return kept;
    }

    QString text(const char* key, const QString& fallback) const
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isString()) {
            complain(QLatin1String(key), QStringLiteral("not a text:"));
            return fallback;
        }
        return v.toString();
    }

private:
    const QJsonObject& o_;
};

// The stored image overlays; a damaged overlay is dropped alone, with the
// failure line, and the others stay.
std::vector<MISOCustomImageOverlay> decodeOverlays(const QJsonValue& value)
{
    std::vector<MISOCustomImageOverlay> out;
    if (value.isUndefined())
        return out;
    const auto fail = [](const QString& why) {
        logMessage(1, QStringLiteral("Failed to decode custom image overlays: ") + why);
    };
    if (!value.isArray()) {
        fail(QStringLiteral("\"customImageOverlays\" is not an array"));
        return out;
    }
    const QJsonArray a = value.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a[i].isObject()) {
            fail(QStringLiteral("overlay %1 is not an object").arg(i));
            continue;
        }
        const QJsonObject o = a[i].toObject();
        QString missing;
        // Remembers the first unreadable key for the log line and returns 0 in its place. That 0
        // never reaches an overlay, because a non-empty `missing` drops it below. A fallback
        // covers only an absent key: opacity may be left out, but an opacity stored as text still
        // fails.
        const auto number = [&](const char* key, std::optional<double> fallback) -> double {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isUndefined() && fallback)
                return *fallback;
            if (!v.isDouble() || !std::isfinite(v.toDouble())) {
                if (missing.isEmpty())
                    missing = QLatin1String(key);
                return 0;
            }
            return v.toDouble();
        };
        const QJsonValue url = o.value(QStringLiteral("imageURL"));
        const QJsonValue visible = o.value(QStringLiteral("visible"));
        if (!url.isString())
            missing = QStringLiteral("imageURL");
        else if (!visible.isBool())
            missing = QStringLiteral("visible");
        const double x = number("positionX", std::nullopt);
        const double y = number("positionY", std::nullopt);
        const double scale = number("scale", std::nullopt);
        const double rotation = number("rotation", std::nullopt);
        const double opacity = number("opacity", 1.0);
        const double z = number("zIndex", std::nullopt);
        // Checked only when all else was readable, so an earlier key's name is not overwritten.
        // The range keeps the cast to int below defined.
        if (missing.isEmpty() && (z != std::floor(z) || std::fabs(z) > 2147483647.0))
            missing = QStringLiteral("zIndex");
        if (!missing.isEmpty()) {
            fail(QStringLiteral("overlay %1 has no readable \"%2\"").arg(QString::number(i), missing));
            continue;
        }
        if (!QUrl(url.toString()).isValid())
            continue;
        if (auto ov = MISOCustomImageOverlay::initWithURL(url.toString(), visible.toBool(), float(x), float(y),
                                                          float(scale), float(rotation), float(opacity), int(z)))
            out.push_back(*ov);
    }
    return out;
}

} // namespace

// The steps depend on each other: the plain values are read first because creation needs the name,
// the output must exist before the picture settings go into it, and the mode must be set before
// the selection index is migrated. The entry itself never makes this fail; each bad value falls
// back alone.
MISOStreamPtr MISOStream::decode(const QJsonObject& entry)
{
    const EntryReader r(entry);
    // 1. The plain values.
    const int modeValue = r.enumValue("mode", kStreamInputModeCount, "MISOStreamInputMode");
    const int audioValue = r.enumValue("audioMode", kAudioModeCount, "MISOAudioMode");
    const bool enabledValue = r.boolean("enabled", false);
    const QString nameValue = r.text("name", QStringLiteral("no name"));
    const qint64 selection = r.integer("selectionIndex").value_or(0);
    const bool spotlightMarked = r.boolean("spotlightMenuIndex", false);
    const bool useDefaultAudio = r.boolean("useDefaultAudioMode", true);

    // 2. The output object; a damaged archive gives a default one and the entry stays.
    MISOStreamPtr s;
    const QJsonValue archive = entry.value(QStringLiteral("outputStream"));
    if (archive.isString()) {
        // An undamaged archive may still bring a null output, which create() turns into a default
        // one. A damaged one leaves s empty for the fallback below.
        UnarchivedOutput u = unarchiveOutputBase64(archive.toString());
        if (!u.damaged) {
            s = create(nameValue, std::move(u.output));
        } else {
            logMessage(2, QStringLiteral("[Stream] Stored output '%1': unreadable \"outputStream\" (%2); using a "
                                         "default output")
                              .arg(cutForLog(nameValue, kShownStoredCharacters), u.error));
        }
    } else if (!archive.isUndefined()) {
        r.complain(QStringLiteral("outputStream"), QStringLiteral("not a text:"));
    }
    // Reached when the archive is missing, is not a text or is damaged. This create() takes no
    // name, so it is set afterwards.
    if (!s) {
        s = create();
        s->name.set(nameValue);
    }

    // 3.-4.
    const bool autoAssign = r.boolean("isAutoAssign", false);
    s->mode.set(MISOStreamInputMode(modeValue));
    s->audioMode.set(MISOAudioMode(audioValue));
    s->enabled.set(enabledValue);

    // 5. Older documents kept the spotlight position 0-based.
    qint64 index = selection;
    // Without the marker, 0 becomes 1 and 8 becomes 9; anything above 8 also gives 9, and a
    // negative index gives 0. With the marker the index is taken as stored, so loading twice does
    // not shift it twice.
    if (s->mode.get() == MISOStreamInputMode::Spotlight && !spotlightMarked)
        index = selection < 0 ? 0 : (selection <= 8 ? selection + 1 : 9);

    // 6.
    s->selectionIndex.set(int(index));
    s->isAutoAssign.set(autoAssign);
    s->useDefaultAudioMode.set(useDefaultAudio);
    // A stored hand-picked mode is the operator's choice, Off (a feed set
    // silent) as much as any other: an output object replaced after the load
    // (the SRT relink, an NDI remake) brings it back, not the default. Only an
    // output that carries no audio stores Off without a choice behind it.
    const bool carriesAudio = s->outputStream_ && s->outputStream_->destination().acceptsAudio();
    // With the default switched off, a mode other than Off is kept in either case, while Off is
    // kept only when the output's destination accepts audio.
    const bool handPicked = !useDefaultAudio && (carriesAudio || s->audioMode.get() != MISOAudioMode::Off);
    s->lastManuallySelectedAudioMode.set(handPicked ? std::optional(s->audioMode.get()) : std::nullopt);

    // 7.-8. Committed on the output object.
    auto overlays = decodeOverlays(entry.value(QStringLiteral("customImageOverlays")));
    const int nameTagZIndex = int(r.integer("nameTagZIndex").value_or(0));
    // Readable overlays from the entry replace the output's list; with none, the list the output
    // already has stays. The name tag's position is written in any case, as 0 when the entry lacks
    // it.
    s->outputStream_->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        if (!overlays.empty())
            p.customImageOverlays = std::move(overlays);
        p.nameTagZIndex = nameTagZIndex;
    });

    // 9.
    const QString nameMode = r.text("overlayNameMode", QStringLiteral("auto"));
    // An absent key goes through the parser as "auto"; an unknown text is reported and gives the
    // automatic mode.
    auto parsedNameMode = nameTagNameModeFromText(nameMode);
    if (!parsedNameMode)
        r.complain(QStringLiteral("overlayNameMode"), QStringLiteral("unknown value of"));
    s->overlayNameMode.set(parsedNameMode.value_or(PANameTagNameMode::automatic));

    // The name tag's shown state travels in the output's archive.
    s->showOverlayName.set(s->outputStream_->picture().showOverlayName);
    // The manual crop kept aside while auto-crop runs (the archive holds the tracked one).
    if (const QJsonValue manual = entry.value(QStringLiteral("manualCrop")); manual.isObject()) {
        const QJsonObject m = manual.toObject();
        const auto value = [&m](const char* key) { return m.value(QLatin1String(key)); };
        // The four numbers are taken together or not at all, so a crop is never half restored.
        const bool numbers = value("scale").isDouble() && value("panX").isDouble() && value("panY").isDouble() &&
                             value("rotation").isDouble();
        if (numbers)
            s->manualCropSnapshot = ManualCropSnapshot{float(value("scale").toDouble()), float(value("panX").toDouble()),
                                                       float(value("panY").toDouble()),
                                                       float(value("rotation").toDouble())};
        else
            r.complain(QStringLiteral("manualCrop"), QStringLiteral("not four numbers:"));
    } else if (!manual.isUndefined()) {
        r.complain(QStringLiteral("manualCrop"), QStringLiteral("not an object:"));
    }

    // 10. The output's own video loss.
    const QJsonValue loss = entry.value(QStringLiteral("videoLoss"));
    if (!loss.isUndefined()) {
        QString error;
        // On failure the stream keeps the video loss it was made with, and the decoder's own
        // reason goes into the log line.
        if (auto settings = VideoLossSettings::decode(loss, &error)) {
            s->videoLoss = std::move(settings);
            s->rewireVideoLossOnChange();
        } else {
            r.complain(QStringLiteral("videoLoss"), error + QStringLiteral(":"));
        }
    }

    // 11. The stored identity replaces the new one.
    const QJsonValue idValue = entry.value(QStringLiteral("id"));
    // One null test covers a wrong type, an unreadable text and a stored null UUID. `id` is a
    // plain field whose change notifies nobody, so it has to be final before the stream is
    // returned: others, such as the recording selection, refer to outputs by id.
    if (!idValue.isUndefined()) {
        const QUuid stored = idValue.isString() ? QUuid::fromString(idValue.toString()) : QUuid();
        if (stored.isNull())
            r.complain(QStringLiteral("id"), QStringLiteral("not a UUID:"));
        else
            s->id = stored;
    }

    // 12. Auto-crop.
    s->autoCropEnabled.set(r.boolean("autoCropEnabled", false));
    s->autoCropShowGuides.set(r.boolean("autoCropShowGuides", false));
    // Done after both switches are set, so that a stream stored with auto-crop off starts without
    // an engine.
    if (!s->autoCropEnabled.get())
        s->clearAutoCropEngine();
    s->autoCropShowFaceGuides.set(r.boolean("autoCropShowFaceGuides", true));
    s->autoCropShowTargetSizeGuide.set(r.boolean("autoCropShowTargetSizeGuide", true));
    s->autoCropShowOverscanHorizontalGuide.set(r.boolean("autoCropShowOverscanHorizontalGuide", true));
    s->autoCropShowOverscanVerticalGuide.set(r.boolean("autoCropShowOverscanVerticalGuide", true));
    // The limits apply only to stored values, and the default lies within them: a stored 0.1
    // becomes 0.25, a missing key gives 0.55.
    s->autoCropTargetSize.set(r.clamped("autoCropTargetSize", 0.55, 0.25, 0.6));
    s->autoCropTargetVertical.set(r.clamped("autoCropTargetVertical", 0.15, 0.0, 1.0));
    const QString resp = r.text("autoCropResponsiveness", QStringLiteral("medium"));
    auto parsedResp = autoCropResponsivenessFromText(resp);
    if (!parsedResp)
        r.complain(QStringLiteral("autoCropResponsiveness"), QStringLiteral("unknown value of"));
    s->autoCropResponsiveness.set(parsedResp.value_or(PAAutoCropResponsiveness::medium));
    s->autoCropExtendHorizontal.set(r.boolean("autoCropExtendHorizontal", false));
    s->autoCropExtendVertical.set(r.boolean("autoCropExtendVertical", false));
    s->autoCropOverscanHorizontal.set(r.clamped("autoCropOverscanHorizontal", 0.0, 0.0, 0.5));
    s->autoCropOverscanVertical.set(r.clamped("autoCropOverscanVertical", 0.0, 0.0, 0.5));
    s->autoCropScaleOutOnLostFace.set(r.boolean("autoCropScaleOutOnLostFace", true));
    return s;
}

// ---- class operations ----

QStringList MISOStream::getInputModeStrings()
{
    // Here the position is the raw value and GalleryIndex is included, so these positions must not
    // be mixed with those of the picker list.
    QStringList out;
    for (int i = 0; i < kStreamInputModeCount; ++i)
        out << streamInputModeLabel(MISOStreamInputMode(i));
    return out;
}

QStringList MISOStream::getISOAudioModeStrings()
{
    // Written out by hand and not derived from MISOAudioMode, so a new audio mode needs its text
    // added here.
    return {QStringLiteral("Off"), QStringLiteral("ISO"), QStringLiteral("Mix")};
}

int MISOStream::pickerInputModeRawValue(int index)
{
    // Index 5 gives the raw value of ActiveScreenshare, the sixth entry; index 6 or a negative one
    // gives -1. The sign is tested before the cast, which would turn a negative index into a huge
    // one.
    const auto& cases = streamInputModePickerCases();
    if (index < 0 || std::size_t(index) >= cases.size())
        return -1;
    return int(cases[std::size_t(index)]);
}

int MISOStream::mivoResolutionFrom(const MISOLibStreamResolution& resolution)
{
    // Only the height counts, and each limit belongs to the lower step: 720 gives 3, 721 and 1080
    // give 4. Zero has to be tested first, since it would otherwise pass as "at most 90" and give
    // 0 instead of 100.
    const int h = resolution.height;
    if (h == 0)
        return 100;
    if (h <= 90)
        return 0;
    if (h <= 180)
        return 1;
    if (h <= 360)
        return 2;
    if (h <= 720)
        return 3;
    return 4;
}

} // namespace mivo
