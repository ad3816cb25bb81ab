#pragma once
// The waiting-room part of the simulated meeting: the waiting room that the
// host (or co-host) controls. The local user's own wait before entering is
// the session's.

#include "mivosdk/sim/SimCore.h"

namespace mivosdk::sim {

class SimWaitingRoom final : public SimPart {
public:
    using SimPart::SimPart;

    MivoSDKError enableWaitingRoomOnEntry(bool enable);
    bool onEntry() const { return onEntry_; }
    std::optional<MivoSDKUserIDList> getWaitRoomUserList();
    MivoSDKUserInfoPtr getWaitingRoomUserInfo(MivoSDKUserID userID);
    MivoSDKError admitToMeeting(MivoSDKUserID userID);
    MivoSDKError admitAllToMeeting();
    MivoSDKError putIntoWaitingRoom(MivoSDKUserID userID);

    // The local user entered: the delegate hears of everyone waiting.
    void announce();

private:
    bool onEntry_ = false;
};

} // namespace mivosdk::sim
