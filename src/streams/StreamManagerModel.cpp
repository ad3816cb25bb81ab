/*
 * Holds the list of output streams, works out which destinations can be chosen and whether the SDK
 * allows capture, and loads and saves all of it as JSON. State changes lead to
 * scheduleRendererEvaluation, which tells each stream; hardware changes and removals lead to
 * updateStreamOutputList, which rebuilds the destinations. In both, a pending flag folds requests
 * made while one is waiting. Callbacks hold weak pointers, so the model must be owned by a
 * shared_ptr, as create() arranges. The optional hooks are tested before they are called, so the
 * model also works without them.
 */
#include "streams/StreamManagerModel.h"
#include "streams/NDIRemake.h"

#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/ScreenOutput.h"

#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/settings/StoredValues.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/SharedInstance.h"
#include "core/settings/SettingsStores.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKLiveStreamHelper.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace mivo {

std::shared_ptr<StreamManagerModel> StreamManagerModel::create()
{
    // The observers are connected here and not in the constructor, because no weak pointer to the
    // model exists until make_shared has returned.
    auto model = std::make_shared<StreamManagerModel>(Token{});
    std::weak_ptr<StreamManagerModel> weak = model;
    // A strong capture here or below would make the model keep itself alive through its own
    // observers.
    model->globalVideoLoss->onChange = [weak] {
        if (auto self = weak.lock())
            self->applyGlobalVideoLossChange();
    };
    model->stateObserver_ = model->state.observe([weak](MISOStreamManagerState, MISOStreamManagerState) {
        if (auto self = weak.lock())
            self->scheduleRendererEvaluation();
    });
    // Cards and screens come and go: the destinations and their availability follow.
    for (const char* name : {MISOLibStreamOutputsChangedNotification, MISOLibStreamDetailChangedNotification,
                             "MISOLibBMDInputConnectionDidChangeNotification",
                             "MISOLibAJAInputConnectionDidChangeNotification"})
        model->hardwareObservers_.push_back(
            NotificationCenter::shared().addObserver(QString::fromLatin1(name), [weak](const Notification&) {
                if (auto self = weak.lock())
                    self->updateStreamOutputList();
            }));
    model->hardwareObservers_.push_back(NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibNDIConfigDidChangeNotification), [weak](const Notification&) {
            if (auto self = weak.lock()) {
                remakeNDIOutputsLater(self);
                self->updateStreamOutputList();
            }
        }));
    // The first refresh is not left to the first output: the library may
    // already know destinations that cannot be chosen (the control window's
    // display), and a new user with no outputs would be offered them.
    model->updateStreamOutputList();
    model->statisticsTimer_.start(kStatisticsInterval, true, [weak] {
        if (auto self = weak.lock())
            self->publishFrameStatistics();
    });
    return model;
}

// The slot of the program's model among the process-wide services.
struct StreamManagerModelService : SharedInstance<StreamManagerModelService> {
    std::shared_ptr<StreamManagerModel> model = StreamManagerModel::create();
};

StreamManagerModel& StreamManagerModel::shared() { return *StreamManagerModelService::shared().model; }

std::shared_ptr<StreamManagerModel> StreamManagerModel::sharedPtr() { return StreamManagerModelService::sharedPtr()->model; }

void StreamManagerModel::setShared(std::shared_ptr<StreamManagerModel> model)
{
    // A null model clears the slot instead of being stored, since shared() dereferences the slot's
    // model unchecked.
    if (!model) {
        StreamManagerModelService::resetShared();
        return;
    }
    // Building the slot runs its member initialiser, so create() makes a model that the assignment
    // below replaces and lets go.
    auto slot = std::make_shared<StreamManagerModelService>();
    slot->model = std::move(model);
    StreamManagerModelService::setShared(std::move(slot));
}

StreamManagerModel::~StreamManagerModel()
{
    // The streams end with the list: no renderer outlives it.
    for (const auto& s : streams.get())
        s->destroyRenderer();
}

