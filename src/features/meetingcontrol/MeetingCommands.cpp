// A participant's video, audio, hand, name and role, ejecting, the meeting
// window, incoming media and the meeting-wide commands.

#include "features/meetingcontrol/MeetingStatusMgr.h"

#include "features/meetingcontrol/MeetingControlSdk.h"

#include "core/Logging.h"
#include "meeting/session/Neighbours.h"

#include "mivosdk/MivoSDKCloseCaptionController.h"
#include "mivosdk/MivoSDKMeetingUIController.h"
#include "mivosdk/MivoSDKSettingService.h"
#include "mivosdk/MivoSDKUserInfo.h"
#include "mivosdk/MivoSDKWebinarController.h"

namespace mivo {

using namespace meetingcontrol;

namespace {

// Ids in texts read as signed decimals (all bits set reads -1).
QString num(std::uint32_t id) { return QString::number(std::int32_t(id)); }

// Shared path of the handlers that come down to one action command. Meeting-wide commands pass 0
// as id; it does not go through resolveTarget, so it is not turned into the local user. Both
// values are captured by copy because the call runs from the queue, after the handler has
// returned.
void queueCmd(ActionMeetingCmd cmd, std::uint32_t id, const QString& success, const QString& failure)
{
    queueAction([cmd, id](MivoSDKMeetingActionController& c) { return c.actionMeetingWithCmd(cmd, id, false); }, success, failure);
}

// Null outside a meeting or when the meeting has no webinar controller. Like the other lookups
// here it is a plain function without arguments, so that queueOn can take its address and repeat
// the lookup when the queued call runs.
MivoSDKWebinarController* webinar()
{
    auto* ms = features::meetingService();
    return ms ? ms->getWebinarController() : nullptr;
}

MivoSDKMeetingUIController* meetingUI()
{
    auto* ms = features::meetingService();
    return ms ? ms->getMeetingUIController() : nullptr;
}

// Comes from the setting service, so this lookup does not ask whether there is a meeting. Used
// through queueOn, a null result still reads as MivoSDKError_NotInMeeting, the one error given for
// a controller that was not found.
MivoSDKVideoSetting* videoSetting()
{
    auto* s = MivoSDK::sharedSDK().getSettingService();
    return s ? s->getVideoSetting() : nullptr;
}

MivoSDKCloseCaptionController* closeCaption()
{
    auto* ms = features::meetingService();
    return ms ? ms->getCloseCaptionController() : nullptr;
}

// Runs the call at once, outside the command queue, and drops whatever it returns. The line is
// logged before the lookup, so it records the request even when there is no window controller and
// nothing happens.
void directUI(const QString& line, const std::function<void(MivoSDKMeetingUIController&)>& call)
{
    logMessage(3, line);
    if (auto* ui = meetingUI())
        call(*ui);
}

// `audio` picks the stream, and `stop` is true to stop it and false to start it again. The call is
// made directly, so its error is at hand here: `failure` must hold a %1 for the number, giving
// "Error 3 stopping incoming video" for error 3. Without an action controller nothing follows the
// first log line.
void incoming(const QString& line, bool audio, bool stop, const char* failure)
{
    logMessage(3, line);
    auto* c = actions();
    if (!c)
        return;
    const auto error = audio ? c->stopIncomingAudio(stop) : c->stopIncomingVideo(stop);
    if (error != MivoSDKError_Success)
        logMessage(1, QString::fromLatin1(failure).arg(int(error)));
}

// Looks the user up at the time of the command. The result can be null, at least when there is no
// action controller; the video and hand toggles take null as "off" and so choose the switching-on
// handler.
MivoSDKUserInfoPtr userByID(std::uint32_t id)
{
    auto* c = actions();
    return c ? c->getUserByUserID(id) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- video and audio

void MOSCMeetingStatusMgr::onOSCVideoOn(std::uint32_t userId) { videoAction(userId, true); }
void MOSCMeetingStatusMgr::onOSCVideoOff(std::uint32_t userId) { videoAction(userId, false); }

// Shared by both video commands. The target is fixed when the command arrives; only the SDK call
// waits in the queue. The own camera is recognised as 0 or by its id, compared in 64 bits: an id
// with all bits set is 4294967295 there and cannot equal the -1 that getMyUserID() returns for "no
// local user", which it would in 32 bits.
void MOSCMeetingStatusMgr::videoAction(std::uint32_t userId, bool on)
{
    const auto id = resolveTarget(userId, on ? QStringLiteral("videoOn") : QStringLiteral("videoOff"));
    if (!id)
        return;
    // The operator's own camera: an automatic restore armed earlier must not undo this.
    if (userId == 0 || std::int64_t(userId) == getMyUserID())
        meetingNeighbours().cancelPendingCameraRestore();
    // The calls take *id because userId may still be 0 here.
    if (on)
        queueCmd(ActionMeetingCmd_UnMuteVideo, *id, QStringLiteral("Turned video on"), QStringLiteral("Failed to turn on video with error"));
    else
        queueCmd(ActionMeetingCmd_MuteVideo, *id, QStringLiteral("Turned off video"), QStringLiteral("Failed to turn off video with error"));
}

// Resolves 0 once and hands the nonzero id on. The on and off handlers resolve again, but a
// nonzero id passes through unchanged, and videoAction still notices the own camera by comparing
// ids.
void MOSCMeetingStatusMgr::onOSCToggleVideo(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("toggleVideo"));
    if (!id)
        return;
    // The state is read now, not when the queued command runs, so it does not reflect video
    // commands still waiting in the queue.
    const auto u = userByID(*id);
    if (u && u->isVideoOn())
        onOSCVideoOff(*id);
    else
        onOSCVideoOn(*id);
}

void MOSCMeetingStatusMgr::onOSCMute(std::uint32_t userId)
{
    // resolveTarget logs the reason itself when there is no local user, so an empty result needs
    // no message here.
    if (const auto id = resolveTarget(userId, QStringLiteral("mute")))
        queueCmd(ActionMeetingCmd_MuteAudio, *id, QStringLiteral("Muted audio"), QStringLiteral("Failed to mute audio with error"));
}

void MOSCMeetingStatusMgr::onOSCUnMute(std::uint32_t userId)
{
    if (const auto id = resolveTarget(userId, QStringLiteral("unMute")))
        queueCmd(ActionMeetingCmd_UnMuteAudio, *id, QStringLiteral("Un muted audio"), QStringLiteral("Failed to unMute audio with error"));
}

void MOSCMeetingStatusMgr::onOSCToggleMute(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("toggleMute"));
    if (!id)
        return;
    const auto u = userByID(*id);
    // A user that cannot be looked up gets MivoSDKAudioStatus_None, so there is a status to
    // compare in either case.
    const auto status = u ? u->getAudioStatus() : MivoSDKAudioStatus_None;
    // Just these three values lead to muting. Every other status goes to unmuting, and so would a
    // value added to the enum until it is listed here.
    if (status == 2 || status == 4 || status == 6)
        onOSCMute(*id);
    else
        onOSCUnMute(*id);
}

// ---------------------------------------------------------------- hands and name

void MOSCMeetingStatusMgr::onOSCRaiseHand(std::uint32_t userId)
{
    // The third argument takes the local user's id from the participant model instead of the
    // action controller. Raising, lowering and toggling must agree on it, so that 0 means the same
    // user in all three.
    const auto id = resolveTarget(userId, QStringLiteral("raiseHand"), true);
    if (!id)
        return;
    // The resolved id is copied into the closure, so the queued call acts on the user chosen now.
    queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.raiseHand(true, id); },
                QStringLiteral("Raise hand for user ") + num(*id),
                QStringLiteral("Failed to to raise hand for user %1 with error").arg(num(*id)));
}

