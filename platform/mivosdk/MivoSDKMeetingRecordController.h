#pragma once
// Recording in the meeting: the local recording and its privilege, the raw
// recording that hands the meeting's video and audio to the program, and
// the cloud recording.
//
// The local user holds the local-recording privilege as host or co-host, or
// when the host grants it (after a request, or unasked). Raw recording needs
// that privilege; while it runs, raw video reaches renderers and raw audio
// the audio helper. Checks, starts, stops and requests return 0 on success
// ("allowed" for the checks), 6 without the privilege, 8 when called faster
// than the meeting accepts (retry later).

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>

// Status of a recording (local or cloud).
enum MivoSDKRecordingStatus : std::uint32_t {
    MivoSDKRecordingStatus_None = 0, // nothing recorded yet
    MivoSDKRecordingStatus_Start = 1, // recording
    MivoSDKRecordingStatus_Stop = 2,
    MivoSDKRecordingStatus_DiskFull = 3,
    MivoSDKRecordingStatus_Pause = 4,
    MivoSDKRecordingStatus_Connecting = 5,
    MivoSDKRecordingStatus_Fail = 6,
};

// The host's answer to a request for the local-recording privilege.
enum MivoSDKRequestLocalRecordingStatus : std::uint32_t {
    MivoSDKRequestLocalRecordingStatus_Granted = 0,
    MivoSDKRequestLocalRecordingStatus_Denied = 1,
    MivoSDKRequestLocalRecordingStatus_Timeout = 2,
};

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKMeetingRecordDelegate {
public:
    virtual ~MivoSDKMeetingRecordDelegate();
    // The local user gained or lost the local-recording privilege.
    virtual void onRecordPrivilegeChange(bool canRec) { (void)canRec; }
    virtual void onCloudRecordingStatus(MivoSDKRecordingStatus status) { (void)status; }
    // A user's local (or raw) recording changed; the local user's among them.
    virtual void onLocalRecordStatus(MivoSDKRecordingStatus status, MivoSDKUserID userID) { (void)status; (void)userID; }
    // The host answered the local user's request for the privilege.
    virtual void onLocalRecordingPrivilegeRequestStatus(MivoSDKRequestLocalRecordingStatus status) { (void)status; }
    // Another user asks the local user (as host) for the privilege.
    virtual void onLocalRecordingPrivilegeRequested(MivoSDKUserID requesterID) { (void)requesterID; }
    virtual void onCustomizedRecordingSourceReceived() {}
    virtual void onRecord2MP4Done(bool success, int result, const QString& path) { (void)success; (void)result; (void)path; }
    virtual void onRecord2MP4Progressing(int percentage) { (void)percentage; }
    virtual void onCloudRecordingStorageFull(std::int64_t gracePeriodDate) { (void)gracePeriodDate; }
    virtual void onEnableAndStartSmartRecordingRequested() {}
    virtual void onRequestCloudRecordingResponse(std::uint32_t status) { (void)status; }
    virtual void onSmartRecordingEnableActionCallback() {}
    virtual void onStartCloudRecordingRequested() {}
};

class MivoSDKMeetingRecordController {
public:
    virtual ~MivoSDKMeetingRecordController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKMeetingRecordDelegate* delegate) = 0;

    // Raw recording.
    virtual MivoSDKError canStartRawRecording() = 0;
    virtual MivoSDKError startRawRecording() = 0;
    virtual MivoSDKError stopRawRecording() = 0;

    // The local-recording privilege. Not 0 from isSupport...: the meeting's
    // owner restricts local recording and a request cannot be made.
    virtual MivoSDKError isSupportRequestLocalRecordingPrivilege() = 0;
    // The host's answer arrives as onLocalRecordingPrivilegeRequestStatus.
    virtual MivoSDKError requestLocalRecordingPrivilege() = 0;
    // Host or co-host: gives (or takes back) a user's local-recording privilege.
    virtual MivoSDKError allowLocalRecording(bool allow, MivoSDKUserID userID) = 0;

    // Whether the local user may record: in the cloud (true) or locally (false).
    virtual MivoSDKError canStartRecording(bool cloudRecording) = 0;
    // Local recording. `startTimestamp`, when given, receives the start time
    // in seconds since 1970.
    virtual MivoSDKError startRecording(std::int64_t* startTimestamp = nullptr) = 0;
    // `stopTimestamp`: the time of the stop, in seconds since 1970.
    virtual MivoSDKError stopRecording(std::int64_t stopTimestamp) = 0;
    virtual MivoSDKError pauseLocalRecording() = 0;
    virtual MivoSDKError resumeLocalRecording() = 0;

    // Cloud recording: start (true) or stop (false).
    virtual MivoSDKError startCloudRecording(bool start) = 0;
    virtual MivoSDKError pauseCloudRecording() = 0;
    virtual MivoSDKError resumeCloudRecording() = 0;
    virtual MivoSDKRecordingStatus getCloudRecordingStatus() = 0;
};