bool StreamManagerModel::sdkAllowsCapture()
{
    // Every stream asks on each re-evaluation; the meeting client limits how
    // often it may be asked. One answer serves a burst of questions, and an
    // answer refused as too frequent keeps the last one.
    // A refusal given before the host role or the engine's start must not
    // outlive them: nothing else asks again once the streams have settled.
    const TimePoint now = Clock::currentTime();
    // An answer is reused only for the same mode, capture right and state; a change in any of them
    // asks the client again, however fresh the answer is.
    const bool sameCircumstances = sdkCheck_ && sdkCheck_->mode == captureMode() &&
                                   sdkCheck_->canCapture == canCapture() && sdkCheck_->state == state.get();
    if (sameCircumstances && now - sdkCheck_->at < kSdkCheckReuse)
        return sdkCheck_->allowed;
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    // Without a meeting service or the matching helper this value stands, and the check below
    // stores it as not allowed.
    MivoSDKError answer = MivoSDKError_Uninitialize;
    if (service && captureMode() == 1) {
        if (auto* live = service->getLiveStreamHelper())
            answer = live->canStartRawLiveStream();
    } else if (service) {
        if (auto* record = service->getRecordController())
            answer = record->canStartRecording(false);
    }
    // A too-frequent refusal with no earlier answer to fall back on goes past this branch and is
    // stored as not allowed.
    if (answer == MivoSDKError_TooFrequentCall && sdkCheck_) {
        // The old answer stands for now; when it was given in other
        // circumstances, the streams ask once more after the client's pause.
        if (!sameCircumstances && !recheckPending_) {
            // One timer serves all streams: the flag stays set until the timer fires, however many
            // of them ask meanwhile.
            recheckPending_ = true;
            std::weak_ptr<StreamManagerModel> weak = weak_from_this();
            singleShot(kSdkCheckReuse, [weak] {
                if (auto self = weak.lock()) {
                    self->recheckPending_ = false;
                    self->scheduleRendererEvaluation();
                }
            });
        }
        // `sdkCheck_` keeps its old time and circumstances, so the next question goes to the
        // client again instead of taking this answer for a fresh one.
        return sdkCheck_->allowed;
    }
    sdkCheck_ = SdkCheck{now, captureMode(), canCapture(), state.get(), answer == MivoSDKError_Success};
    return sdkCheck_->allowed;
}

void StreamManagerModel::destroyAllRenderers(const QString& reason)
{
    for (const auto& s : streams.get()) {
        // The renderer goes first, so the frames that could end the loss have stopped by the time
        // it is entered.
        s->destroyRenderer();
        if (s->outputStream())
            s->outputStream()->forceVideoLossMode();
        s->enterExpectedVideoLoss(reason);
    }
}

void StreamManagerModel::scheduleRendererEvaluation()
{
    if (evaluationPending_)
        return;
    evaluationPending_ = true;
    std::weak_ptr<StreamManagerModel> weak = weak_from_this();
    singleShot(Duration::zero(), [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared before the streams are told, so a change one of them makes in the loop below can
        // schedule another pass.
        self->evaluationPending_ = false;
        // A copy, because a stream's reaction may change the list while it is being walked.
        const auto list = self->streams.get();
        for (const auto& s : list)
            s->streamManagerStatusChanged();
    });
}

void StreamManagerModel::publishFrameStatistics()
{
    for (const auto& s : streams.get())
        s->publishFrameStatistics();
}

void StreamManagerModel::adopt(const MISOStreamPtr& stream)
{
    // shared_from_this() throws when no shared_ptr owns the model, so a model built any other way
    // cannot adopt streams.
    if (stream)
        stream->attachModel(shared_from_this());
}

StreamManagerModel::StreamManagerModel(Token)
{
    const auto devices = MISOLib::sharedManager().availableDevices();
    // Until the first refresh the list is unfiltered and each device counts as available;
    // refreshStreamOutputList then replaces both values.
    streamOutputList.set(devices);
    Availability available;
    for (const auto& d : devices)
        available[d] = true;
    availableStreamOutputsDict.set(std::move(available));
}

