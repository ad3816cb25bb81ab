#pragma once
// A participant's microphone and camera, switched from the output views:
// one call on the meeting's action controller, made at once. The result is
// not waited for; the views follow the participant's state as the meeting
// reports it. Main thread only.

#include "mivosdk/MivoSDKDef.h"

#include <cstdint>

namespace mivo {

enum class ParticipantActionResult {
    sent,             // handed to the meeting (whatever it answered)
    noMeeting,        // no meeting service: nothing sent
    invalidUser,      // the id is no meeting user id (outside 1..4294967295): nothing sent, logged
};

class ParticipantActions {
public:
    // `cmd` 0 stop video, 1 start video, 2 mute audio, 3 unmute audio, for
    // the user `mivoID`. A video action on the local user's own output first
    // cancels an armed camera restore (`isMyself`), so the restore does not
    // undo the operator's choice.
    static ParticipantActionResult performMeetingAction(ActionMeetingCmd cmd, std::int64_t mivoID, bool isMyself);
    // Whether `mivoID` can be passed to the meeting as a user id.
    static bool isMeetingUserID(std::int64_t mivoID);
};

} // namespace mivo
