/*
 * Obtains the right to raw meeting data, starts and stops the raw capture, and moves the engine as
 * the SDK's answers arrive. A start that fails is retried on a timer, put down as transient,
 * stopped by a recording restriction, or turned into a permission request; the callbacks then lead
 * to RUNNING or OFF. Record mode works through the record controller and live stream mode through
 * the live-stream helper. startedMode_ remembers what was started here, so that a stop reaches the
 * right one, while amCapturing_ follows what the SDK reports.
 */
#include "streams/capture/RecordingManager.h"

#include "streams/capture/CaptureEngineController.h"
#include "streams/capture/CaptureNeighbours.h"
#include "streams/capture/StreamManager.h"

#include "meeting/session/MeetingUIManager.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

namespace mivo {

namespace {

MivoSDKMeetingService* meetingService() { return MivoSDK::sharedSDK().getMeetingService(); }

MivoSDKMeetingRecordController* recordController()
{
    auto* ms = meetingService();
    return ms ? ms->getRecordController() : nullptr;
}

MivoSDKLiveStreamHelper* liveStreamHelper()
{
    auto* ms = meetingService();
    return ms ? ms->getLiveStreamHelper() : nullptr;
}

MivoSDKUserInfoPtr myself()
{
    auto* ms = meetingService();
    auto* ac = ms ? ms->getMeetingActionController() : nullptr;
    return ac ? ac->getMyself() : nullptr;
}

bool isMyself(MivoSDKUserID userID)
{
    auto me = myself();
    return me && me->getUserID() == userID;
}

QString roleName(int role)
{
    switch (role) {
    case 0: return QStringLiteral("None");
    case 1: return QStringLiteral("Host");
    case 2: return QStringLiteral("Co-Host");
    case 3: return QStringLiteral("Attendee");
    case 4: return QStringLiteral("Panelist");
    default: return QStringLiteral("Unknown(%1)").arg(role);
    }
}

QString cloudStatusName(int status)
{
    switch (status) {
    case 0: return QStringLiteral("None (init value)");
    case 1: return QStringLiteral("Recording");
    case 2: return QStringLiteral("Stopped");
    case 3: return QStringLiteral("DiskFull");
    case 4: return QStringLiteral("Paused");
    case 5: return QStringLiteral("Connecting");
    case 6: return QStringLiteral("Failed");
    default: return QStringLiteral("Unknown(%1)").arg(status);
    }
}

MOSCStreamManager& streamManager() { return MOSCStreamManager::shared(); }

void engineTo(MISOStreamManagerState s) { streamManager().setState(s); }

// A meeting whose owner restricts local recording cannot be asked: the
// notice is raised and the engine stays off. True when that happened.
bool stoppedByRecordingRestriction(MivoSDKMeetingRecordController& c)
{
    const MivoSDKError r = c.isSupportRequestLocalRecordingPrivilege();
    // Every result other than success counts as a restriction, whatever the error is.
    if (r == MivoSDKError_Success)
        return false;
    logMessage(4, QStringLiteral("[CaptureEngine] skipping host request, local recording restricted supportRequest=%1(%2)")
                      .arg(MOSCMivoSDKErrorHelp::nameForError(r), QString::number(r)));
    CaptureEngineController::shared().presentRestrictedRecordingPrompt();
    engineTo(MISOStreamManagerState::OFF);
    return true;
}

bool engineIs(MISOStreamManagerState s) { return streamManager().state() == s; }

} // namespace

QString MOSCCaptureStartFailLog(const QString& modeText, std::uint32_t error)
{
    const QString name = MOSCMivoSDKErrorHelp::nameForError(error);
    const QString advice = MOSCMivoSDKErrorHelp::userActionDescriptionForError(error);
    // Without advice the text ends after the error name, so that no stray full stop and space are
    // left behind.
    if (advice.isEmpty())
        return QStringLiteral("Could not start %1 with MivoSDKError %2 (%3)").arg(
                modeText, QString::number(error), name);
    return QStringLiteral("Could not start %1 with MivoSDKError %2 (%3). %4").arg(
            modeText, QString::number(error), name, advice);
}

// Shared by the permission request and the start, so both name the same broadcast.
QString rawLiveStreamBroadcastName() { return QStringLiteral("%1 Live Stream").arg(QStringLiteral("MivoISO")); }

MOSCRecordingManager::MOSCRecordingManager()
{
    model_.onCaptureModeChanged = [this] { captureModeChanged(); };
    auto& center = NotificationCenter::shared();
    observers_.push_back(center.addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                            [this](const Notification&) { meetingStarted(); }));
    // Reconnecting is handled like an end: the retry series is dropped and amCapturing_ cleared.
    // startedMode_ is kept, so a later stop still addresses the capture that was started.
    for (const char* name : {MOSCMeetingEndNotification, MOSCMeetingReconnectingNotification})
        observers_.push_back(center.addObserver(QString::fromLatin1(name), [this](const Notification&) { meetingEnded(); }));
}