const QSet<QString>& StreamManagerModel::appManagedTooltipStrings()
{
    // The refresh wipes only these texts, so tooltips from elsewhere survive it. A text the
    // refresh sets but that is absent here would stay on the device after its cause has gone.
    static const QSet<QString> tips{QStringLiteral("In use as SDI Input"), QStringLiteral("In use as AJA Input"),
                                    QStringLiteral("AJA card is hosting another channel in UHD (4K) mode")};
    return tips;
}

void StreamManagerModel::setPerOutputVideoLossEnabled(bool enabled)
{
    // The value is set before the hook runs, so a hook that reads the model sees the new state.
    perOutputVideoLossEnabled_.set(enabled);
    if (onPerOutputVideoLossEnabledWrite)
        onPerOutputVideoLossEnabledWrite(enabled);
}

void StreamManagerModel::setProfilePictureOverrideInitialsBgColor(bool enabled)
{
    globalVideoLoss->setProfilePictureOverrideInitialsBgColor(enabled);
}

void StreamManagerModel::applyGlobalVideoLossChange()
{
    if (onGlobalVideoLossChange)
        onGlobalVideoLossChange();
}

void StreamManagerModel::chooseMode(const MISOStreamPtr& stream, MISOStreamInputMode mode)
{
    if (!stream)
        return;
    // A chooser takes over completely: the mode is written here only when none is set.
    if (modeChooser)
        modeChooser(stream, mode);
    else
        stream->mode.set(mode);
}

void StreamManagerModel::evaluateAutoAssignments()
{
    if (autoAssignEvaluator)
        autoAssignEvaluator();
}

// ---- the list ----

void StreamManagerModel::append(const MISOStreamPtr& stream)
{
    // The stream is attached to the model before it joins the list, so whoever reacts to the new
    // list finds it connected. The recording hook runs last, when the stream is already listed.
    adopt(stream);
    auto list = streams.get();
    list.push_back(stream);
    streams.set(std::move(list));
    if (selectNewOutputForRecording)
        selectNewOutputForRecording(stream);
}

void StreamManagerModel::insertStream(const MISOStreamPtr& stream, int index)
{
    auto list = streams.get();
    // Only a position in front of an existing stream is handled here. A negative index, or one at
    // or past the end, goes through append(), which also calls the recording hook; an insertion in
    // the middle does not.
    if (index >= 0 && std::size_t(index) < list.size()) {
        adopt(stream);
        list.insert(list.begin() + index, stream);
        streams.set(std::move(list));
        return;
    }
    append(stream);
}

// Takes the stream off the list without ending it; deleteStream calls destroy() first. Its output
// may now be free, so the destinations are refreshed and the automatic assignments run again.
void StreamManagerModel::remove(const MISOStreamPtr& stream)
{
    auto list = streams.get();
    std::erase(list, stream);
    streams.set(std::move(list));
    updateStreamOutputList();
    evaluateAutoAssignments();
}

// Only empties the list: unlike remove(), it starts neither a destination refresh nor the
// automatic assignments.
void StreamManagerModel::removaAll() { streams.set({}); }

QString StreamManagerModel::nextDefaultStreamName() const
{
    // With two streams the proposal is "MivoISO 3"; if a renamed stream already has that name, it
    // becomes "MivoISO 3 (2)".
    return uniqueName(QStringLiteral("MivoISO %1").arg(streams.get().size() + 1), nullptr);
}

// Returns the name itself when it is free, otherwise the first free numbered form. With "Cam" and
// "Cam (2)" taken, "Cam" gives "Cam (3)". The suffix goes after the whole name, so asking for "Cam
// (2)" gives "Cam (2) (2)". `excluding` lets a stream keep its own name.
QString StreamManagerModel::uniqueName(const QString& name, const MISOStream* excluding) const
{
    QSet<QString> taken;
    for (const auto& s : streams.get())
        if (s.get() != excluding)
            taken.insert(s->name.get());
    if (!taken.contains(name))
        return name;
    for (qint64 n = 2;; ++n) {
        const QString candidate = name + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!taken.contains(candidate))
            return candidate;
    }
}

