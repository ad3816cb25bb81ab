/*
 * Turns the operator's choices and the engine's state changes into calls on the stream manager and
 * into prompt flags. A start, whether asked for by the operator or by a meeting join, passes the
 * cloud recording check before the engine is set to RUNNING, while a stop goes straight to OFF.
 * State changes come back through followEngineState and raise or lower the permission prompt. The
 * two stored preferences steer both the join path and the choice between prompting and asking the
 * host at once; they travel in the settings document, and one is mirrored to the user defaults.
 */
#include "streams/capture/CaptureEngineController.h"

#include "streams/capture/CaptureTypes.h"
#include "streams/capture/RecordingManager.h"
#include "streams/capture/StreamManager.h"

#include "meeting/session/MeetingUIManager.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"

#include "core/Logging.h"
#include "core/settings/StoredValues.h"
#include "core/MainThread.h"
#include "core/UserDefaults.h"

#include <QJsonValue>

namespace mivo {

namespace {

MivoSDKMeetingService* sdkMeetingService() { return MivoSDK::sharedSDK().getMeetingService(); }

// Without a meeting service or an action controller this yields null, so callers must test the
// result.
MivoSDKUserInfoPtr localUser()
{
    auto* ms = sdkMeetingService();
    auto* ac = ms ? ms->getMeetingActionController() : nullptr;
    return ac ? ac->getMyself() : nullptr;
}

QLatin1String tf(bool v) { return QLatin1String(trueFalse(v)); }

} // namespace

bool storedAlwaysRequestStreamPermission()
{
    auto& defaults = UserDefaults::shared();
    const QString key = QString::fromLatin1(kAlwaysRequestStreamPermissionFromHostKey);
    // Presence decides, not the value: a newer key stored as false wins over an older key stored
    // as true.
    return defaults.contains(key) ? defaults.boolForKey(key)
                                  : defaults.boolForKey(QString::fromLatin1(kAlwaysRequestStreamPermissionLegacyKey));
}

CaptureEngineController::CaptureEngineController()
{
    // The observer has to be in place before the stored value is set below; in the other order a
    // value found only under the older key would not be copied.
    permissionDefaultWriter_ = alwaysRequestStreamPermissionFromHost.observe([](const bool& now, const bool&) {
        UserDefaults::shared().setBool(QString::fromLatin1(kAlwaysRequestStreamPermissionFromHostKey), now);
    });
    // Through the setter: a true value of the older key is written under the newer one.
    alwaysRequestStreamPermissionFromHost.set(storedAlwaysRequestStreamPermission());
}

bool CaptureEngineController::captureRequested() const
{
    // REQUESTING_PERMISSION counts as requested too, so this is already true while the host's
    // answer is awaited.
    return MOSCStreamManager::shared().state() != MISOStreamManagerState::OFF;
}

void CaptureEngineController::setCaptureRequested(bool requested)
{
    logMessage(4, QStringLiteral("[CaptureEngine] captureRequested set to ") + tf(requested));
    if (!requested) {
        // A retry still waiting on its timer would set the engine to RUNNING again after the
        // operator switched it off.
        MOSCRecordingManager::shared().cancelTooFrequentStartRetry();
        MOSCStreamManager::shared().setState(MISOStreamManagerState::OFF);
        return;
    }
    // A refusal leaves the engine state as it is; the check has already logged the reason and
    // raised the notice.
    if (refuseCaptureStartIfCloudRecordingConflict())
        return;
    MOSCStreamManager::shared().setState(MISOStreamManagerState::RUNNING);
}

bool CaptureEngineController::shouldRequestPermissionWithoutPrompt() const
{
    // One of the three is enough. Auto-start counts because it lets a failed start ask for
    // permission with nobody at the prompt.
    return alwaysRequestStreamPermissionFromHost.get() || autoStartOnMeetingJoin.get() || MOSCMeetingUIManager::shared().isHost.get();
}

bool CaptureEngineController::isLocalUserHostOrCohost()
{
    // Either source is enough: the SDK's user record is consulted only when the observed flag says
    // no, and a missing record means no.
    if (MOSCMeetingUIManager::shared().isHostOrCohost.get())
        return true;
    auto me = localUser();
    return me && (me->isHost() || me->getUserRole() == UserRole_CoHost);
}

void CaptureEngineController::onMeetingJoin()
{
    auto& ui = MOSCMeetingUIManager::shared();
    logMessage(4, QStringLiteral("[CaptureEngine] onMeetingJoin autoStart=%1 alwaysRequest=%2 isHost=%3 state=%4")
                      .arg(tf(autoStartOnMeetingJoin.get()), tf(alwaysRequestStreamPermissionFromHost.get()), tf(ui.isHost.get()),
                           QString::number(int(MOSCStreamManager::shared().state()))));
    auto me = sdkMeetingService() ? localUser() : nullptr;
    // Returning is enough to defer, since later status updates come through here again. A missing
    // user record is treated like the waiting room.
    if (!me || me->isInWaitingRoom()) {
        logMessage(4, QStringLiteral("[CaptureEngine] onMeetingJoin: deferring action because the user is in a waiting room"));
        return;
    }
    if (!autoStartOnMeetingJoin.get())
        return;
    // Checked before the timer is started, so a refused start leaves nothing pending.
    if (refuseCaptureStartIfCloudRecordingConflict()) {
        logMessage(4, QStringLiteral("[CaptureEngine] onMeetingJoin: auto-start refused (cloud recording conflict)"));
        return;
    }
    logMessage(4, QStringLiteral("[CaptureEngine] onMeetingJoin: auto-starting capture engine"));
    autoStartTimer_.start(0ms, false, [this] {
        // Both conditions are read again when the timer fires, because the preference may have
        // been switched off or the meeting left in the meantime.
        if (autoStartOnMeetingJoin.get() && MOSCMeetingUIManager::shared().inMeeting.get())
            MOSCStreamManager::shared().setState(MISOStreamManagerState::RUNNING);
    });
}

void CaptureEngineController::requestPermission()
{
    logMessage(4, QStringLiteral("[CaptureEngine] requestPermission"));
    // The prompt goes down before the request. If the engine is in REQUESTING_PERMISSION already,
    // handleStreamStateChange ignores a repeat of that state, so the prompt does not come back up.
    isPresentingPermissionPrompt.set(false);
    MOSCRecordingManager::shared().requestStreamPermission();
}

void CaptureEngineController::presentRestrictedRecordingPrompt()
{
    isPresentingPermissionPrompt.set(false);
    isPresentingRestrictedRecordingPrompt.set(true);
}

void CaptureEngineController::presentCloudRecordingConflictPrompt()
{
    // The instance is held by the task, so a replaced controller is not touched after it is gone.
    auto self = sharedPtr();
    runOnMainThreadOrNow([self] {
        self->isPresentingPermissionPrompt.set(false);
        self->isPresentingCloudRecordingConflictPrompt.set(true);
    });
}

bool CaptureEngineController::refuseCaptureStartIfCloudRecordingConflict()
{
    // Each test that fails, or whose SDK object is missing, lets the start go ahead. Live stream
    // mode is therefore not held back by a cloud recording.
    if (MOSCRecordingManager::shared().model().captureMode() != MISOCaptureMode::record)
        return false;
    if (!isLocalUserHostOrCohost())
        return false;
    auto* ms = sdkMeetingService();
    auto* rc = ms ? ms->getRecordController() : nullptr;
    if (!rc)
        return false;
    const auto status = rc->getCloudRecordingStatus();
    // Paused and connecting count as in progress. A co-host in Record mode is refused at Pause,
    // for example, but may start at Stop or Fail.
    if (status != MivoSDKRecordingStatus_Start && status != MivoSDKRecordingStatus_Pause &&
        status != MivoSDKRecordingStatus_Connecting)
        return false;
    logMessage(4, QStringLiteral("[CaptureEngine] refusing start \u2014 Record mode, host/co-host, cloudRecording=") +
                      cloudRecordingStatusName(int(status)));
    logMessage(1, QStringLiteral("[CaptureEngine] Enabling Capture in Recording Mode while a Cloud Recording is "
                                 "in-progress is not supported if you are a host or co-host."));
    presentCloudRecordingConflictPrompt();
    return true;
}

QString CaptureEngineController::cloudRecordingStatusName(int status)
{
    switch (status) {
    case 0: return QStringLiteral("None");
    case 1: return QStringLiteral("Start");
    case 2: return QStringLiteral("Stop");
    case 3: return QStringLiteral("DiskFull");
    case 4: return QStringLiteral("Pause");
    case 5: return QStringLiteral("Connecting");
    case 6: return QStringLiteral("Fail");
    default: return QStringLiteral("Unknown");
    }
}

void CaptureEngineController::handleStreamStateChange(MISOStreamManagerState oldState, MISOStreamManagerState newState)
{
    // Any other state means there is nothing left to ask, so the prompt is lowered whether the
    // engine started or went off.
    if (newState != MISOStreamManagerState::REQUESTING_PERMISSION) {
        isPresentingPermissionPrompt.set(false);
        return;
    }
    // A repeated report of the same state must not raise a prompt that was already answered.
    if (oldState == MISOStreamManagerState::REQUESTING_PERMISSION)
        return;
    const bool skip = shouldRequestPermissionWithoutPrompt();
    logMessage(4, QStringLiteral("[CaptureEngine] wouldPresentPrompt=%1 alwaysRequest=%2 autoStart=%3 isHost=%4")
                      .arg(tf(!skip), tf(alwaysRequestStreamPermissionFromHost.get()), tf(autoStartOnMeetingJoin.get()),
                           tf(MOSCMeetingUIManager::shared().isHost.get())));
    // A host with both preferences off gives skip = true and sees no prompt; an attendee with both
    // off gives skip = false and sees it.
    isPresentingPermissionPrompt.set(!skip);
}

void CaptureEngineController::followEngineState(StreamManagerModel& model)
{
    // The observable passes the new value first while the handler takes the old one first, hence
    // the swapped arguments.
    engineStateWatch_ = model.state.observe([this](const MISOStreamManagerState& now, const MISOStreamManagerState& before) {
        handleStreamStateChange(before, now);
    });
}

QJsonObject CaptureEngineController::encode() const
{
    // Only the newer key names are written, so a saved document no longer needs the fallback in
    // loadSettings.
    return QJsonObject{{QStringLiteral("autoStartOnMeetingJoin"), autoStartOnMeetingJoin.get()},
                       {QStringLiteral("alwaysRequestStreamPermissionFromHost"), alwaysRequestStreamPermissionFromHost.get()}};
}

void CaptureEngineController::loadSettings(const QJsonObject& store)
{
    const StoredValues r(QStringLiteral("captureEngineStore"), store);
    autoStartOnMeetingJoin.set(r.flag("autoStartOnMeetingJoin", false));
    // An older document names the second flag without "FromHost"; it counts
    // where the newer key holds no flag.
    const char* always = r.value("alwaysRequestStreamPermissionFromHost").isBool() || !r.has("alwaysRequestStreamPermission")
                             ? "alwaysRequestStreamPermissionFromHost"
                             : "alwaysRequestStreamPermission";
    // The fallback is reported only when the newer key is present but holds no flag, such as a
    // string. A document that simply lacks the newer key uses the older one without a report.
    if (r.has("alwaysRequestStreamPermissionFromHost") && !r.value("alwaysRequestStreamPermissionFromHost").isBool() &&
        r.has("alwaysRequestStreamPermission"))
        r.refuse("alwaysRequestStreamPermissionFromHost", QStringLiteral("the older \"alwaysRequestStreamPermission\" is used"));
    // This replaces the value the constructor took from the user defaults, and the observer writes
    // a change back there. With neither key in the document the preference becomes false.
    alwaysRequestStreamPermissionFromHost.set(r.flag(always, false));
}

} // namespace mivo
