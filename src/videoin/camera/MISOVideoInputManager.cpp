/*
 * Presents the chosen input to the meeting SDK as a virtual camera. Choosing a source applies a
 * route in the media core to the camera's sink; the sink reports being routed, which enables the
 * camera and starts its registration. The SDK then answers through callbacks that publish a
 * sender, open or shut the send gate and finally withdraw the sender. Registration flags and time
 * stamps are shared under one mutex, while the gate and the sender live in the sink. Meeting
 * start, meeting end and a change of colour range each withdraw the registration and schedule a
 * new one after a delay, with care that only one party schedules it.
 */
#include "videoin/camera/MISOVideoInputManager.h"

#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/MeetingObservers.h"
#include "core/Notifications.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"

namespace mivo::videoin {

namespace {

const QString kPrefix = QStringLiteral("[VideoInputMgr] ");

// A function-local static, built on first use, so that it can be set or called at any point of the
// program's start.
std::function<void(const QString&)>& systemLogWriter()
{
    static std::function<void(const QString&)> writer;
    return writer;
}

} // namespace

// ---------------------------------------------------------------- logging

void MISOVideoInputManager::setSystemLogWriter(std::function<void(const QString&)> writer)
{
    systemLogWriter() = std::move(writer);
}

void MISOVideoInputManager::console(const QString& text)
{
    // An installed writer replaces standard error and does not add to it; both receive the
    // prefixed text.
    if (systemLogWriter())
        systemLogWriter()(kPrefix + text);
    else
        writeConsoleLine(ConsoleStream::error, (kPrefix + text).toStdString());
}

void MISOVideoInputManager::logInfo(const QString& text) { logMessage(MISOLibLogLevelInfo, kPrefix + text); }
void MISOVideoInputManager::logWarning(const QString& text) { logMessage(MISOLibLogLevelWarning, kPrefix + text); }
void MISOVideoInputManager::logVerbose(const QString& text) { logMessage(MISOLibLogLevelVerbose, kPrefix + text); }

void MISOVideoInputManager::trace(const char* tag, const QString& text)
{
    if (MISODiagOn())
        MISODiagMsg(QString::fromLatin1(tag), text);
}

// Seconds as a double, so that stamps can be subtracted and compared with delays directly. The
// stamp members use 0 for not set.
double MISOVideoInputManager::now() { return std::chrono::duration<double>(Clock::currentTime().time_since_epoch()).count(); }

// Runs `fn` unless the manager has gone by then, so `fn` may use the manager without a check of
// its own. A negative time counts as 0: later(-0.3, fn) fires without further delay.
void MISOVideoInputManager::later(double seconds, std::function<void()> fn)
{
    const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
    singleShot(delay, [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)]() {
        if (!alive.expired())
            fn();
    });
}

// ---------------------------------------------------------------- the SDK's view

bool MISOVideoInputManager::isInMeeting() { return MivoSDK::sharedSDK().getMeetingService() != nullptr; }

// Stricter than isInMeeting(), which only asks whether the SDK has a meeting service: the status
// must be InMeeting, so joining or leaving does not count.
bool MISOVideoInputManager::isActuallyInMeeting()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms && ms->getMeetingStatus() == MivoSDKMeetingStatus_InMeeting;
}

// False whenever a link of the chain is missing, so no service, no controller or no own user reads
// as video off.
bool MISOVideoInputManager::isMyVideoOn()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    auto* actions = ms ? ms->getMeetingActionController() : nullptr;
    const auto me = actions ? actions->getMyself() : nullptr;
    return me && me->isVideoOn();
}

// ---------------------------------------------------------------- life

MISOVideoInputManager::MISOVideoInputManager() : MISOVideoInputManager(media::MediaCore::sharedPtr()) {}

