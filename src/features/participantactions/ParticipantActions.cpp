/*
 * Sends a microphone or camera switch for one participant to the meeting, after checking that the
 * 64-bit id fits the SDK's user id type. The caller learns whether the command was handed over,
 * not whether the meeting carried it out.
 */
#include "features/participantactions/ParticipantActions.h"

#include "meeting/session/Neighbours.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include "core/Logging.h"

#include <limits>

namespace mivo {

bool ParticipantActions::isMeetingUserID(std::int64_t mivoID)
{
    // Both ends matter: 0 and negative ids are refused, and 4294967296 would become 0 in the cast
    // to the SDK's 32-bit id.
    return mivoID >= 1 && mivoID <= std::int64_t(std::numeric_limits<MivoSDKUserID>::max());
}

ParticipantActionResult ParticipantActions::performMeetingAction(ActionMeetingCmd cmd, std::int64_t mivoID,
                                                                 bool isMyself)
{
    const bool videoAction = cmd == ActionMeetingCmd_MuteVideo || cmd == ActionMeetingCmd_UnMuteVideo;
    if (isMyself && videoAction)
        meetingNeighbours().cancelPendingCameraRestore();
    if (!isMeetingUserID(mivoID)) {
        logMessage(2, QStringLiteral("[ParticipantControls] Action %1 not sent: %2 is no meeting user id")
                          .arg(QString::number(int(cmd)), QString::number(mivoID)));
        return ParticipantActionResult::invalidUser;
    }
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    auto* actions = service ? service->getMeetingActionController() : nullptr;
    if (!actions)
        return ParticipantActionResult::noMeeting;
    actions->actionMeetingWithCmd(cmd, MivoSDKUserID(mivoID), false);
    return ParticipantActionResult::sent;
}

} // namespace mivo
