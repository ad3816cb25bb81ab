/*
 * Turns raw meeting status numbers and SDK user updates into the observable fields that the
 * interface reads, and sends the operator's microphone and video actions to the SDK. A status
 * update sets the flags, the status line and the local participant, then recomputes the roles.
 * Audio and video updates are applied only when they concern that participant. The two toggles
 * choose their command from the state last read into that participant, so they depend on those
 * refreshes. SDK services and the local user are looked up afresh at each use and may be null.
 */
#include "MeetingUIManager.h"

#include "MeetingLinks.h"
#include "Neighbours.h"

#include "participants/Participant.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKNewBreakoutRoomController.h"
#include "mivosdk/MivoSDKUserInfo.h"

#include <algorithm>

namespace mivo {

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

// Statuses 2 and 10 fall to the default, so waiting for the host or in the waiting room does not
// count as being in the meeting.
bool isInMeetingStatus(int status)
{
    switch (status) {
    case 1: case 3: case 5: case 8: case 12: case 13: case 14: case 15:
        return true;
    default:
        return false;
    }
}

// Null while the SDK offers no meeting service, so callers must check the result.
MivoSDKMeetingActionController* uiActionController()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getMeetingActionController() : nullptr;
}

MivoSDKUserInfoPtr sdkMyself()
{
    auto* ac = uiActionController();
    return ac ? ac->getMyself() : nullptr;
}

} // namespace

QString MOSCMeetingUIManager::localAvatarPath() const
{
    const MivoSDKUserInfoPtr own = sdkMyself();
    return own ? own->getAvatarPath().value_or(QString()) : QString();
}

void MOSCMeetingUIManager::updateMeetingStatus(int status)
{
    MISODiag("MTG", "updateMeetingStatus status=%d", status);

    bool nowInMeeting = isInMeetingStatus(status);
    if (status == 3)
        meetingNeighbours().diagLogCameraSelection(QStringLiteral("InMeeting"));
    inMeeting = nowInMeeting;
    waitingToEnter = status == 2 || status == 10;

    // Only 14 sets this flag and only 15 clears it; other statuses leave it as it was.
    if (status == 14)
        inBreakoutRoom = true;
    else if (status == 15)
        inBreakoutRoom = false;

    printLine(qUtf8Printable(QStringLiteral("IN MEETING NOW ") + QLatin1String(boolText(nowInMeeting))));

    // The auto-start hook is asked only while in a meeting, and its answer goes no further than
    // the log line below.
    const bool autoStart = nowInMeeting && meetingNeighbours().captureAutoStartOnMeetingJoin();
    logMessage(4, QStringLiteral("[CaptureEngine] updateMeetingStatus status=%1 inMeeting=%2 isHost=%3 "
                                 "isHostOrCohost=%4 willCallOnMeetingJoin=%5 willAutoStart=%6")
                      .arg(QString::number(status), QLatin1String(boolText(nowInMeeting)),
                           QLatin1String(boolText(isHost.get())), QLatin1String(boolText(isHostOrCohost.get())),
                           QLatin1String(boolText(nowInMeeting)), QLatin1String(boolText(autoStart))));

    // Runs on each in-meeting update, not just the first: status 3 followed by 14 calls the hook
    // twice, so an installed hook must tolerate repeats.
    if (nowInMeeting)
        meetingNeighbours().captureOnMeetingJoin();

    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    std::optional<QString> number;
    if (ms)
        number = ms->getMeetingProperty(MeetingPropertyCmd_MeetingNumber);
    // Must be set before the switch below, which builds the status line from it.
    meetingId = number ? MeetingNumberFormatter{}.format(*number) : QStringLiteral("-");

    switch (status) {
    case 1: case 3: case 8: case 12: case 13: case 14: case 15:
        meetingStatusText = QStringLiteral("Connected to: ") + meetingId.get();
        break;
    case 2:
        meetingStatusText = QStringLiteral("Waiting for Host");
        break;
    case 10:
        meetingStatusText = QStringLiteral("In Waiting Room");
        break;
    default:
        meetingStatusText = QStringLiteral("Not in Meeting");
        break;
    }

    if (nowInMeeting) {
        // If the SDK gives no local user, me keeps its earlier value and the microphone mirror is
        // not resynced.
        if (auto own = sdkMyself()) {
            auto participant = MOSCParticipant::make(own->getUserID());
            me = participant;
            participant->updateUser();
            meetingNeighbours().resyncMeetingMicMuteFromSDK();
        }
    } else {
        me = nullptr;
        // Clears the mirror so that a mute from one meeting is not carried over into the next.
        meetingNeighbours().setMeetingMicMuted(false);
    }

    // Runs after both branches, so leaving a meeting also refreshes the roles. The log line near
    // the top shows the roles from before this call, the one below those after it.
    updateHostOrCohost();

    logMessage(4, QStringLiteral("[CaptureEngine] updateMeetingStatus after updateHostOrCohost isHost=%1 isHostOrCohost=%2")
                      .arg(QLatin1String(boolText(isHost.get())), QLatin1String(boolText(isHostOrCohost.get()))));
}