MISOVideoInputManager::MISOVideoInputManager(std::shared_ptr<media::MediaCore> core)
    : core_(std::move(core)), routeOwner_(core_->newOwner())
{
    // Made before the sink, which is given this drain's queue to write its events to. A range
    // change noticed on the frame path thus comes back here as an event and leads to a new
    // registration.
    drain_ = std::make_unique<MediaEventDrain>(
        [this](const media::MediaEvent& e) {
            if (e.kind == kCameraRangeChanged)
                onRangeChanged(int(e.key));
            else if (e.kind == kCameraGateTrace || e.kind == kCameraWrongSource)
                traceFramePath(e);
        },
        QStringLiteral("Virtual camera"));
    sink_ = std::make_shared<VirtualCameraSink>(drain_->queue());
    // The camera registers with the SDK while a route feeds it.
    sink_->routedChanged = [this, alive = std::weak_ptr<bool>(alive_)](bool routed) {
        if (!alive.expired())
            setEnabled(routed);
    };
    endpoint_ = core_->addSink({"virtual-camera", media::Medium::Video, media::Role::Sink, "Virtual camera",
                                media::CanStall | media::Network},
                               sink_);
    // The sink learns its endpoint only now, because addSink() needs the finished sink to hand one
    // out.
    sink_->setEndpoint(endpoint_);
    sink_->setTraceOn(MISODiagOn());
    observers_ = observeMeetingStartAndEnd([this] { handleMeetingStartNotification(); },
                                           [this] { handleMeetingEndNotification(); });
    logInfo(QStringLiteral("Initialized"));
}

MISOVideoInputManager::~MISOVideoInputManager()
{
    // Delayed and queued work checks this flag, so it is expired before anything that work would
    // use is taken down.
    alive_.reset();
    observers_.clear();
    watchdog_.stop();
    restorePoll_.stop();
    reassertPoll_.stop();
    // Detached before the endpoint is removed below: losing the route there could otherwise call
    // setEnabled() on an object half destroyed.
    sink_->routedChanged = nullptr;
    // No callback reaches this object once the SDK has let it go.
    if (auto* rdc = MivoSDK::sharedSDK().getRawDataController()) {
        MivoSDKRawDataVideoSourceHelper* helper = nullptr;
        if (rdc->getRawDataVideoSourceHelper(&helper) == MivoSDKError_Success && helper)
            helper->setExternalVideoSource(nullptr, sink_->dataFormat());
    }
    sink_->publishSender(nullptr);
    core_->remove(endpoint_);
    drain_.reset(); // its last events still find the sink
}

// The flags behind this getter and the next three are written under `mutex_`, by SDK callbacks
// among others. The answer is a snapshot that may be out of date once the lock is released.
bool MISOVideoInputManager::isRegistered() const
{
    std::lock_guard lock(mutex_);
    return isRegistered_;
}

bool MISOVideoInputManager::teardownInProgress() const
{
    std::lock_guard lock(mutex_);
    return teardownInProgress_;
}

bool MISOVideoInputManager::cameraRestorePending() const
{
    std::lock_guard lock(mutex_);
    return pendingCameraRestore_;
}

bool MISOVideoInputManager::sendGateReassertPending() const
{
    std::lock_guard lock(mutex_);
    return pendingSendGateReassert_;
}

void MISOVideoInputManager::traceFramePath(const media::MediaEvent& e) const
{
    if (e.kind == kCameraWrongSource) {
        // Two source numbers share one key, the arriving one in the upper 32 bits and the active
        // one in the lower: 0x0000000200000003 is printed as in=2 active=3.
        const auto key = std::uint64_t(e.key);
        trace("GATE", QStringLiteral("WRONG-SOURCE in=%1 active=%2 dropped=%3").arg(
                QString::number(key >> 32), QString::number(key & 0xffffffffu), QString::number(e.value)));
        return;
    }
    const CameraGateTrace t = CameraGateTrace::fromKey(e.key);
    bool tear = false, reg = false;
    {
        // Copied under the lock and formatted outside it. These two flags are as of now, while the
        // rest of the line comes from the event, so they can differ from what held when the gate
        // moved.
        std::lock_guard lock(mutex_);
        tear = teardownInProgress_;
        reg = isRegistered_;
    }
    trace("GATE", QStringLiteral("%1 sndr=%2 actv=%3 tear=%4 reg=%5 en=%6 src=%7 prevRun=%8 run=%9")
                      .arg(t.open ? QStringLiteral("OPEN") : QStringLiteral("SHUT"), QString::number(int(t.sender)),
                           QString::number(int(t.sendActive)), QString::number(int(tear)), QString::number(int(reg)),
                           QString::number(int(t.enabled)), QString::number(t.source), QString::number(t.previousRun),
                           QString::number(e.value)));
}

