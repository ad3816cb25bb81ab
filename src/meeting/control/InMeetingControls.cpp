/*
 * Keeps the exit, microphone and camera buttons in step with the meeting UI manager and turns
 * their clicks into calls. Every change of the manager's flags or local participant makes the
 * model copy the current values into its own observables, which the views watch. Clicks leave
 * through the manager or the SDK and write nothing into the model here, so a button changes only
 * once the manager reports a new state. The look of each button comes from small functions that
 * depend on their arguments alone.
 */
#include "InMeetingControls.h"

#include "meeting/session/MeetingUIManager.h"

#include "participants/Participant.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKNewBreakoutRoomController.h"

namespace mivo {

ExitButtonRole exitButtonRole(bool inBreakoutRoom, bool isHost)
{
    if (inBreakoutRoom)
        return {QStringLiteral("rectangle.portrait.and.arrow.forward"), QStringLiteral("Leave Room"), true};
    // Reached only outside a breakout room: a host inside one gets "Leave Room", not "End", and
    // still finds the end choice in the popover.
    if (isHost)
        return {QStringLiteral("xmark.octagon"), QStringLiteral("End"), true};
    return {QStringLiteral("rectangle.portrait.and.arrow.forward"), QStringLiteral("Leave"), false};
}

QString exitChoiceTitle(ExitChoice choice)
{
    switch (choice) {
    case ExitChoice::endForAll: return QStringLiteral("End meeting for all");
    case ExitChoice::leaveMeeting: return QStringLiteral("Leave meeting");
    case ExitChoice::leaveBreakoutRoom: return QStringLiteral("Leave breakout room");
    }
    return {};
}

// A host in a breakout room who can return gets all three choices in enum order; an attendee in
// the main session gets just "Leave meeting".
std::vector<ExitChoice> exitChoices(bool isHost, bool inBreakoutRoom, bool canReturnMainSession)
{
    std::vector<ExitChoice> out;
    if (isHost)
        out.push_back(ExitChoice::endForAll);
    out.push_back(ExitChoice::leaveMeeting);
    if (inBreakoutRoom && canReturnMainSession)
        out.push_back(ExitChoice::leaveBreakoutRoom);
    return out;
}

QString microphoneImage(bool hasLocalUser, bool audioOn)
{
    return hasLocalUser && audioOn ? QStringLiteral("mic.outline") : QStringLiteral("mic.slash.outline");
}

QString cameraImage(bool hasLocalUser, bool videoOn)
{
    return hasLocalUser && videoOn ? QStringLiteral("camera.outline") : QStringLiteral("camera.slash.outline");
}

// ---- the model ----

InMeetingControlsModel::InMeetingControlsModel()
{
    auto& ui = MOSCMeetingUIManager::shared();
    // Takes the current values at construction, since a meeting may already be running and none of
    // the flags need change again.
    follow();
    for (Observable<bool>* flag : {&ui.inMeeting, &ui.waitingToEnter, &ui.isHost, &ui.inBreakoutRoom})
        subscriptions_.push_back(flag->observe([this](bool, bool) { follow(); }));
    followLocalUser();
    subscriptions_.push_back(ui.me.observe([this](const MOSCParticipantPtr&, const MOSCParticipantPtr&) { followLocalUser(); }));
}

InMeetingControlsModel::~InMeetingControlsModel() = default;

void InMeetingControlsModel::follow()
{
    auto& ui = MOSCMeetingUIManager::shared();
    inMeeting = ui.inMeeting.get();
    canLeave = ui.inMeeting.get() || ui.waitingToEnter.get();
    isHost = ui.isHost.get();
    inBreakoutRoom = ui.inBreakoutRoom.get();
    // Must come last: it reads the model's own copies assigned just above, and earlier it would
    // combine the old place and role.
    exitRole = exitButtonRole(inBreakoutRoom.get(), isHost.get());
}

void InMeetingControlsModel::followLocalUser()
{
    // Lets go of the previous participant first, so its microphone and camera changes can no
    // longer redraw the buttons.
    localUser_.clear();
    const MOSCParticipantPtr me = MOSCMeetingUIManager::shared().me.get();
    // The participant is held weakly, so the handlers stored below do not keep it alive; once it
    // is gone, the images fall back to the slashed ones.
    const auto images = [this, weak = std::weak_ptr<MOSCParticipant>(me)] {
        const MOSCParticipantPtr p = weak.lock();
        // The mivo:: prefix is needed: inside the class the bare name means the observable member,
        // which hides the function.
        microphoneImage = mivo::microphoneImage(bool(p), p && p->audioIsOn.get());
        cameraImage = mivo::cameraImage(bool(p), p && p->videoIsOn.get());
    };
    // Runs before the null check, so losing the local user also resets both images to the slashed
    // ones.
    images();
    if (!me)
        return;
    localUser_.push_back(me->audioIsOn.observe([images](bool, bool) { images(); }));
    localUser_.push_back(me->videoIsOn.observe([images](bool, bool) { images(); }));
}

void InMeetingControlsModel::muteUnmute() { MOSCMeetingUIManager::shared().muteUnmute(); }
void InMeetingControlsModel::showHideVideo() { MOSCMeetingUIManager::shared().showHideVideo(); }
bool InMeetingControlsModel::canReturnMainSession() const { return MOSCMeetingUIManager::shared().canReturnMainSession(); }

std::vector<ExitChoice> InMeetingControlsModel::currentExitChoices() const
{
    return exitChoices(isHost.get(), inBreakoutRoom.get(), canReturnMainSession());
}

void InMeetingControlsModel::choose(ExitChoice choice)
{
    switch (choice) {
    case ExitChoice::endForAll: InMeetingActions::endMeetingForAll(); return;
    case ExitChoice::leaveMeeting: InMeetingActions::leaveMeeting(); return;
    case ExitChoice::leaveBreakoutRoom: InMeetingActions::leaveBreakoutRoom(); return;
    }
}

// ---- the SDK calls ----

namespace InMeetingActions {

namespace {
void leaveWith(LeaveMeetingCmd cmd)
{
    if (MivoSDKMeetingService* ms = MivoSDK::sharedSDK().getMeetingService())
        ms->leaveMeetingWithCmd(cmd);
}
} // namespace

void leaveMeeting() { leaveWith(LeaveMeetingCmd_Leave); }
void endMeetingForAll() { leaveWith(LeaveMeetingCmd_End); }

void leaveBreakoutRoom()
{
    // Each lookup depends on the one before; a null at any step carries through to the final test.
    MivoSDKMeetingService* ms = MivoSDK::sharedSDK().getMeetingService();
    MivoSDKNewBreakoutRoomController* bo = ms ? ms->getNewBreakoutRoomController() : nullptr;
    if (MivoSDKBOMeetingAttendee* attendee = bo ? bo->getBOMeetingAttendee() : nullptr)
        attendee->leaveBO();
}

} // namespace InMeetingActions

} // namespace mivo