MOSCRecordingManager::~MOSCRecordingManager()
{
    // The callback captures this, so it is cleared before the rest is taken down.
    model_.onCaptureModeChanged = nullptr;
    dropDelegates();
}

// Clears the delegate only where the SDK still hands out the object this manager registered with.
// The remembered pointers are compared and not dereferenced, since the SDK may have replaced the
// object since.
void MOSCRecordingManager::dropDelegates()
{
    // The SDK must not call a manager that is gone.
    if (auto* c = recordController(); c && c == recordDelegateOf_)
        c->setDelegate(nullptr);
    if (auto* h = liveStreamHelper(); h && h == liveStreamDelegateOf_)
        h->setDelegate(nullptr);
    recordDelegateOf_ = nullptr;
    liveStreamDelegateOf_ = nullptr;
}

// ---- the right ----

MivoSDKError MOSCRecordingManager::precheck()
{
    // Asks the SDK whether the current mode may start. A missing controller or helper gives an
    // error, which the callers read as not allowed.
    if (model_.captureMode() == MISOCaptureMode::record) {
        auto* c = recordController();
        return c ? c->canStartRawRecording() : MivoSDKError_Uninitialize;
    }
    auto* h = liveStreamHelper();
    return h ? h->canStartRawLiveStream() : MivoSDKError_Uninitialize;
}