// Takes `mutex_` itself, so call it with the lock free.
QString MISOVideoInputManager::diagStateFast() const
{
    std::lock_guard lock(mutex_);
    return QStringLiteral("en=%1 reg=%2 sndr=%3 actv=%4 tear=%5 rereg=%6 src=%7")
        .arg(QString::number(int(sink_->enabled())), QString::number(int(isRegistered_)),
             QString::number(int(sink_->hasSender())), QString::number(int(sink_->sendActive())),
             QString::number(int(teardownInProgress_)), QString::number(int(sink_->reregistering())),
             QString::number(activeVideoSource()));
}

// ---------------------------------------------------------------- properties

void MISOVideoInputManager::setEnabled(bool enabled)
{
    // A repeated value must not bump the epoch or touch the registration.
    if (enabled == sink_->enabled())
        return;
    // The sink holds the enabled flag, so it is set before the steps below that depend on it.
    sink_->setEnabled(enabled);
    bumpEpochForReason(QStringLiteral("setEnabled"));
    if (!enabled) {
        // Asked before updateRegistration(), since afterwards the answer could already reflect
        // that the camera was taken away.
        const bool videoWasOn = isActuallyInMeeting() && isMyVideoOn();
        cancelPendingCameraRestore();
        updateRegistration();
        stopWatchdog();
        invalidateVideoHealthObservation();
        if (videoWasOn)
            keepVideoOnAfterHandBack();
        return;
    }
    // The camera is in use again, so a hand-back still pending from the last disable is called
    // off.
    handBackPending_ = false;
    updateRegistration();
    startWatchdog();
    if (isActuallyInMeeting())
        beginVideoHealthObservation();
}

void MISOVideoInputManager::setActiveVideoSource(std::uint64_t source)
{
    const std::uint64_t old = activeVideoSource();
    if (source == old)
        return;
    // Stored before the route is applied, so that whatever the change of route sets off already
    // reads the new source.
    activeSource_.store(source, std::memory_order_release);
    console(QStringLiteral("activeVideoSource changed: %1 → %2").arg(QString::number(old), QString::number(source)));
    // One publication moves the camera's route to the new source's picture;
    // once it is in force no frame of the old one is inside the sink.
    const media::EndpointId from = source != MISOVideoInputSourceNone && hooks_.sourcePort ? hooks_.sourcePort(source)
                                                                                           : media::EndpointId{};
    media::RoutePlan plan;
    media::VideoRouteSettings settings;
    settings.choice = {source, source};
    // With no source, or one without a port, the plan stays empty and is applied all the same.
    // That takes the route away, and the sink's routedChanged then disables the camera.
    if (from)
        plan.video.push_back({from, endpoint_, settings});
    if (const auto applied = core_->apply(routeOwner_, plan); !applied.ok()) {
        // The old source's picture must not stay on the camera.
        logWarning(QStringLiteral("camera route refused: %1").arg(media::routeRefusalText(applied.refused[0].why)));
        // An empty plan under the same owner clears the route. The active source keeps its new
        // number although nothing feeds the camera.
        core_->apply(routeOwner_, {});
    }
    if (source != MISOVideoInputSourceNone)
        runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired())
                followSourceFPSToInputs();
        });
}

// ---------------------------------------------------------------- meeting start and end