void MOSCMeetingStatusMgr::onOSCLowerHand(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("lowerHand"), true);
    if (!id)
        return;
    queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.raiseHand(false, id); },
                QStringLiteral("Lower hand for user ") + num(*id), QStringLiteral("Failed to to lower hand with error"));
}

void MOSCMeetingStatusMgr::onOSCToggleHand(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("toggleHand"), true);
    if (!id)
        return;
    const auto u = userByID(*id);
    // A user that is not found counts as having the hand down, so the toggle raises it.
    if (u && u->isRaisingHand())
        onOSCLowerHand(*id);
    else
        onOSCRaiseHand(*id);
}

// The name is checked before the target is resolved, so a request without a usable name never gets
// as far as looking for the user. Only argument 0 is read: a name split over several arguments is
// not joined.
void MOSCMeetingStatusMgr::onOSCRename(std::uint32_t userId, const QVariantList& arguments)
{
    const auto name = features::stringArgument(arguments, 0);
    if (!name) {
        logMessage(2, QStringLiteral("no string argument sent with rename command"));
        return;
    }
    // The limit is checked before anything is queued, so a name that fails it never reaches the
    // SDK.
    if (!features::withinMeetingLimit(*name, kLongestMeetingName, "name"))
        return;
    const auto id = resolveTarget(userId, QStringLiteral("rename"), true);
    if (!id)
        return;
    // The two-string form of arg() fills both places in one pass, so a name that itself contains
    // %1 or %2 stays unchanged in this text.
    queueAction([id = *id, n = *name](MivoSDKMeetingActionController& c) { return c.changeUserName(id, n); },
                QStringLiteral("renamed userID %1 to %2").arg(num(*id), *name), QStringLiteral("failed to rename user with errror:"));
}

