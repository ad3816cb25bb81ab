/*
 * Moves users between the waiting room and the meeting by flipping inWaitingRoom on their roster
 * entry; the roster holds both groups. A moving call checks rights through core_.enter(), changes
 * the user, sends one callback to the waiting-room delegate and one to the action delegate, and
 * tells the layouts that the video order changed.
 */
#include "mivosdk/sim/SimWaitingRoom.h"

#include "mivosdk/sim/SimLayouts.h"
#include "mivosdk/sim/SimRoster.h"

namespace mivosdk::sim {

using Right = SimCore::Right;

MivoSDKError SimWaitingRoom::enableWaitingRoomOnEntry(bool enable)
{
    if (auto err = core_.enter("enableWaitingRoomOnEntry", Right::HostOrCoHost))
        return *err;
    onEntry_ = enable;
    core_.toWaitingRoom([enable](MivoSDKWaitingRoomControllerDelegate& d) { d.onWaitingRoomActiveChange(enable); });
    return MivoSDKError_Success;
}

// nullopt means there is no local user; an empty list means nobody is waiting.
std::optional<MivoSDKUserIDList> SimWaitingRoom::getWaitRoomUserList()
{
    if (!core_.me)
        return std::nullopt;
    MivoSDKUserIDList ids;
    for (const auto& u : roster().waitingUsers())
        ids.push_back(u->userID);
    return ids;
}

MivoSDKUserInfoPtr SimWaitingRoom::getWaitingRoomUserInfo(MivoSDKUserID userID)
{
    if (!core_.me)
        return nullptr;
    auto u = roster().user(userID);
    return u && u->inWaitingRoom ? u : nullptr;
}

MivoSDKError SimWaitingRoom::admitToMeeting(MivoSDKUserID userID)
{
    if (auto err = core_.enter("admitToMeeting", Right::HostOrCoHost))
        return *err;
    auto u = roster().user(userID);
    if (!u || !u->inWaitingRoom)
        return MivoSDKError_InvalidParameter;
    // Cleared before the callbacks are sent, so a delegate that queries the user finds them
    // already out of the waiting room.
    u->inWaitingRoom = false;
    roster().moveToEnd(u);
    core_.toWaitingRoom([userID](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserLeftWaitingRoom(userID); });
    std::vector<MivoSDKUserInfoPtr> joined{u};
    core_.toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
    layouts().videoOrderChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimWaitingRoom::admitAllToMeeting()
{
    if (auto err = core_.enter("admitAllToMeeting", Right::HostOrCoHost))
        return *err;
    for (const auto& u : roster().waitingUsers()) {
        u->inWaitingRoom = false;
        const auto id = u->userID;
        core_.toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserLeftWaitingRoom(id); });
        std::vector<MivoSDKUserInfoPtr> joined{u};
        core_.toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
    }
    // Told once for the whole group, and also when nobody was waiting.
    layouts().videoOrderChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimWaitingRoom::putIntoWaitingRoom(MivoSDKUserID userID)
{
    if (auto err = core_.enter("putIntoWaitingRoom", Right::HostOrCoHost))
        return *err;
    auto u = roster().resolve(userID);
    if (!u || u == core_.me)
        return MivoSDKError_InvalidParameter;
    if (u->role == UserRole_Host)
        return MivoSDKError_NoPermission;
    // Remembered before it is cleared, because talkingChanged() is called only if this move
    // silenced someone.
    const bool wasTalking = u->talking;
    u->talking = false;
    u->inWaitingRoom = true;
    layouts().removeFromLayouts(userID);
    // Departure is reported before arrival, as in admitToMeeting().
    core_.toActions([userID](MivoSDKMeetingActionControllerDelegate& d) { d.onUserLeft({userID}); });
    core_.toWaitingRoom([userID](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserJoinWaitingRoom(userID); });
    if (wasTalking)
        roster().talkingChanged();
    layouts().videoOrderChanged();
    roster().clearActiveSpeakerIf(userID);
    return MivoSDKError_Success;
}

// Sends the waiting-room join callback for users already waiting and changes no state, so calling
// it twice reports them twice.
void SimWaitingRoom::announce()
{
    for (const auto& u : roster().waitingUsers()) {
        const auto id = u->userID;
        core_.toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserJoinWaitingRoom(id); });
    }
}

} // namespace mivosdk::sim