void MISOVideoInputManager::handleMeetingStartNotification()
{
    const bool on = sink_->enabled();
    logInfo(QStringLiteral("Meeting started, enabled=%1").arg(on ? "YES" : "NO"));
    if (!on)
        return;
    startWatchdog();
    consecutiveMissingSenderTicks_ = 0;
    beginVideoHealthObservation();
    if (cameraRestorePending())
        startRestorePollIfInMeeting();
    {
        std::lock_guard lock(mutex_);
        // Registering here as well would give two registrations for one camera.
        if (pendingPostMeetingPreviewRearm_)
            return; // the previous meeting's cleanup callback owns the re-registration
    }
    if (sink_->hasSender()) {
        // Registered before the meeting for the preview: register again to get the meeting's own size.
        const QString reason = QStringLiteral("meeting-start suggestCap refresh");
        // Armed before the deregistration, while isMyVideoOn() still tells whether the user had
        // video on.
        if (isMyVideoOn())
            armCameraRestoreForReason(reason);
        deregisterVideoForReason(reason, true);
        scheduleRegisterAfter(kRegisterDelay, reason);
        return;
    }
    // With no sender there is no earlier registration to replace, so the normal path is enough.
    updateRegistration();
}

void MISOVideoInputManager::handleMeetingEndNotification()
{
    logInfo(QStringLiteral("Meeting ended — deregistering and clearing state"));
    stopWatchdog();
    invalidateVideoHealthObservation();
    bumpEpochForReason(QStringLiteral("handleMeetingEnd"));
    cancelPendingCameraRestore();
    bool callbackExpected;
    {
        std::lock_guard lock(mutex_);
        // The SDK's cleanup callback is counted on only if a registered sender exists. The flag
        // and time are set before deregistering, because onUninitialize() consumes both and could
        // arrive during that call.
        callbackExpected = sink_->enabled() && isRegistered_ && sink_->hasSender();
        if (callbackExpected) {
            pendingPostMeetingPreviewRearm_ = true;
            postMeetingDeregisterAt_ = now();
        }
    }
    const bool issued = deregisterVideoForReason(QStringLiteral("meeting ended"), true);
    // The gate is shut and the sender withdrawn at once, without waiting for the callback, so that
    // no more frames go to the ended meeting's sender.
    sink_->setSendActive(false);
    sink_->publishSender(nullptr);
    {
        std::lock_guard lock(mutex_);
        isRegistered_ = false;
        teardownInProgress_ = false;
        senderReadyAt_ = 0;
    }
    sink_->clearReregistering();
    // Three ways on: with no callback to expect, the replacement is scheduled here if the camera
    // is enabled; with the deregistration issued, onUninitialize() schedules it; if it could not
    // be issued, the fallback at the end does.
    if (!callbackExpected) {
        if (sink_->enabled()) {
            logInfo(QStringLiteral("Post-meeting preview re-arm: old sender already absent; scheduling replacement"));
            scheduleRegisterAfter(kRegisterDelay, QStringLiteral("post-meeting-end preview re-arm"));
        }
        return;
    }
    if (issued) {
        logInfo(QStringLiteral("Post-meeting preview re-arm: waiting for old sender cleanup callback"));
        return;
    }
    {
        // Withdrawn before the fallback, so that a late callback does not schedule a second
        // replacement and the next meeting start is not held back by the flag.
        std::lock_guard lock(mutex_);
        pendingPostMeetingPreviewRearm_ = false;
        postMeetingDeregisterAt_ = 0;
    }
    logWarning(QStringLiteral("Post-meeting preview re-arm: SDK cleanup callback unavailable; scheduling fallback"));
    scheduleRegisterAfter(kRegisterDelay, QStringLiteral("post-meeting-end preview re-arm (no callback)"));
}

// ---------------------------------------------------------------- SDK callbacks