bool MOSCRecordingManager::startRawRecording()
{
    // Returns true when the capture runs. After false the follow-up is already arranged here: a
    // timed retry, a short hold of the toggle, a prompt, a request to the host, or the engine set
    // to OFF. The mode is read once, so the whole attempt works with one value.
    const MISOCaptureMode mode = model_.captureMode();
    const bool allowed = precheck() == MivoSDKError_Success;
    // The precheck only updates the published right. The start is tried even when it says no, and
    // the error of that call decides what happens next.
    if (model_.canCapture.get() != allowed)
        setCanCapture(allowed);

    // Keeps this value when the controller or helper is missing, so that case takes the failure
    // path as well.
    MivoSDKError error = MivoSDKError_Uninitialize;
    if (mode == MISOCaptureMode::record) {
        if (auto* c = recordController())
            error = c->startRawRecording();
    } else if (auto* h = liveStreamHelper()) {
        // Asked just before the start: if the SDK permits it here and the start still fails, the
        // stream is taken to be running.
        const MivoSDKError again = h->canStartRawLiveStream();
        error = h->startRawLiveStreaming(QString::fromLatin1(kRawLiveStreamURL), rawLiveStreamBroadcastName());
        // A live stream that runs already refuses a second start.
        if (error != MivoSDKError_Success && again == MivoSDKError_Success) {
            startedMode_ = mode;
            return true;
        }
    }

    if (error == MivoSDKError_Success) {
        startedMode_ = mode;
        // Also resets the attempt counter, so a later refusal begins again with the first delay.
        cancelTooFrequentStartRetry();
        setCanCapture(true);
        logMessage(4, QStringLiteral("[CaptureEngine] startRawRecording succeeded (mode: %1)").arg(captureModeLogName(mode)));
        return true;
    }

    auto me = myself();
    auto* c = recordController();
    logMessage(4, QStringLiteral("[CaptureEngine] Capture start failed - User Role: %1").arg(roleName(me ? int(me->getUserRole()) : 0)));
    logMessage(4, QStringLiteral("[CaptureEngine] Capture start failed - Cloud Recording Status: %1")
                      .arg(cloudStatusName(c ? int(c->getCloudRecordingStatus()) : 0)));

    if (error == MivoSDKError_TooFrequentCall) {
        const auto delays = MOSCMivoSDKErrorHelp::tooFrequentCallRetryDelays();
        // With three delays, for example, attempts 0, 1 and 2 are scheduled and logged with 2, 1
        // and 0 left. The fourth refusal in a row logs the failure and ends the series.
        if (tooFrequentRetryAttempt_ < delays.size()) {
            const double delay = delays.at(qsizetype(tooFrequentRetryAttempt_));
            logMessage(4, QStringLiteral("[CaptureEngine] TooFrequentCall, retrying start in %1ms (%2 left)")
                              .arg(QString::number(delay * 1000, 'f', 0),
                                   QString::number(delays.size() - tooFrequentRetryAttempt_ - 1)));
            ++tooFrequentRetryAttempt_;
            scheduleTooFrequentStartRetryAfter(delay);
        } else {
            logMessage(1, MOSCCaptureStartFailLog(captureModeFailureName(mode), error));
            cancelTooFrequentStartRetry();
        }
        // Being called too often says nothing about the right, so neither a prompt nor a request
        // to the host follows.
        return false;
    }

    logMessage(1, MOSCCaptureStartFailLog(captureModeFailureName(mode), error));
    // The right is there although the start failed, so the error is taken as transient: no
    // permission is asked for, and the toggle is held briefly before the operator can try again.
    if (precheck() == MivoSDKError_Success) {
        logMessage(3, QStringLiteral("Capture start returned transient error (err=%1), try again in a moment").arg(error));
        streamManager().model().stateString.set(QStringLiteral("Too frequent, try again..."));
        debounceToggle();
        return false;
    }
    // Tested ahead of both the prompt and the request. The test has set the engine to OFF itself,
    // so there is nothing more to do here.
    if (mode == MISOCaptureMode::record && c && stoppedByRecordingRestriction(*c))
        return false;
    auto& controller = CaptureEngineController::shared();
    const bool skip = controller.shouldRequestPermissionWithoutPrompt();
    auto* ms = meetingService();
    logMessage(4, QStringLiteral("[CaptureEngine] start-fail skipPrompt=%1 alwaysRequest=%2 autoStart=%3 isHost=%4 "
                                 "hasPermission=NO err=%5 meetingStatus=%6")
                      .arg(QLatin1String(yesNo(skip)),
                           QLatin1String(yesNo(controller.alwaysRequestStreamPermissionFromHost.get())),
                           QLatin1String(yesNo(controller.autoStartOnMeetingJoin.get())),
                           QLatin1String(yesNo(MOSCMeetingUIManager::shared().isHost.get())), QString::number(error),
                           QString::number(ms ? int(ms->getMeetingStatus()) : 0)));
    // With skip the host is asked now, and the engine enters REQUESTING_PERMISSION once the
    // request went out. Without it the state comes first: the controller answers that change with
    // the prompt, whose button leads to requestStreamPermission.
    if (skip) {
        logMessage(3, QStringLiteral("requesting streaming permission without prompt"));
        requestStreamPermission();
    } else {
        engineTo(MISOStreamManagerState::REQUESTING_PERMISSION);
    }
    return false;
}

void MOSCRecordingManager::requestStreamPermission()
{
    const MISOCaptureMode mode = model_.captureMode();
    logMessage(4, QStringLiteral("[CaptureEngine] requestStreamPermission (mode: %1)").arg(captureModeLogName(mode)));
    // Stays an error when the controller or helper is missing, so the engine ends in OFF instead
    // of waiting for an answer that cannot come.
    MivoSDKError q = MivoSDKError_Uninitialize;
    if (mode == MISOCaptureMode::record) {
        if (auto* c = recordController()) {
            // Needed here as well, because the prompt's button arrives without passing through
            // startRawRecording.
            if (stoppedByRecordingRestriction(*c))
                return;
            q = c->requestLocalRecordingPrivilege();
        }
    } else if (auto* h = liveStreamHelper()) {
        q = h->requestRawLiveStreaming(QString::fromLatin1(kRawLiveStreamURL), rawLiveStreamBroadcastName());
    }
    if (q != MivoSDKError_Success) {
        logMessage(1, QStringLiteral("Failed to request record permission with error %1 (remember you cannot request "
                                     "permission in a breakout room)")
                          .arg(q));
        streamManager().model().stateString.set(
            QStringLiteral("Failed to request record/stream permission with error %1 (remember you cannot request "
                           "permission in a breakout room)")
                .arg(q));
        engineTo(MISOStreamManagerState::OFF);
        return;
    }
    // Entered only after the SDK accepted the request; the privilege callbacks lead out of this
    // state again.
    engineTo(MISOStreamManagerState::REQUESTING_PERMISSION);
}

