#pragma once
// Screen sharing in the meeting.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

enum MivoSDKShareStatus : std::uint32_t {
    MivoSDKShareStatus_None = 0,
    MivoSDKShareStatus_SelfStart = 1,
    MivoSDKShareStatus_SelfStop = 2,
    MivoSDKShareStatus_OtherStart = 3,
    MivoSDKShareStatus_OtherStop = 4,
};

enum MivoSDKShareContentType : std::uint32_t {
    MivoSDKShareContentType_Unknown = 0,
    MivoSDKShareContentType_Application = 1,
    MivoSDKShareContentType_Desktop = 2,
};

// One share of a user. `shareSourceID` names the share to raw-data renderers
// (raw data type 2).
struct MivoSDKSharingSourceInfo {
    MivoSDKUserID userID = 0;
    MivoSDKShareStatus status = MivoSDKShareStatus_None;
    MivoSDKShareContentType contentType = MivoSDKShareContentType_Unknown;
    std::uint32_t shareSourceID = 0;
};

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKASControllerDelegate {
public:
    virtual ~MivoSDKASControllerDelegate();
};

class MivoSDKASController {
public:
    virtual ~MivoSDKASController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKASControllerDelegate* delegate) = 0;
    // The shares `userID` runs now; none when the user shares nothing (or
    // outside a meeting).
    virtual std::optional<std::vector<MivoSDKSharingSourceInfo>> getSharingSourceInfoList(MivoSDKUserID userID)
    {
        (void)userID;
        return std::nullopt;
    }
};
