#pragma once
// The raw live stream: the meeting's video and audio handed to the program
// as if streamed live. The host (or co-host) may start one; another user
// asks the host for the privilege first (requestRawLiveStreaming), and the
// answer arrives as onRawLiveStreamPrivilegeChanged, or as a time-out.
//
// While the live stream runs, raw video reaches renderers and raw audio the
// audio helper. A second start while it runs returns an error although
// canStartRawLiveStream still answers 0. Calls return 0 on success, 6
// without the privilege, 8 when called faster than the meeting accepts.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <vector>

enum MivoSDKLiveStreamStatus : std::uint32_t {
    MivoSDKLiveStreamStatus_None = 0,
    MivoSDKLiveStreamStatus_InProgress = 1,
    MivoSDKLiveStreamStatus_Connecting = 2,
    MivoSDKLiveStreamStatus_StartFailedTimeout = 3,
    MivoSDKLiveStreamStatus_StartFailed = 4,
    MivoSDKLiveStreamStatus_Ended = 5,
};

// One user's raw live stream.
struct MivoSDKUserRawLiveStreamInfo {
    MivoSDKUserID userID = 0;
    MivoSDKLiveStreamStatus status = MivoSDKLiveStreamStatus_None;
    QString url;
};

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKLiveStreamHelperDelegate {
public:
    virtual ~MivoSDKLiveStreamHelperDelegate();
    // The local user's live stream.
    virtual void onLiveStreamStatusChange(MivoSDKLiveStreamStatus status) { (void)status; }
    // The local user gained or lost the raw live-stream privilege (the
    // host's answer to a request, or the host's own decision).
    virtual void onRawLiveStreamPrivilegeChanged(bool hasPrivilege) { (void)hasPrivilege; }
    // The host did not answer the request in time.
    virtual void onRawLiveStreamPrivilegeRequestTimeout() {}
    virtual void onUserRawLiveStreamPrivilegeChanged(MivoSDKUserID userID, bool hasPrivilege)
    {
        (void)userID;
        (void)hasPrivilege;
    }
    // Every user whose raw live stream runs, after any change.
    virtual void onUserRawLiveStreamingStatusChanged(const std::vector<MivoSDKUserRawLiveStreamInfo>& list) { (void)list; }
    // Another user asks the local user (as host) for the privilege.
    virtual void onRawLiveStreamPrivilegeRequested(MivoSDKUserID requesterID) { (void)requesterID; }
    virtual void onLiveStreamReminderStatusChanged(bool enable) { (void)enable; }
    virtual void onLiveStreamReminderStatusChangeFailed() {}
    virtual void onUserThresholdReachedForLiveStream(int percent) { (void)percent; }
};

class MivoSDKLiveStreamHelper {
public:
    virtual ~MivoSDKLiveStreamHelper();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKLiveStreamHelperDelegate* delegate) = 0;

    virtual MivoSDKError canStartRawLiveStream() = 0;
    virtual MivoSDKError startRawLiveStreaming(const QString& url, const QString& broadcastName) = 0;
    virtual MivoSDKError requestRawLiveStreaming(const QString& url, const QString& broadcastName) = 0;
    virtual MivoSDKError stopRawLiveStream() = 0;
};