void MOSCRecordingManager::stopRawRecording()
{
    // The started mode goes before the setting. When the operator switches from live stream to
    // record, the model already says record at this point, yet it is the live stream that has to
    // be stopped.
    const MISOCaptureMode mode = startedMode_.value_or(model_.captureMode());
    const bool started = startedMode_.has_value();
    // Cleared before the SDK is called, so a second stop finds nothing started and asks for
    // nothing.
    startedMode_.reset();
    cancelTooFrequentStartRetry();
    logMessage(4, QStringLiteral("[CaptureEngine] stopRawRecording (mode: %1)").arg(captureModeLogName(mode)));
    MISODiag("REC", "stopRawRecording BEGIN mode=%d", int(mode));
    auto& hooks = CaptureNeighbours::shared();
    // The brackets open before the SDK stops delivering, and they are opened and closed even when
    // nothing was started, so each begin here has its end below.
    hooks.videoInputs.beginRawDataTeardown();
    hooks.audioInputs.beginRawDataTeardown();
    double settle = 0;
    if (!started) {
        // Nothing this manager started is running: no stop to ask for.
    } else if (mode == MISOCaptureMode::record) {
        auto* c = recordController();
        const MivoSDKError e = c ? c->stopRawRecording() : MivoSDKError_Uninitialize;
        if (e != MivoSDKError_Success)
            logMessage(2, QStringLiteral("could not stop raw recording with mivo error %1").arg(e));
    } else {
        // Only a live stream keeps the brackets open for 0.35 s after the stop, logged as 350ms;
        // in the other cases settle stays 0 and they close at once.
        settle = 0.35;
        auto* h = liveStreamHelper();
        const MivoSDKError e = h ? h->stopRawLiveStream() : MivoSDKError_Uninitialize;
        if (e != MivoSDKError_Success)
            logMessage(1, QStringLiteral("could not stop raw live stream with mivo error %1").arg(e));
    }
    MISODiag("REC", "stopRawRecording -> endRawDataTeardown (video+audio) settle=%.0fms", settle * 1000);
    hooks.videoInputs.endRawDataTeardownAfter(settle);
    hooks.audioInputs.endRawDataTeardownAfter(settle);
}

void MOSCRecordingManager::captureModeChanged()
{
    logMessage(4, QStringLiteral("[CaptureEngine] captureModeChanged - new mode: %1, wasCapturing: %2")
                      .arg(captureModeLogName(model_.captureMode()), QLatin1String(yesNo(amCapturing_))));
    // Also a start whose status callback has not arrived yet.
    if (amCapturing_ || startedMode_)
        stopRawRecording();
    // The right was established for the previous mode and says nothing about the new one. A later
    // precheck or privilege callback sets it again.
    setCanCapture(false);
}

void MOSCRecordingManager::captureStatusChanged(bool recording)
{
    logMessage(4, QStringLiteral("[CaptureEngine] captureStatusChanged: isRecording=%1").arg(QLatin1String(yesNo(recording))));
    amCapturing_ = recording;
}

void MOSCRecordingManager::debounceToggle()
{
    // The same flag marks this one-second hold and the wait for a too-frequent retry, but each has
    // its own timer.
    streamManager().model().isDebouncing.set(true);
    debounceTimer_.start(1s, false, [] { MOSCStreamManager::shared().model().isDebouncing.set(false); });
}

// ---- too-frequent retries ----

void MOSCRecordingManager::scheduleTooFrequentStartRetryAfter(double seconds)
{
    // Stops only the timer. A full cancel would reset the attempt counter, and the series would
    // repeat its first delay without end.
    cancelPendingTooFrequentRetryBlock();
    tooFrequentRetryWanted_ = true;
    // No timer lowers the flag for this wait; cancelTooFrequentStartRetry does, for instance after
    // a successful start or at the end of the meeting.
    streamManager().model().isDebouncing.set(true);
    retryTimer_.start(secondsF(seconds), false, [this] { tooFrequentRetryFired(); });
}