// ---------------------------------------------------------------- roles and ejecting

void MOSCMeetingStatusMgr::onOSCMakeHost(std::uint32_t userId)
{
    // As with the other user commands, 0 has become the local user's id by the time it is queued,
    // so the log text names a real id and not 0.
    if (const auto id = resolveTarget(userId, QStringLiteral("makeHost")))
        queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.makeHost(id); },
                    QStringLiteral("Made userID %1 host").arg(num(*id)), QStringLiteral("failed to make user host with error:"));
}

void MOSCMeetingStatusMgr::onOSCMakeCoHost(std::uint32_t userId)
{
    if (const auto id = resolveTarget(userId, QStringLiteral("makeCoHost")))
        queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.assignCoHost(id); },
                    QStringLiteral("Made userID %1 co-host").arg(num(*id)), QStringLiteral("failed to make user co-host with error:"));
}

void MOSCMeetingStatusMgr::onOSCRevokeCoHost(std::uint32_t userId)
{
    if (const auto id = resolveTarget(userId, QStringLiteral("revokeCoHost")))
        queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.revokeCoHost(id); },
                    QStringLiteral("revoked host from user %1").arg(num(*id)), QStringLiteral("failed to revoke host with error"));
}

void MOSCMeetingStatusMgr::onOSCMakeAttendee(std::uint32_t userId) { webinarRole(userId, false); }
void MOSCMeetingStatusMgr::onOSCMakePanelist(std::uint32_t userId) { webinarRole(userId, true); }