MISOStreamPtr StreamManagerModel::duplicate(const MISOStreamPtr& stream, int index)
{
    if (!stream)
        return nullptr;
    auto copy = stream->copy(*this);
    adopt(copy);
    auto list = streams.get();
    // `index` is the original's position and the copy goes right after it: index 0 puts it at 1,
    // and the last index puts it at the end. An index outside the list appends it.
    if (index >= 0 && std::size_t(index) < list.size())
        list.insert(list.begin() + index + 1, copy);
    else
        list.push_back(copy);
    streams.set(std::move(list));
    return copy;
}

void StreamManagerModel::deleteStream(const MISOStreamPtr& stream)
{
    if (!stream)
        return;
    // The stream is ended even when it is not on the list; the search below only decides whether
    // remove() and its refresh run.
    stream->destroy();
    const auto& list = streams.get();
    if (std::find(list.begin(), list.end(), stream) != list.end())
        remove(stream);
}

MISOStreamPtr StreamManagerModel::streamWithID(const QUuid& id) const
{
    for (const auto& s : streams.get())
        if (s->id == id)
            return s;
    return nullptr;
}

// ---- destinations ----

void StreamManagerModel::updateStreamOutputList()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    std::weak_ptr<StreamManagerModel> weak = weak_from_this();
    runOnMainThread([weak] {
        if (auto self = weak.lock()) {
            // Cleared before the refresh, so a change reported while it runs can ask for another
            // one.
            self->refreshPending_ = false;
            self->refreshStreamOutputList();
        }
    });
}

namespace {

// Two displays are the same when their UUIDs match or, failing that, when their last display ids
// match. Differing UUIDs alone do not settle it; the ids are still compared.
bool sameDisplay(const MISOLibOutputDestination& a, const MISOLibOutputDestination& b)
{
    if (!a.has(media::Display) || !b.has(media::Display))
        return false;
    const QString ua = a.valueForKey(QStringLiteral("displayUUID")).toString();
    const QString ub = b.valueForKey(QStringLiteral("displayUUID")).toString();
    if (!ua.isEmpty() && !ub.isEmpty() && ua == ub)
        return true;
    const qulonglong ia = a.valueForKey(QStringLiteral("lastDisplayID")).toULongLong();
    // An id of 0 also results from a missing value, so two displays without an id must not match
    // each other.
    return ia != 0 && ia == b.valueForKey(QStringLiteral("lastDisplayID")).toULongLong();
}

// A card output whose channels share one identity: told apart by channel.
bool channelled(const MISOLibOutputDestination& o)
{
    return o.has(media::HardwareCard) && o.valueForKey(QStringLiteral("channelIndex")).isValid();
}

// The same device (and, for cards whose channels share the identity, the same channel).
bool sameDevice(const MISOLibOutputDestination& candidate, const MISOLibOutputDestination& used)
{
    // A persistent id of 0 identifies nothing; without this test all devices lacking an id would
    // count as one.
    if (candidate.persistentID() == 0 || candidate.persistentID() != used.persistentID())
        return false;
    // A candidate without channels matches on the id alone. A candidate with channels needs a used
    // output with channels as well, so a whole-card entry does not claim one of its channels.
    if (!channelled(candidate))
        return true;
    if (!channelled(used))
        return false;
    const QVariant a = candidate.valueForKey(QStringLiteral("channelIndex"));
    const QVariant b = used.valueForKey(QStringLiteral("channelIndex"));
    bool aOk = false, bOk = false;
    const qint64 ai = a.isValid() ? a.toLongLong(&aOk) : 0;
    const qint64 bi = b.isValid() ? b.toLongLong(&bOk) : 0;
    // With the same card id, channels 0 and 1 are different devices. When neither channel can be
    // read as a number the id decides; when only one can, they are not the same.
    if (!aOk && !bOk)
        return true;
    return aOk && bOk && ai == bi;
}

} // namespace