void MOSCRecordingManager::tooFrequentRetryFired()
{
    // The retry goes through the engine state instead of calling startRawRecording itself. Outside
    // a meeting the series is given up and its counter reset.
    if (tooFrequentRetryWanted_ && MOSCMeetingUIManager::shared().inMeeting.get())
        engineTo(MISOStreamManagerState::RUNNING);
    else
        cancelTooFrequentStartRetry();
}

void MOSCRecordingManager::cancelPendingTooFrequentRetryBlock() { retryTimer_.stop(); }

void MOSCRecordingManager::cancelTooFrequentStartRetry()
{
    // Ends the whole series: no timer is left, the toggle is released, and the next series has all
    // its delays again.
    tooFrequentRetryWanted_ = false;
    cancelPendingTooFrequentRetryBlock();
    tooFrequentRetryAttempt_ = 0;
    streamManager().model().isDebouncing.set(false);
}

// ---- meeting ----

void MOSCRecordingManager::meetingStarted()
{
    amCapturing_ = false;
    if (auto* c = recordController()) {
        c->setDelegate(this);
        // Remembered so that dropDelegates can tell later whether the SDK still uses the same
        // object.
        recordDelegateOf_ = c;
    }
    if (auto* h = liveStreamHelper()) {
        h->setDelegate(this);
        liveStreamDelegateOf_ = h;
    }
    // Passing true merely asks for an evaluation at meeting start; the SDK's own check inside
    // decides whether the right is granted.
    onRecordPrivilegeChange(true);
}

void MOSCRecordingManager::meetingEnded()
{
    cancelTooFrequentStartRetry();
    amCapturing_ = false;
}

// ---- record controller callbacks ----

void MOSCRecordingManager::onRecordPrivilegeChange(bool canRec)
{
    auto* c = recordController();
    const MivoSDKError result = c ? c->canStartRecording(false) : MivoSDKError_Uninitialize;
    logMessage(4, QStringLiteral("[CaptureEngine] onRecordPrivilegeChange: canRec=%1, canStartResult=%2")
                      .arg(QLatin1String(yesNo(canRec)), QString::number(result)));
    // Live stream mode gets its right from onRawLiveStreamPrivilegeChanged, so here the change is
    // only logged.
    if (model_.captureMode() != MISOCaptureMode::record)
        return;
    // Both must agree: with canRec true but a failing SDK check the right is withdrawn, and an
    // engine awaiting permission goes on waiting.
    if (canRec && result == MivoSDKError_Success) {
        setCanCapture(true);
        if (engineIs(MISOStreamManagerState::REQUESTING_PERMISSION))
            engineTo(MISOStreamManagerState::RUNNING);
    } else {
        setCanCapture(false);
    }
}

// A cloud recording can affect whether a local one may start, so the right is evaluated again;
// true leaves the decision to the SDK's check.
void MOSCRecordingManager::onCloudRecordingStatus(MivoSDKRecordingStatus) { onRecordPrivilegeChange(true); }

void MOSCRecordingManager::onLocalRecordStatus(MivoSDKRecordingStatus status, MivoSDKUserID userID)
{
    const bool mine = isMyself(userID);
    logMessage(4, QStringLiteral("[CaptureEngine] onLocalRecordStatus: status=%1, isMyself=%2").arg(
            QString::number(int(status)), QLatin1String(yesNo(mine))));
    if (!mine)
        return;
    if (status == MivoSDKRecordingStatus_Start) {
        captureStatusChanged(true);
        return;
    }
    // Every status other than Start is handled as a stop. If the engine should still be running,
    // the capture is restarted at once, and listeners hear of the stop only when that fails, which
    // includes a start that was merely put off to a timed retry.
    if (engineIs(MISOStreamManagerState::RUNNING) && model_.canCapture.get() && startRawRecording())
        return;
    NotificationCenter::shared().post(QString::fromLatin1(MOSCRecordingStatusStoppedNotification));
    amCapturing_ = false;
}

