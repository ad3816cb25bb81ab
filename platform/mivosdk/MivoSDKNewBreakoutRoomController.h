#pragma once
// Breakout rooms: the local user's place in them, and (for hosts) the four
// objects that create, fill, run and describe them. Rooms are named by
// breakout ids (texts) and users by their persistent ids.

#include "mivosdk/MivoSDKDef.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class MivoSDKBOMeetingAttendee {
public:
    virtual ~MivoSDKBOMeetingAttendee();
    virtual bool isCanReturnMainSession() const = 0;
    // Leaves the breakout room for the main session.
    virtual MivoSDKError leaveBO() = 0;
};

// A user's place in a room: 1 assigned (not in the room), 2 in the room.
using MivoSDKBOUserStatus = std::int32_t;

// One room's details.
class MivoSDKBOMeetingInfo {
public:
    virtual ~MivoSDKBOMeetingInfo();
    virtual QString getBOID() const = 0;
    virtual std::optional<QString> getBOName() const = 0;
    // The persistent ids listed in the room.
    virtual std::optional<QStringList> getBOUserlist() const = 0;
    virtual MivoSDKBOUserStatus getBOUserStatusWithUserID(const QString& userID) const = 0;
};
using MivoSDKBOMeetingInfoPtr = std::shared_ptr<const MivoSDKBOMeetingInfo>;

struct MivoSDKBOOption {
    std::int32_t countDown = 0;
    bool isParticipantCanChooseBO = false;
    bool isParticipantCanReturnToMainSessionAtAnyTime = false;
    bool isAutoMoveAllAssignedParticipantsEnabled = false;
    bool isBOTimerEnabled = false;
    bool isTimerAutoStopBOEnabled = false;
    std::int32_t nTimerDurationMinutes = 0;

    void setCountDown(std::int32_t v) { countDown = v; }
    void setIsParticipantCanChooseBO(bool v) { isParticipantCanChooseBO = v; }
    void setIsParticipantCanReturnToMainSessionAtAnyTime(bool v) { isParticipantCanReturnToMainSessionAtAnyTime = v; }
    void setIsAutoMoveAllAssignedParticipantsEnabled(bool v) { isAutoMoveAllAssignedParticipantsEnabled = v; }
    void setIsBOTimerEnabled(bool v) { isBOTimerEnabled = v; }
    void setIsTimerAutoStopBOEnabled(bool v) { isTimerAutoStopBOEnabled = v; }
    void setNTimerDurationMinutes(std::int32_t v) { nTimerDurationMinutes = v; }
};

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKBOMeetingDataHelpDelegate {
public:
    virtual ~MivoSDKBOMeetingDataHelpDelegate();
    virtual void onBOMeetingInfoUpdated(const QString& boID) { (void)boID; }
    virtual void onUnAssignedUserUpdated() {}
    virtual void onBOListInfoUpdated() {}
};
class MivoSDKBOMeetingCreatorDelegate {
public:
    virtual ~MivoSDKBOMeetingCreatorDelegate();
    virtual void onCreateBOResponse(bool success, const QString& boID) { (void)success; (void)boID; }
    virtual void onRemoveBOResponse(bool success, const QString& boID) { (void)success; (void)boID; }
    virtual void onUpdateBONameResponse(bool success, const QString& boID) { (void)success; (void)boID; }
};
class MivoSDKBOMeetingAdminDelegate {
public:
    virtual ~MivoSDKBOMeetingAdminDelegate();
    virtual void onStartBOError(std::int32_t errorCode) { (void)errorCode; }
};

// Delegates are not owned; null removes one. Each returns once no callback
// to the previous delegate runs (MivoSDK.h).
class MivoSDKBOMeetingDataHelp {
public:
    virtual ~MivoSDKBOMeetingDataHelp();
    virtual void setDelegate(MivoSDKBOMeetingDataHelpDelegate* delegate) = 0;
    virtual std::optional<QStringList> getBOMeetingIDList() = 0;
    virtual MivoSDKBOMeetingInfoPtr getBOMeetingInfoWithBOID(const QString& boID) = 0;
    virtual std::optional<QStringList> getUnassignedUserList() = 0;
    virtual std::optional<QString> getBOUserNameWithUserID(const QString& userID) = 0;
};

class MivoSDKBOMeetingCreator {
public:
    virtual ~MivoSDKBOMeetingCreator();
    virtual void setDelegate(MivoSDKBOMeetingCreatorDelegate* delegate) = 0;
    // The new room's id is reported by onCreateBOResponse; false: refused.
    virtual bool createBreakoutRoom(const QString& name) = 0;
    virtual MivoSDKError removeBO(const QString& boID) = 0;
    virtual MivoSDKError assignUserToBO(const QString& userID, const QString& boID) = 0;
    virtual MivoSDKError removeUserFromBO(const QString& userID, const QString& boID) = 0;
    virtual MivoSDKError setBOOption(const MivoSDKBOOption& option) = 0;
};

class MivoSDKBOMeetingAdmin {
public:
    virtual ~MivoSDKBOMeetingAdmin();
    virtual void setDelegate(MivoSDKBOMeetingAdminDelegate* delegate) = 0;
    virtual MivoSDKError startBO() = 0;
    virtual MivoSDKError stopBO() = 0;
    virtual MivoSDKError broadcastMessage(const QString& message) = 0;
    virtual MivoSDKError assignNewUserToRunningBO(const QString& userID, const QString& boID) = 0;
    virtual MivoSDKError switchAssignedUserToRunningBO(const QString& userID, const QString& boID) = 0;
};

class MivoSDKBOMeetingAssistant {
public:
    virtual ~MivoSDKBOMeetingAssistant();
    virtual MivoSDKError joinBO(const QString& boID) = 0;
    virtual MivoSDKError leaveBO() = 0;
};

class MivoSDKNewBreakoutRoomController {
public:
    virtual ~MivoSDKNewBreakoutRoomController();
    // The local user is in a breakout room.
    virtual bool isInBOMeeting() const = 0;
    // Null while the local user is no breakout-room attendee.
    virtual MivoSDKBOMeetingAttendee* getBOMeetingAttendee() = 0;
    // Null where the local user has no such role (or outside a meeting).
    virtual MivoSDKBOMeetingDataHelp* getBOMeetingDataHelp() { return nullptr; }
    virtual MivoSDKBOMeetingCreator* getBOMeetingCreator() { return nullptr; }
    virtual MivoSDKBOMeetingAdmin* getBOMeetingAdmin() { return nullptr; }
    virtual MivoSDKBOMeetingAssistant* getBOMeetingAssistant() { return nullptr; }
};
