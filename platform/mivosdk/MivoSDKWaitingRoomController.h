#pragma once
// The waiting room: users held before they enter the meeting.

#include "mivosdk/MivoSDKDef.h"
#include "mivosdk/MivoSDKUserInfo.h"

#include <QString>

#include <optional>

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKWaitingRoomControllerDelegate {
public:
    virtual ~MivoSDKWaitingRoomControllerDelegate();
    virtual void onWaitingRoomActiveChange(bool active) { (void)active; }
    virtual void onUserJoinWaitingRoom(MivoSDKUserID userID) { (void)userID; }
    virtual void onUserLeftWaitingRoom(MivoSDKUserID userID) { (void)userID; }
    virtual void onWaitingRoomUserNameChanged(MivoSDKUserID userID, const QString& userName) { (void)userID; (void)userName; }
};

class MivoSDKWaitingRoomController {
public:
    virtual ~MivoSDKWaitingRoomController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKWaitingRoomControllerDelegate* delegate) = 0;
    virtual bool isWaitingRoomOnEntryFlagOn() = 0;
    virtual MivoSDKError enableWaitingRoomOnEntry(bool enable) = 0;
    // Ids of the users waiting, in arrival order; none outside a meeting.
    virtual std::optional<MivoSDKUserIDList> getWaitRoomUserList() = 0;
    // Null for a user who is not waiting.
    virtual MivoSDKUserInfoPtr getWaitingRoomUserInfo(MivoSDKUserID userID) = 0;
    // Host or co-host.
    virtual MivoSDKError admitToMeeting(MivoSDKUserID userID) = 0;
    virtual MivoSDKError admitAllToMeeting() = 0;
    virtual MivoSDKError putIntoWaitingRoom(MivoSDKUserID userID) = 0;
};