// The roles are gathered in locals that start as false and are assigned once at the end, so a
// missing service or local user clears all three. The SDK's own status decides here, not the
// number given to updateMeetingStatus.
void MOSCMeetingUIManager::updateHostOrCohost()
{
    bool host = false;
    bool hostOrCohost = false;
    bool moderator = false;
    if (auto* ms = MivoSDK::sharedSDK().getMeetingService(); ms && ms->getMeetingStatus() == MivoSDKMeetingStatus_InMeeting) {
        auto* ac = ms->getMeetingActionController();
        if (auto own = ac ? ac->getMyself() : nullptr) {
            host = own->isHost();
            // A host counts here too, so isHost never holds without isHostOrCohost.
            hostOrCohost = own->getUserRole() == UserRole_CoHost || own->isHost();
            auto* bo = ms->getNewBreakoutRoomController();
            moderator = bo && bo->isInBOMeeting() && own->getUserRole() == UserRole_BreakoutRoom_Moderator;
        }
    }
    isHost = host;
    isHostOrCohost = hostOrCohost;
    isBreakoutRoomModerator = moderator;
}

void MOSCMeetingUIManager::updateAudioStatus(const std::vector<MivoSDKUserAudioStatus>& list)
{
    const MOSCParticipantPtr mine = me.get();
    if (!mine)
        return;
    const auto it = std::find_if(list.begin(), list.end(), [&](const MivoSDKUserAudioStatus& s) {
        return std::int64_t(s.getUserID()) == mine->mivoID.get();
    });
    if (it == list.end())
        return;
    // The list entry only signals a change; its own value is not used. The refresh must come first
    // because the mirror is then taken from audioIsOn.
    mine->updateUser();
    meetingNeighbours().setMeetingMicMuted(!mine->audioIsOn.get());
}

void MOSCMeetingUIManager::updateVideoStatus(std::uint32_t userID)
{
    const MOSCParticipantPtr mine = me.get();
    if (mine && mine->mivoID.get() == std::int64_t(userID))
        mine->updateUser();
}

void MOSCMeetingUIManager::presentMeetingFailure(const QString& title, const MeetingFailure& error,
                                                 JoinFailureSource source)
{
    const QString text = MeetingFailureCopy::message(error, source);
    logMessage(3, QStringLiteral("[Meeting] ") + title + QStringLiteral(": ") + text);
    runOnMainThread([title, text] {
        auto& ui = MOSCMeetingUIManager::shared();
        ui.meetingErrorTitle = title;
        ui.meetingErrorMessage = text;
        // Raised last, so that the title and message are already in place when the alert is asked
        // for.
        ui.showMeetingError = true;
    });
}

void MOSCMeetingUIManager::muteUnmute()
{
    const MOSCParticipantPtr mine = me.get();
    // Without a local participant the microphone counts as off, so the command is to unmute;
    // sendMeetingAction drops it if the SDK has no local user either.
    const bool micOn = mine && mine->audioIsOn.get();
    MISODiag("UI", "OPERATOR requested mic %s", micOn ? "OFF" : "ON");
    sendMeetingAction(micOn ? ActionMeetingCmd_MuteAudio : ActionMeetingCmd_UnMuteAudio);
}

void MOSCMeetingUIManager::showHideVideo()
{
    const MOSCParticipantPtr mine = me.get();
    const bool videoOn = mine && mine->videoIsOn.get();
    MISODiag("UI", "OPERATOR requested video %s", videoOn ? "OFF" : "ON");
    sendMeetingAction(videoOn ? ActionMeetingCmd_MuteVideo : ActionMeetingCmd_UnMuteVideo);
}

void MOSCMeetingUIManager::sendMeetingAction(int action)
{
    // Comes before the check for a local user, so an armed restore is cancelled even when no
    // command is sent.
    if (action == ActionMeetingCmd_MuteVideo || action == ActionMeetingCmd_UnMuteVideo)
        meetingNeighbours().cancelPendingCameraRestore();
    auto* ac = uiActionController();
    auto own = ac ? ac->getMyself() : nullptr;
    if (!own)
        return;
    const MivoSDKError err = ac->actionMeetingWithCmd(ActionMeetingCmd(action), own->getUserID(), false);
    MISODiag("UI", "actionMeeting cmd=%d err=%u", action, unsigned(err));
}

// A missing service, controller or attendee object gives false.
bool MOSCMeetingUIManager::canReturnMainSession() const
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    auto* bo = ms ? ms->getNewBreakoutRoomController() : nullptr;
    auto* attendee = bo ? bo->getBOMeetingAttendee() : nullptr;
    return attendee && attendee->isCanReturnMainSession();
}

} // namespace mivo