// Builds the list, gives each entry a first availability, then runs three passes that can only
// turn entries off, each leaving its reason as the tooltip. When more than one pass applies, the
// last one's tooltip stays. The first availability therefore has to be complete before these
// passes start.
void StreamManagerModel::refreshStreamOutputList()
{
    const auto devices = MISOLib::sharedManager().availableDevices();
    std::vector<MISOLibStreamOutputPtr> used;
    for (const auto& s : streams.get())
        if (s->outputStream())
            used.push_back(s->outputStream());
    // This compares output objects, while the two tests below compare the hardware behind them, so
    // a second object for a device already in use is recognised too.
    const auto inUse = [&](const MISOLibStreamOutputPtr& o) { return std::find(used.begin(), used.end(), o) != used.end(); };
    const auto displayTaken = [&](const MISOLibStreamOutputPtr& o) {
        for (const auto& u : used)
            if (sameDisplay(o->destination(), u->destination()))
                return true;
        return false;
    };
    const auto deviceTaken = [&](const MISOLibStreamOutputPtr& o) {
        // Displays are matched by displayTaken alone; this test is for the other devices.
        if (o->destination().has(media::Display))
            return false;
        for (const auto& u : used)
            if (sameDevice(o->destination(), u->destination()))
                return true;
        return false;
    };

    std::vector<MISOLibStreamOutputPtr> list;
    // An orphaned destination stays listed only while a stream uses it or the device behind it, so
    // the picker can still show the current choice. Abstract named types are listed in any case.
    for (const auto& d : devices)
        if (d->destination().amAbstractNamedType() || !d->destination().amOrphaned() || inUse(d) || displayTaken(d) ||
            deviceTaken(d))
            list.push_back(d);
    streamOutputList.set(list);

    // Reasons from the previous refresh are wiped first; otherwise a card that has been released
    // would still say it is in use.
    for (const auto& d : list)
        if (appManagedTooltipStrings().contains(d->pickerTooltip()))
            d->setPickerTooltip(QString());

    // Starting from an empty map drops the entries of devices that are no longer listed.
    availableStreamOutputsDict.set({});
    for (const auto& d : list) {
        bool available;
        // An abstract named type stays available even while a stream uses it; any other
        // destination is closed as soon as its object or its display is taken.
        if (d->destination().amAbstractNamedType())
            available = true;
        else if (inUse(d) || displayTaken(d))
            available = false;
        else
            available = d->destination().canAssign() && !d->destination().amOrphaned();
        auto map = availableStreamOutputsDict.get();
        map[d] = available;
        availableStreamOutputsDict.set(std::move(map));
    }

    // The card used as the meeting camera cannot be chosen.
    for (const auto& d : list) {
        // The hook answers with the reason as text, which becomes the tooltip; an empty text means
        // the destination is not claimed.
        const QString tip = cameraSourceClaim ? cameraSourceClaim(*d) : QString();
        if (tip.isEmpty())
            continue;
        d->setPickerTooltip(tip);
        auto map = availableStreamOutputsDict.get();
        map[d] = false;
        availableStreamOutputsDict.set(std::move(map));
    }

    // A card channel captured as an input cannot be chosen.
    for (const auto& d : list) {
        if (!cardInputClaim || !channelled(d->destination()))
            continue;
        const QVariant id = d->destination().valueForKey(QStringLiteral("persistentIDObject"));
        const QVariant channel = d->destination().valueForKey(QStringLiteral("channelIndex"));
        bool ok = false;
        const int index = channel.toInt(&ok);
        // An unreadable channel is passed over: toInt() would give 0 for it, and the claim would
        // then be tested against the wrong channel.
        if (!id.isValid() || !ok || !cardInputClaim(id, index))
            continue;
        // The tooltip first: pickers rebuild as the availability changes.
        d->setPickerTooltip(QStringLiteral("In use as AJA Input"));
        auto map = availableStreamOutputsDict.get();
        map[d] = false;
        availableStreamOutputsDict.set(std::move(map));
    }

    // A card channel that hosts its sibling's UHD picture cannot be chosen.
    for (const auto& d : list) {
        if (!channelled(d->destination()))
            continue;
        const QVariant blocked = d->destination().valueForKey(QStringLiteral("amBlockedBySiblingUHD"));
        bool ok = false;
        // A missing, zero or non-numeric value means not blocked. toLongLong() sets `ok` before
        // the last operand reads it, so the order within this condition matters.
        if (blocked.isValid() && blocked.toLongLong(&ok) != 0 && ok) {
            d->setPickerTooltip(QStringLiteral("AJA card is hosting another channel in UHD (4K) mode"));
            auto map = availableStreamOutputsDict.get();
            map[d] = false;
            availableStreamOutputsDict.set(std::move(map));
        }
    }
}