// With `promote` an attendee becomes a panelist, without it a panelist becomes an attendee. Unlike
// the handlers that use queueOn, this one needs the webinar controller when the command arrives:
// outside a webinar it logs that and queues nothing.
void MOSCMeetingStatusMgr::webinarRole(std::uint32_t userId, bool promote)
{
    const auto id = resolveTarget(userId, promote ? QStringLiteral("makePanelist") : QStringLiteral("makeAttendee"));
    if (!id)
        return;
    auto* w = webinar();
    if (!w) {
        logMessage(2, QStringLiteral("Not a webinar"));
        return;
    }
    // The controller found now serves the call, as long as the meeting still has it
    // (compared, never used, once the meeting is gone).
    MOSCManager::shared().queueSDKComand(
        [w, promote, id = *id]() -> int {
            // `w` was checked for null above, so a null result here differs from it as well. One
            // comparison thus covers both an ended meeting and a replaced controller, and `w` is
            // not dereferenced in either case.
            if (webinar() != w)
                return MivoSDKError_NotInMeeting;
            return promote ? w->PromoteAttendee2Panelist(id) : w->DepromotePanelist2Attendee(id);
        },
        (promote ? QStringLiteral("made userID %1 panelist") : QStringLiteral("made userID %1 attendee")).arg(num(*id)),
        promote ? QStringLiteral("failed to promote to panelist with error ") : QStringLiteral("failed to make attendee with errror"));
}

// Whether the host role can be reclaimed is asked now, while the reclaiming itself waits in the
// queue. If the answer changes in between, that can only show in the result of the queued call.
void MOSCMeetingStatusMgr::onOSCReclaimHost()
{
    auto* c = actions();
    if (!c || !c->canReclaimHost()) {
        logMessage(2, QStringLiteral("Cannot reclaim host"));
        return;
    }
    queueAction([](MivoSDKMeetingActionController& a) { return a.reclaimHost(); }, QStringLiteral("reclaimed host"),
                QStringLiteral("Failed to reclaim host with error"));
}

void MOSCMeetingStatusMgr::onOSCEject(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("eject"));
    if (!id)
        return;
    // queueOn feeds the ordinary queue only, so this entry for the slow one does its own
    // controller lookup when it runs. The casts give both branches the closure's return type, int.
    MOSCManager::shared().queueSlowSDKComand(
        [id = *id]() -> int {
            auto* c = actions();
            return c ? int(c->expelUser(id)) : int(MivoSDKError_NotInMeeting);
        },
        QStringLiteral("expelled user %1").arg(num(*id)), QStringLiteral("Failed to eject user"), -0.5);
}

void MOSCMeetingStatusMgr::onOSCAllowToSpeak(std::uint32_t userId)
{
    // The controller type is written out because a lambda cannot be used to deduce it through the
    // std::function parameter; queueAction needs no such help, as it already passes a
    // std::function. The webinar is looked up only when the call runs, so outside a webinar the
    // queued call fails with MivoSDKError_NotInMeeting.
    if (const auto id = resolveTarget(userId, QStringLiteral("allowToSpeak")))
        queueOn<MivoSDKWebinarController>(&webinar, [id = *id](auto& w) { return w.AllowAttendeeTalk(id); },
                                          QStringLiteral("Allowed User %1 to talk ").arg(num(*id)),
                                          QStringLiteral("Failed to allow user %1 to talk").arg(num(*id)));
}

void MOSCMeetingStatusMgr::onOSCDisAllowToSpeak(std::uint32_t userId)
{
    if (const auto id = resolveTarget(userId, QStringLiteral("disallowToSpeak")))
        queueOn<MivoSDKWebinarController>(&webinar, [id = *id](auto& w) { return w.DisallowAttendeeTalk(id); },
                                          QStringLiteral("Disallowed User %1 to talk ").arg(num(*id)),
                                          QStringLiteral("Failed to disallow user %1 to talk").arg(num(*id)));
}

// ---------------------------------------------------------------- meeting window

