/*
 * Registers one installer per SDK delegate row with AuthService and gives the meeting session two
 * hooks that return a manager on request. The lambdas capture nothing, so the controller and the
 * shared manager are looked up when a lambda runs, not at registration. An installer whose
 * controller comes back null does nothing, and the other rows are unaffected.
 */
#include "FeatureStartup.h"

#include "features/interpretation/InterpretationManager.h"
#include "features/share/ShareManager.h"
#include "features/waitingroom/WaitingRoomManager.h"
#include "features/meetingcontrol/MeetingStatusMgr.h"
#include "features/polls/PollManager.h"
#include "features/reactions/ReactionManager.h"
#include "features/qa/QAManager.h"
#include "features/signlanguage/SignLanguageManager.h"
#include "meeting/auth/AuthService.h"
#include "meeting/session/Neighbours.h"

#include "mivosdk/MivoSDKCloseCaptionController.h"
#include "mivosdk/MivoSDKMeetingPollingController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKQAController.h"
#include "mivosdk/MivoSDKReactionController.h"
#include "mivosdk/MivoSDKSignInterpretationController.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"

namespace mivo {

void installFeatureDelegates()
{
    auto& auth = AuthService::shared();
    // The same manager is returned by the webinar hook below, so one object receives both the
    // caption and the webinar callbacks.
    auth.setDelegateInstaller(SDKDelegateRow::CloseCaption, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getCloseCaptionController())
            c->setDelegate(&MOSCMeetingStatusMgr::sharedManager());
    });
    auth.setDelegateInstaller(SDKDelegateRow::Reaction, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getReactionController())
            c->setDelegate(&MOSCReactionManager::sharedManager());
    });
    // The meeting session makes the meeting-control manager the webinar delegate at every meeting start.
    MeetingNeighbours n;
    n.meetingStatusMgr = []() -> MivoSDKWebinarControllerDelegate* { return &MOSCMeetingStatusMgr::sharedManager(); };
    // Only meetingStatusMgr is filled in this struct, and the call at the end passes another with
    // only shareManager. Both hooks stay in force only as long as setMeetingNeighbours does not
    // let an empty hook clear one set earlier.
    setMeetingNeighbours(n);
    auth.setDelegateInstaller(SDKDelegateRow::QA, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getQAController())
            c->setDelegate(&MOSCQAManager::shared());
    });
    auth.setDelegateInstaller(SDKDelegateRow::Polling, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getMeetingPollingController())
            c->setDelegate(&MOSCPollManager::shared());
    });
    auth.setDelegateInstaller(SDKDelegateRow::SignInterpretation, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getSignInterpretationController())
            c->setDelegate(&MOSCSignLanguageManager::shared());
    });
    auth.setDelegateInstaller(SDKDelegateRow::WaitingRoom, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getWaitingRoomController())
            c->setDelegate(&MOSCWaitingRoomManager::shared());
    });
    // The meeting session installs the share manager on the share controller at every meeting start.
    MeetingNeighbours hooks;
    // Returned as the SDK's delegate interface, so the session needs no knowledge of the share
    // manager's class.
    hooks.shareManager = []() -> MivoSDKASControllerDelegate* { return &MOSCShareManager::shared(); };
    setMeetingNeighbours(hooks);
}

} // namespace mivo