// ---- the stream store ----

namespace {

// Accepts a plain string or an object whose "relative" value is a string. Anything else, an empty
// text or a URL that strict parsing rejects gives no value, and the caller decides whether that is
// worth reporting.
std::optional<QUrl> videoOffImageFromStore(const QJsonValue& value)
{
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isObject() && value.toObject().value(QStringLiteral("relative")).isString())
        text = value.toObject().value(QStringLiteral("relative")).toString();
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString pointerText(const void* p)
{
    // Padded to 16 hex digits, so address 0x1000 prints as 0x0000000000001000.
    return QStringLiteral("0x%1").arg(quintptr(p), 16, 16, QLatin1Char('0'));
}

} // namespace

// Applies the global values first, then replaces the streams. Missing flags and numbers take the
// defaults given here, while the colours and the default resolution keep their present values. A
// value that is there but cannot be used is reported through refuse().
void StreamManagerModel::loadSettings(const QJsonObject& store)
{
    const StoredValues r(QStringLiteral("streamStore"), store);
    VideoLossSettings& loss = *globalVideoLoss;

    setPerOutputVideoLossEnabled(r.flag("perOutputVideoLossEnabled", false));
    doCropWithBlack.set(r.flag("doCropWithBlack", false));
    {
        const auto mode = videoLossModeFromJson(r.value("videoLossMode"));
        // A missing key takes the test card silently; only a value that is there but unreadable is
        // reported.
        if (!mode && r.has("videoLossMode"))
            r.refuse("videoLossMode", QStringLiteral("the test card is used"));
        loss.setVideoLossMode(mode.value_or(MISOVideoLossMode::Testcard));
    }
    auto url = videoOffImageFromStore(r.value("videoOffImageURL"));
    if (url && validateVideoOffImageURL && !validateVideoOffImageURL(*url))
        url.reset();
    // A stored null is what encode() writes for no picture, so it clears the picture without a
    // report.
    if (!url && r.has("videoOffImageURL") && !r.value("videoOffImageURL").isNull())
        r.refuse("videoOffImageURL", QStringLiteral("no picture is used"));
    loss.setVideoOffImageURL(url);
    loss.setDisplayOutputNameOnImage(r.flag("displayOutputNameOnImage", false));
    loss.setProfilePictureSize(r.number("profilePictureSize", 0.3));
    loss.setProfilePictureForceInitials(r.flag("profilePictureForceInitials", false));
    const auto color = [&r](const char* key) {
        const auto c = VideoLossColor::fromJson(r.value(key));
        if (!c && r.has(key))
            r.refuse(key, QStringLiteral("the colour stays as it is"));
        return c;
    };
    if (auto c = color("profilePictureBackgroundColor"))
        loss.setProfilePictureBackgroundColor(*c);
    setProfilePictureOverrideInitialsBgColor(r.flag("profilePictureOverrideInitialsBgColor", false));
    if (auto c = color("profilePictureInitialsBgColor"))
        loss.setProfilePictureInitialsBgColor(*c);
    if (auto c = color("profilePictureInitialsColor"))
        loss.setProfilePictureInitialsColor(*c);
    loss.setProfilePictureShowName(r.flag("profilePictureShowName", true));

    MISOLib& lib = MISOLib::sharedManager();
    MISOLibPropertiesModel& props = lib.propertiesModel();
    // The store keeps only whether the type is 1, so any other type is saved as false and comes
    // back as 2.
    props.rendererType.set(r.flag("enableMetal", true) ? 1 : 2);
    // The bounds lie within the range of int, so the cast cannot change the value.
    props.outputColorSpace.set(int(r.whole("outputColorSpace", 0, -2147483647, 2147483647)));
    props.displayShareCursor.set(r.flag("displayShareCursor", true));
    props.videoLossTime.set(r.number("videoLossTime", 0.5));
    if (const QJsonValue v = r.value("defaultResolution"); v.isString()) {
        QString error;
        if (auto resolution = unarchiveResolutionBase64(v.toString(), &error))
            props.defaultResolution.set(*resolution);
        else
            r.refuse("defaultResolution", QStringLiteral("the default resolution stays as it is (%1)").arg(error));
    } else if (!v.isUndefined()) {
        // Any stored value that is not a string, null included, is reported; only a missing key
        // passes silently.
        r.refuse("defaultResolution", QStringLiteral("the default resolution stays as it is"));
    }

    const QJsonValue streamsValue = store.value(QStringLiteral("streams"));
    // Without a list the present streams stay, and the return also skips the check for an empty
    // list at the end.
    if (!streamsValue.isArray()) {
        if (!streamsValue.isUndefined())
            logMessage(2, QStringLiteral("[Stream] The stored outputs are not a list; the outputs stay as they are"));
        return;
    }
    const QJsonArray entries = streamsValue.toArray();

    // Each entry on its own: a damaged one is skipped or read with defaults,
    // and the others still load (autosave would otherwise write the loss back).
    lib.resetBMDDeserializationClaims();
    lib.resetAJADeserializationClaims();
    std::vector<MISOStreamPtr> decoded;
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].isObject()) {
            logMessage(1, QStringLiteral("[Stream] Skipped stored output %1: it is not an object").arg(i + 1));
            continue;
        }
        auto s = MISOStream::decode(entries[i].toObject());
        // streamWithID returns the first match, so a later stream with a repeated id could not be
        // found by it. The earlier stream keeps the id and the later one gets a new one.
        if (ids.contains(s->id)) {
            const QUuid old = s->id;
            s->id = QUuid::createUuid();
            logMessage(2, QStringLiteral("[Stream] Stored output '%1' repeats the id %2 of an earlier output; it "
                                         "gets the new id %3")
                              .arg(s->name.get(), old.toString(QUuid::WithoutBraces),
                                   s->id.toString(QUuid::WithoutBraces)));
        }
        ids.insert(s->id);
        decoded.push_back(std::move(s));
    }
    // Cleared again after the loop as well as before it, so claims made while decoding these
    // entries do not reach a later load.
    lib.resetBMDDeserializationClaims();
    lib.resetAJADeserializationClaims();

    // Entries that all failed leave the present streams in place. A stored list that is itself
    // empty goes to the other branch and does clear them.
    if (decoded.empty() && !entries.isEmpty()) {
        writeConsoleLine(ConsoleStream::output, "Failed to decode streams: no stored output could be read");
    } else {
        // The old streams end here, not only their outputs: their renderers
        // and observers must not outlive the list.
        const auto old = streams.get();
        // The list is emptied before the old streams are ended, so nobody finds a half-destroyed
        // one in it; `old` keeps them alive until the loop below is done.
        streams.set({});
        // A device output comes back as the same object: it stays alive
        // for the stream that now holds it.
        const auto reused = [&](const MISOLibStreamOutputPtr& out) {
            return std::any_of(decoded.begin(), decoded.end(),
                               [&](const MISOStreamPtr& d) { return d->outputStream() == out; });
        };
        for (const auto& s : old)
            s->destroy(!reused(s->outputStream()));
        for (const auto& s : decoded) {
            // The stream is not listed yet, so it is compared only with those already inserted:
            // two stored outputs named "Cam" become "Cam" and "Cam (2)", in stored order.
            s->name.set(uniqueName(s->name.get(), nullptr));
            // The index equals the size, so insertStream passes each stream on to append(), which
            // attaches the model and calls the recording hook.
            insertStream(s, int(streams.get().size()));
        }
        // This pass only logs outputs that two streams share; it does not separate them.
        std::map<const MISOLibStreamOutput*, QString> firstUser;
        for (const auto& s : streams.get()) {
            const MISOLibStreamOutput* out = s->outputStream().get();
            if (auto it = firstUser.find(out); it != firstUser.end())
                logMessage(1, QStringLiteral("[STREAM-MGR-DIAG] DUPLICATE output ptr=") + pointerText(out) +
                                  QStringLiteral(" shared by '") + it->second + QStringLiteral("' and '") +
                                  s->name.get() + QLatin1Char('\''));
            else
                firstUser.emplace(out, s->name.get());
        }
    }
    // A load that ends with no streams asks the hook for one.
    if (streams.get().empty() && updateStreamCountTo)
        updateStreamCountTo(1);
}