void MOSCMeetingStatusMgr::onOSCSwitchToGallery()
{
    directUI(QStringLiteral("switching to gallery view"), [](auto& ui) { ui.switchToVideoWallView(); });
}
void MOSCMeetingStatusMgr::onOSCSwitchToSpeaker()
{
    directUI(QStringLiteral("switching to active speaker view"), [](auto& ui) { ui.switchToActiveSpeakerView(); });
}
void MOSCMeetingStatusMgr::onOSCShowNonVideoParticipants()
{
    logMessage(3, QStringLiteral("showing non video participants"));
    // The flag means "hide", so false shows the participants without video. This goes through the
    // queue, where the call's error picks the success or failure text; the line logged above only
    // records the request.
    queueOn<MivoSDKMeetingUIController>(&meetingUI, [](auto& ui) { return ui.hideOrShowNoVideoUserOnVideoWall(false); }, QStringLiteral("Showed non video participants"),
            QStringLiteral("Failed to show non video participants"));
}
void MOSCMeetingStatusMgr::onOSCHideNonVideoParticipants()
{
    logMessage(3, QStringLiteral("hiding non video participants"));
    queueOn<MivoSDKMeetingUIController>(&meetingUI, [](auto& ui) { return ui.hideOrShowNoVideoUserOnVideoWall(true); }, QStringLiteral("Hid non video participants"),
            QStringLiteral("Failed to hide non video participants"));
}
void MOSCMeetingStatusMgr::onOSCShowUserNames()
{
    logMessage(3, QStringLiteral("showing usernames"));
    // Here the flag means "show", the other way round from the call for non-video participants.
    queueOn<MivoSDKVideoSetting>(&videoSetting, [](auto& v) { return v.displayUserNameOnVideo(true); }, QStringLiteral("Showing usernames on video"),
                      QStringLiteral("Failed to show usernames on video"));
}
void MOSCMeetingStatusMgr::onOSCHideUserNames()
{
    logMessage(3, QStringLiteral("hiding usernames"));
    queueOn<MivoSDKVideoSetting>(&videoSetting, [](auto& v) { return v.displayUserNameOnVideo(false); }, QStringLiteral("Hiding usernames on video"),
                      QStringLiteral("Failed to hide usernames on video"));
}
void MOSCMeetingStatusMgr::onOSCNextPage()
{
    // True selects the next page, false the previous one.
    directUI(QStringLiteral("selecting next page in gallery view"), [](auto& ui) { ui.showPreOrNextPageWallView(true); });
}
void MOSCMeetingStatusMgr::onOSCPreviousPage()
{
    directUI(QStringLiteral("selecting previous page in gallery view"), [](auto& ui) { ui.showPreOrNextPageWallView(false); });
}
void MOSCMeetingStatusMgr::onOSCHideSelfView()
{
    logMessage(3, QStringLiteral("Hiding self view"));
    // The switch is for hiding, so true hides the self view and false brings it back. It is set
    // directly; without a video setting the command ends after the log line.
    if (auto* v = videoSetting())
        v->enableHideSelfView(true);
}
void MOSCMeetingStatusMgr::onOSCShowSelfView()
{
    logMessage(3, QStringLiteral("Showing self view"));
    if (auto* v = videoSetting())
        v->enableHideSelfView(false);
}
void MOSCMeetingStatusMgr::onOSCStopIncomingVideo()
{
    // The two flags are `audio` and `stop`, in this order: false, true means video, stop. Swapping
    // them would compile and start the incoming audio instead.
    incoming(QStringLiteral("Stopping all incoming video"), false, true, "Error %1 stopping incoming video");
}
void MOSCMeetingStatusMgr::onOSCStartIncomingVideo()
{
    incoming(QStringLiteral("Starting all incoming video"), false, false, "Error %1 starting incoming video");
}
void MOSCMeetingStatusMgr::onOSCStopIncomingAudio()
{
    incoming(QStringLiteral("Stopping all incoming audio"), true, true, "Error %1 stopping incoming audio");
}
void MOSCMeetingStatusMgr::onOSCStartIncomingAudio()
{
    incoming(QStringLiteral("Starting all incoming audio"), true, false, "Error %1 starting incoming audio");
}

// ---------------------------------------------------------------- meeting-wide

