#pragma once
// The meeting's waiting room over OSC: switch it on and off, list who waits,
// admit one user or everybody, send a participant back, and write to all
// waiting users. Keeps the waiting-room flag of the participant records in
// step with the SDK's callbacks. No state of its own: every command reads
// the SDK's waiting list afresh. Main thread only.

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"
#include "osc/OscTypes.h"

namespace mivo {

class MOSCWaitingRoomManager : public SharedInstance<MOSCWaitingRoomManager>, public MivoSDKWaitingRoomControllerDelegate {
public:
    MOSCWaitingRoomManager();
    ~MOSCWaitingRoomManager() override;

    static MOSCWaitingRoomManager& sharedManager() { return shared(); }

    // The seven commands.
    void registerMessages();
    // Installs the manager as the waiting-room controller's delegate.
    void meetingStarted();

    // Handlers.
    void onOSCEnableWaitingRoom(bool enable);
    void onOSCAdmitAll();
    MOSCResponse onOSCListWaitingRoomUsers();
    void onOSCMessageWaitingRoom(const MOSCMessage& message);
    void onOSCAdmit(std::uint32_t userID);
    void onOSCSendToWaitingRoom(std::uint32_t userID);

    // SDK callbacks.
    void onUserJoinWaitingRoom(MivoSDKUserID userID) override;
    void onUserLeftWaitingRoom(MivoSDKUserID userID) override;

private:
    void setWaiting(MivoSDKUserID userID, bool waiting);

    Subscription startObserver_;
    MivoSDKWaitingRoomController* delegateOf_ = nullptr;
};

} // namespace mivo