// Writes the keys loadSettings reads, so a key or value form changed here has to change there too.
// Streams are stored in list order.
QJsonObject StreamManagerModel::encode() const
{
    const VideoLossSettings& loss = *globalVideoLoss;
    QJsonObject o;
    o.insert(QStringLiteral("videoLossMode"), int(loss.videoLossMode()));
    // The fully encoded form is written because loading parses the text strictly; an unset or
    // invalid URL is stored as null.
    o.insert(QStringLiteral("videoOffImageURL"), loss.videoOffImageURL() && loss.videoOffImageURL()->isValid()
                                                     ? QJsonValue(loss.videoOffImageURL()->toString(QUrl::FullyEncoded))
                                                     : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("doCropWithBlack"), doCropWithBlack.get());
    o.insert(QStringLiteral("displayOutputNameOnImage"), loss.displayOutputNameOnImage());
    o.insert(QStringLiteral("profilePictureSize"), loss.profilePictureSize());
    o.insert(QStringLiteral("profilePictureForceInitials"), loss.profilePictureForceInitials());
    // A colour that is unset or has no JSON form is left out, and loading then keeps the colour in
    // force.
    if (auto c = loss.profilePictureBackgroundColor().toJson())
        o.insert(QStringLiteral("profilePictureBackgroundColor"), *c);
    o.insert(QStringLiteral("profilePictureOverrideInitialsBgColor"), loss.profilePictureOverrideInitialsBgColor());
    if (loss.profilePictureInitialsBgColor())
        if (auto c = loss.profilePictureInitialsBgColor()->toJson())
            o.insert(QStringLiteral("profilePictureInitialsBgColor"), *c);
    if (loss.profilePictureInitialsColor())
        if (auto c = loss.profilePictureInitialsColor()->toJson())
            o.insert(QStringLiteral("profilePictureInitialsColor"), *c);
    o.insert(QStringLiteral("profilePictureShowName"), loss.profilePictureShowName());
    o.insert(QStringLiteral("perOutputVideoLossEnabled"), perOutputVideoLossEnabled());
    MISOLibPropertiesModel& props = MISOLib::sharedManager().propertiesModel();
    o.insert(QStringLiteral("defaultResolution"), archiveResolutionBase64(props.defaultResolution.get()));
    o.insert(QStringLiteral("enableMetal"), props.rendererType.get() == 1);
    o.insert(QStringLiteral("outputColorSpace"), props.outputColorSpace.get());
    o.insert(QStringLiteral("displayShareCursor"), props.displayShareCursor.get());
    o.insert(QStringLiteral("videoLossTime"), props.videoLossTime.get());
    QJsonArray list;
    for (const auto& s : streams.get())
        list.append(s->encode());
    o.insert(QStringLiteral("streams"), list);
    return o;
}

void registerStreamStore(std::function<StreamManagerModel*()> resolve)
{
    // The registry is given a function that finds the model, not a pointer, so the registration
    // itself is not tied to one model object that setShared may replace.
    SettingsStoreRegistry::shared().registerOwner<StreamManagerModel>(settingsStoreKey(MyKeys::streamStore),
                                                                      std::move(resolve));
}

} // namespace mivo
