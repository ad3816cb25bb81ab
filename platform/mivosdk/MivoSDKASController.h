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
    MivoSDKShareStatus_Pause = 5,
    MivoSDKShareStatus_Resume = 6,
    MivoSDKShareStatus_ContentChanged = 7,
    MivoSDKShareStatus_ViewOtherSharing = 8,
    MivoSDKShareStatus_SelfStartAudioShare = 9,
    MivoSDKShareStatus_SelfStopAudioShare = 10,
    MivoSDKShareStatus_OtherStartAudioShare = 11,
    MivoSDKShareStatus_OtherStopAudioShare = 12,
    MivoSDKShareStatus_SourceChanged = 13,
};

enum MivoSDKShareContentType : std::uint32_t {
    MivoSDKShareContentType_Unknown = 0,
    MivoSDKShareContentType_Application = 1,
    MivoSDKShareContentType_Desktop = 2,
    MivoSDKShareContentType_Camera = 3,
    MivoSDKShareContentType_Audio = 4,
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
    virtual void onSharingStatusChanged(const MivoSDKSharingSourceInfo& info) { (void)info; }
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
    // The local user's shares. A display id or window id names what is shared.
    virtual MivoSDKError startMonitorShare(std::uint32_t displayID) { (void)displayID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError startAppShare(std::uint32_t windowID) { (void)windowID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError stopShare() { return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError startAudioShare() { return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError startShareCamera() { return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError switchToShareNextCamera() { return MivoSDKError_UnSupportedFeature; }
    // Options of the running share (0: taken) and of future shares.
    virtual MivoSDKError enableShareComputerSoundWhenSharing(bool enable) { (void)enable; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError enableOptimizingScreenShareForVideoClipWhenSharing(bool enable)
    {
        (void)enable;
        return MivoSDKError_UnSupportedFeature;
    }
    virtual MivoSDKError enableShareComputerSound(bool enable) { (void)enable; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError enableOptimizingScreenShareForVideoClip(bool enable) { (void)enable; return MivoSDKError_UnSupportedFeature; }
    // The users whose shares the local user can view now; none outside a meeting.
    virtual std::optional<MivoSDKUserIDList> getViewableSharingUserList() { return std::nullopt; }
};