void MOSCMeetingStatusMgr::onOSCEnableUsersCanUnmute()
{
    queueCmd(ActionMeetingCmd_EnableUnmuteBySelf, 0, QStringLiteral("changed whether users can/can't unmute"),
             QStringLiteral("failed to change whether users can/can't unmute with error"));
    // The queued texts are the same for enabling and disabling, so this line tells the two apart
    // in the log. It is written whatever the queued call returns.
    logMessage(3, QStringLiteral("Enabled users can unMute"));
}

void MOSCMeetingStatusMgr::onOSCDisableUsersCanUnmute()
{
    queueCmd(ActionMeetingCmd_DisableUnmuteBySelf, 0, QStringLiteral("changed whether users can/can't unmute"),
             QStringLiteral("failed to change whether users can/can't unmute with error"));
    logMessage(3, QStringLiteral("Disabled users can unMute"));
}

void MOSCMeetingStatusMgr::onOSCLeaveMeeting()
{
    logMessage(3, QStringLiteral("leaving meeting"));
    // Called directly, not through the queue, and its result is not looked at. Without a meeting
    // service only the log line remains.
    if (auto* ms = features::meetingService())
        ms->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
}

void MOSCMeetingStatusMgr::onOSCEndMeeting()
{
    logMessage(3, QStringLiteral("ending meeting"));
    // Same call as for leaving, so the command constant alone decides between leaving the meeting
    // and ending it.
    if (auto* ms = features::meetingService())
        ms->leaveMeetingWithCmd(LeaveMeetingCmd_End);
}

void MOSCMeetingStatusMgr::onOSCMuteAll()
{
    logMessage(3, QStringLiteral("muting all users"));
    queueCmd(ActionMeetingCmd_MuteAll, 0, QStringLiteral("Muted all"), QStringLiteral("failed to mute all"));
}

void MOSCMeetingStatusMgr::onOSCUnMuteAll()
{
    logMessage(3, QStringLiteral("unmuting all users"));
    queueCmd(ActionMeetingCmd_UnmuteAll, 0, QStringLiteral("unmuted all"), QStringLiteral("failed to unmute all with errro"));
}

void MOSCMeetingStatusMgr::onOSCLowerAllHands()
{
    logMessage(3, QStringLiteral("lowering all hands"));
    // Lowering all hands is a controller method of its own and not an action command, hence
    // queueAction instead of queueCmd.
    queueAction([](MivoSDKMeetingActionController& c) { return c.lowerAllHands(false); }, QStringLiteral("lowered all hands"),
                QStringLiteral("failed to lower all hands"));
}

void MOSCMeetingStatusMgr::onOSCEjectAttendees()
{
    auto* w = webinar();
    // Without a webinar controller the list is nullopt, so "no webinar" and "no attendees" end in
    // the same message.
    const auto list = w ? w->getAttendeeList() : std::nullopt;
    if (!list || list->empty()) {
        logMessage(4, QStringLiteral("No Attendees to Remove"));
        return;
    }
    // Each attendee gets a queue entry with its own texts: a list of 0, 5 and 7 makes two entries,
    // for 5 and 7.
    for (const auto id : *list)
        if (id != 0) // 0 would name the local user here
            onOSCEject(id);
}

void MOSCMeetingStatusMgr::onOSCEnableTranscription()
{
    // Nothing is checked when the command arrives. The caption controller is looked up when the
    // entry runs, and a missing one makes the entry fail.
    queueOn<MivoSDKCloseCaptionController>(&closeCaption, [](auto& cc) { return cc.startLiveTranscription(); },
                                           QStringLiteral("Enabled Transcription"), QStringLiteral("Failed to enable Transcription"));
}

void MOSCMeetingStatusMgr::onOSCDisableTranscription()
{
    queueOn<MivoSDKCloseCaptionController>(&closeCaption, [](auto& cc) { return cc.stopLiveTranscription(); },
                                           QStringLiteral("Disabled Transcription"), QStringLiteral("Failed to disable Transcription"));
}

} // namespace mivo