void MOSCRecordingManager::onLocalRecordingPrivilegeRequestStatus(MivoSDKRequestLocalRecordingStatus status)
{
    if (status == MivoSDKRequestLocalRecordingStatus_Granted) {
        engineTo(MISOStreamManagerState::RUNNING);
        return;
    }
    // A refusal that arrives after a switch to live stream mode belongs to the old request and
    // must not turn the engine off.
    if (model_.captureMode() != MISOCaptureMode::record)
        return;
    engineTo(MISOStreamManagerState::OFF);
    logMessage(2, QStringLiteral("Record permission request failed"));
    streamManager().model().stateString.set(QStringLiteral("Record Permission Request Failed"));
}

// ---- live-stream helper callbacks ----

void MOSCRecordingManager::onLiveStreamStatusChange(MivoSDKLiveStreamStatus status)
{
    logMessage(4, QStringLiteral("[CaptureEngine] onLiveStreamStatusChange: status=%1").arg(int(status)));
    // Only a stream in progress changes anything; the other statuses are logged and leave
    // amCapturing_ as it was.
    if (status == MivoSDKLiveStreamStatus_InProgress && model_.captureMode() == MISOCaptureMode::liveStream) {
        setCanCapture(true);
        amCapturing_ = true;
    }
}

void MOSCRecordingManager::onRawLiveStreamPrivilegeChanged(bool hasPrivilege)
{
    logMessage(4, QStringLiteral("[CaptureEngine] onRawLiveStreamPrivilegeChanged: hasPrivilege=%1").arg(QLatin1String(yesNo(hasPrivilege))));
    if (model_.captureMode() != MISOCaptureMode::liveStream)
        return;
    if (hasPrivilege) {
        setCanCapture(true);
        // Starts the capture without moving the engine. RUNNING follows in
        // onUserRawLiveStreamingStatusChanged, once the list names the local user.
        if (engineIs(MISOStreamManagerState::REQUESTING_PERMISSION))
            startRawRecording();
        return;
    }
    setCanCapture(false);
    // Losing the privilege counts as a denial only while an answer is awaited; otherwise just the
    // published right is lowered.
    if (engineIs(MISOStreamManagerState::REQUESTING_PERMISSION)) {
        engineTo(MISOStreamManagerState::OFF);
        logMessage(2, QStringLiteral("Live stream permission request denied"));
        streamManager().model().stateString.set(QStringLiteral("Live stream permission request denied"));
    }
}

void MOSCRecordingManager::onRawLiveStreamPrivilegeRequestTimeout()
{
    // A timeout of a request made before the mode was switched must not stop the engine in its new
    // mode.
    if (model_.captureMode() != MISOCaptureMode::liveStream)
        return;
    engineTo(MISOStreamManagerState::OFF);
    logMessage(2, QStringLiteral("Live stream permission request timed out"));
    streamManager().model().stateString.set(QStringLiteral("Live stream permission request timed out"));
}

void MOSCRecordingManager::onUserRawLiveStreamPrivilegeChanged(MivoSDKUserID userID, bool hasPrivilege)
{
    logMessage(4, QStringLiteral("[CaptureEngine] onUserRawLiveStreamPrivilegeChanged: hasPrivilege=%1, isMyself=%2")
                      .arg(QLatin1String(yesNo(hasPrivilege)), QLatin1String(yesNo(isMyself(userID)))));
}

void MOSCRecordingManager::onUserRawLiveStreamingStatusChanged(const std::vector<MivoSDKUserRawLiveStreamInfo>& list)
{
    logMessage(4, QStringLiteral("[CaptureEngine] onUserRawLiveStreamingStatusChanged: count=%1").arg(list.size()));
    if (model_.captureMode() != MISOCaptureMode::liveStream)
        return;
    for (const auto& entry : list) {
        // The list may hold other users. The first entry for the local user settles it, and a list
        // without one changes nothing.
        if (!isMyself(entry.userID))
            continue;
        logMessage(4, QStringLiteral("[CaptureEngine] live stream status changed for self, triggering captureStatusChanged"));
        // Set before the engine moves, so that anything reacting to RUNNING finds the capture
        // already marked as active.
        captureStatusChanged(true);
        engineTo(MISOStreamManagerState::RUNNING);
        return;
    }
}

void MOSCRecordingManager::onLiveStreamReminderStatusChanged(bool) { printLine("LS - B"); }

void MOSCRecordingManager::onLiveStreamReminderStatusChangeFailed() { printLine("LS - A"); }

void MOSCRecordingManager::onUserThresholdReachedForLiveStream(int) { printLine("LS - C"); }

} // namespace mivo
