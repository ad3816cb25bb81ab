#pragma once
// What the SDK says about one user, and one user's audio status.
//
// The SDK keeps these objects; a caller may hold the shared pointer as long
// as it likes, but a user that left no longer changes.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <memory>
#include <optional>

class MivoSDKUserInfo {
public:
    virtual ~MivoSDKUserInfo();
    virtual MivoSDKUserID getUserID() const = 0;
    // None until the meeting knows the user's name.
    virtual std::optional<QString> getUserName() const = 0;
    // The same across leaving and rejoining; none when the meeting gives none.
    virtual std::optional<QString> getPersistentId() const = 0;
    virtual UserRole getUserRole() const = 0;
    virtual bool isHost() const = 0;
    virtual bool isMySelf() const = 0;
    virtual MivoSDKAudioStatus getAudioStatus() const = 0;
    virtual MivoSDKAudioType getAudioType() const = 0;
    virtual bool isVideoOn() const = 0;
    virtual bool isRaisingHand() const = 0;
    virtual bool isTalking() const = 0;
    virtual bool isInWaitingRoom() const = 0;
    virtual bool isSupportTalkback() const = 0;
    // The file of the user's profile picture as the meeting keeps it; none
    // when the meeting has none for the user.
    virtual std::optional<QString> getAvatarPath() const { return std::nullopt; }
};
using MivoSDKUserInfoPtr = std::shared_ptr<MivoSDKUserInfo>;

class MivoSDKUserAudioStatus {
public:
    MivoSDKUserAudioStatus(MivoSDKUserID userID, MivoSDKAudioStatus status, MivoSDKAudioType type)
        : userID_(userID), status_(status), type_(type)
    {
    }
    MivoSDKUserID getUserID() const { return userID_; }
    MivoSDKAudioStatus getStatus() const { return status_; }
    MivoSDKAudioType getType() const { return type_; }

private:
    MivoSDKUserID userID_;
    MivoSDKAudioStatus status_;
    MivoSDKAudioType type_;
};