void MISOVideoInputManager::onInitialize(MivoSDKRawDataSender* sender, const std::vector<MivoSDKVideoCapabilityItem>& list,
                                         const MivoSDKVideoCapabilityItem* suggest)
{
    {
        // Stamped before the sender is published, so whoever sees the sender finds its time
        // already set.
        std::lock_guard lock(mutex_);
        senderReadyAt_ = now();
    }
    sink_->publishSender(sender);
    const unsigned w = suggest ? suggest->getWidth() : 0, h = suggest ? suggest->getHeight() : 0,
                   fps = suggest ? suggest->getFrame() : 0;
    logVerbose(QStringLiteral("SDK initialized: %1x%2@%3fps").arg(QString::number(w), QString::number(h),
                                                                  QString::number(fps)));
    logCapabilityList(list, QStringLiteral("onInitialize"), suggest);
    // A missing suggestion reads as zeros, and zeros leave the earlier values alone: 1280x720 at 0
    // fps updates the size and keeps the old rate.
    if (fps != 0)
        suggestedFPS_ = fps;
    if (w != 0 && h != 0) {
        suggestedWidth_ = w;
        suggestedHeight_ = h;
    }
    // Size goes along by value, since the suggestion belongs to the SDK's call. The inputs are
    // adjusted on the main thread.
    runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_), w, h] {
        if (alive.expired())
            return;
        followSourceFPSToInputs();
        if (w != 0 && h != 0)
            applySuggestedResolutionToInputs(w, h);
    });
}

void MISOVideoInputManager::onPropertyChange(const std::vector<MivoSDKVideoCapabilityItem>& list,
                                             const MivoSDKVideoCapabilityItem* suggest)
{
    const unsigned w = suggest ? suggest->getWidth() : 0, h = suggest ? suggest->getHeight() : 0,
                   fps = suggest ? suggest->getFrame() : 0;
    // Logged before the members are overwritten below, because it prints them as the previous
    // values.
    logVerbose(QStringLiteral("MSDK capability changed: %1x%2@%3fps (previous=%4x%5@%6fps)")
                   .arg(QString::number(w), QString::number(h), QString::number(fps),
                        QString::number(suggestedWidth_.load()), QString::number(suggestedHeight_.load()),
                        QString::number(suggestedFPS_.load())));
    logCapabilityList(list, QStringLiteral("onPropertyChange"), suggest);
    if (fps != 0 && fps != suggestedFPS_)
        suggestedFPS_ = fps;
    // Compared before storing. Unlike onInitialize(), an unchanged size is not applied to the
    // inputs again: with 1280x720 stored, a suggestion of 1280x720 at 15 fps changes only the
    // rate.
    const bool sizeChanged = w != 0 && h != 0 && (w != suggestedWidth_ || h != suggestedHeight_);
    if (sizeChanged) {
        suggestedWidth_ = w;
        suggestedHeight_ = h;
    }
    runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_), w, h, sizeChanged] {
        if (alive.expired())
            return;
        followSourceFPSToInputs();
        if (sizeChanged)
            applySuggestedResolutionToInputs(w, h);
    });
}

void MISOVideoInputManager::onStartSend()
{
    bool wasOpen;
    {
        std::lock_guard lock(mutex_);
        // The teardown check and the opening of the gate share one lock, so a teardown flagged
        // under it cannot slip in between and be left with an open gate.
        if (teardownInProgress_) {
            console(QStringLiteral("onStartSend during raw-data teardown — keeping sends suspended"));
            logWarning(QStringLiteral("Send gate stayed shut: onStartSend arrived during raw-data teardown"));
            return;
        }
        wasOpen = sink_->sendActive();
        sink_->setSendActive(true);
    }
    console(QStringLiteral("onStartSend | SDK wants video frames"));
    // The SDK may repeat the call; the log notes only a real change from shut to open.
    if (!wasOpen)
        logInfo(QStringLiteral("Send gate opened (SDK onStartSend)"));
}

void MISOVideoInputManager::onStopSend()
{
    bool wasOpen;
    {
        std::lock_guard lock(mutex_);
        wasOpen = sink_->sendActive();
        sink_->setSendActive(false);
        // Remembered only outside a meeting and only if the gate was open. onUninitialize() uses
        // the time to recognise a preview that is handing over to a meeting.
        if (wasOpen && !isActuallyInMeeting())
            previewSendStoppedAt_ = now();
    }
    if (wasOpen)
        logInfo(QStringLiteral("Send gate closed (SDK onStopSend)"));
    console(QStringLiteral("onStopSend | SDK stopping video"));
}

void MISOVideoInputManager::onUninitialize()
{
    // The gate shuts before the sender is withdrawn, and both happen on the calling thread, before
    // any work is passed to the main thread.
    sink_->setSendActive(false);
    sink_->publishSender(nullptr);
    bool rearm, expected;
    double deregisteredAt;
    {
        std::lock_guard lock(mutex_);
        senderReadyAt_ = 0;
        // Taking the flag and the time together with clearing them makes sure that one meeting end
        // leads to one re-arm, even if the callback comes twice.
        rearm = std::exchange(pendingPostMeetingPreviewRearm_, false);
        deregisteredAt = std::exchange(postMeetingDeregisterAt_, 0.0);
        // True when this side asked for the deregistration. It is read here because the flags may
        // have changed by the time the main thread runs.
        expected = teardownInProgress_ || deregisterInFlight_ || rearm;
    }
    logInfo(QStringLiteral("SDK uninitialized, pipeline cleared"));
    // What follows schedules and reads the meeting: on the main thread.
    runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_), rearm, expected, deregisteredAt] {
        if (alive.expired() || !sink_->enabled())
            return;
        if (rearm) {
            // The delay counts from the deregistration, not from this callback: if 0.2 s have
            // passed, the wait is kRegisterDelay less 0.2 s, and 0 once the whole delay is over.
            const double delay = std::max(0.0, deregisteredAt + kRegisterDelay - now());
            logInfo(QStringLiteral("Post-meeting preview re-arm: old sender cleanup received; scheduling replacement in %1ms")
                        .arg(qRound(delay * 1000)));
            scheduleRegisterAfter(delay, QStringLiteral("post-meeting-end preview re-arm after onUninitialize"));
            return;
        }
        if (expected)
            return; // whoever deregistered owns the re-arm
        bool handoff = false;
        {
            std::lock_guard lock(mutex_);
            // A stop at 10.00 s followed by this check at 10.10 s is a handoff (0.10 < 0.15); at
            // 10.20 s it is not. The time is read on the main thread, so waiting in its queue
            // counts too. Clearing the stamp lets one stop arm one restore.
            if (previewSendStoppedAt_ != 0 && now() - previewSendStoppedAt_ < 0.15) {
                previewSendStoppedAt_ = 0;
                handoff = true;
            }
        }
        // The meeting may have begun since the stop, in which case the pre-join restore no longer
        // applies.
        if (handoff && !isActuallyInMeeting())
            armCameraRestoreForReason(QStringLiteral("pre-join preview handoff"));
        // Nobody here asked for this cleanup, so no other path will register again; without this
        // the enabled camera would stay unregistered.
        scheduleRegisterAfter(kRegisterDelay, QStringLiteral("unsolicited onUninitialize"));
    });
}

void MISOVideoInputManager::onRangeChanged(int wanted)
{
    // The old value is printed as 1 - wanted, which holds because the range is 0 or 1: wanted 0
    // gives "1 -> 0 (isLimitedRange=1)".
    console(QStringLiteral("YUV format changed: %1 -> %2 (isLimitedRange=%3), re-registering")
                .arg(QString::number(1 - wanted), QString::number(wanted), QString::number(wanted == 0 ? 1 : 0)));
    trace("VID", QStringLiteral("YUV format change -> %1 | %2").arg(QString::number(wanted), diagStateFast()));
    // The registration is withdrawn and made anew after the delay, rather than changed in place.
    // The sink's re-registering mark is cleared last, once the replacement is scheduled.
    deregisterVideoForReason(QStringLiteral("YUV format change"));
    scheduleRegisterAfter(kRegisterDelay, QStringLiteral("YUV format change"));
    sink_->clearReregistering();
}

} // namespace mivo::videoin
