#pragma once
// The rights part of the simulated meeting: who may act as host, the host
// rights the action controller hands over or takes back, and the rights to
// raw data: the local-recording privilege with raw recording, and the raw
// live stream (the record controller and the live-stream helper).
//
// Hosts and co-hosts hold both privileges; other users hold them by the
// meeting's rules (SimCaptureRules) or when the host grants them, after a
// request or unasked. Raw data may flow while raw recording runs or the raw
// live stream is in progress: every change of that reaches
// `SimCore::setRawDataRightHeld`, which the media part follows.

#include "mivosdk/MivoSDKLiveStreamHelper.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/sim/SimCore.h"

#include <set>

namespace mivosdk::sim {

class SimRights final : public SimPart {
public:
    using SimPart::SimPart;

    // ---- host rights ----
    MivoSDKError makeHost(MivoSDKUserID userID);
    MivoSDKError assignCoHost(MivoSDKUserID userID);
    MivoSDKError revokeCoHost(MivoSDKUserID userID);
    bool canReclaimHost();
    MivoSDKError reclaimHost();
    MivoSDKError expelUser(MivoSDKUserID userID);

    // The local user started the meeting (or joined with the host's role)
    // and may reclaim the host role.
    void setStartedByMe(bool v) { startedByMe_ = v; }

    // ---- record controller ----
    void setRecordDelegate(MivoSDKMeetingRecordDelegate* d) { recordSlot_.set(d); }
    MivoSDKError canStartRawRecording();
    MivoSDKError startRawRecording();
    MivoSDKError stopRawRecording();
    MivoSDKError isSupportRequestLocalRecordingPrivilege();
    MivoSDKError requestLocalRecordingPrivilege();
    MivoSDKError allowLocalRecording(bool allow, MivoSDKUserID userID);
    MivoSDKError canStartRecording(bool cloudRecording);
    MivoSDKError startRecording(std::int64_t* startTimestamp);
    MivoSDKError stopRecording(std::int64_t stopTimestamp);
    MivoSDKError pauseLocalRecording();
    MivoSDKError resumeLocalRecording();
    MivoSDKError startCloudRecording(bool start);
    MivoSDKError pauseCloudRecording();
    MivoSDKError resumeCloudRecording();
    MivoSDKRecordingStatus getCloudRecordingStatus() const { return cloud_; }

    // ---- live-stream helper ----
    void setLiveStreamDelegate(MivoSDKLiveStreamHelperDelegate* d) { liveStreamSlot_.set(d); }
    MivoSDKError canStartRawLiveStream();
    MivoSDKError startRawLiveStreaming(const QString& url, const QString& broadcastName);
    MivoSDKError requestRawLiveStreaming(const QString& url, const QString& broadcastName);
    MivoSDKError stopRawLiveStream();

    // ---- scripting ----
    // The host gives (or takes back) the local user's privilege unasked.
    void grantLocalRecording(bool granted);
    void grantRawLiveStream(bool granted);
    // Someone changed the meeting's cloud recording.
    void setCloudRecordingStatus(MivoSDKRecordingStatus status);

    // ---- inspection ----
    bool holdsRecordPrivilege() const;
    bool holdsLiveStreamPrivilege() const;
    bool isRawRecording() const { return rawRecording_; }
    MivoSDKLiveStreamStatus liveStreamStatus() const { return liveStream_; }
    MivoSDKRecordingStatus localRecordingStatus() const { return localRecording_; }

    // ---- for the other parts ----
    // The local user's role (or the rules) changed: privileges gained or
    // lost are reported; a capture whose privilege is gone stops.
    void reevaluate();
    void meetingEntered();
    // The local user left (a meeting that `ended` forgets its cloud recording).
    void meetingLeft(bool ended);
    void dropDelegates();

private:
    void toRecord(std::function<void(MivoSDKMeetingRecordDelegate&)> fn);
    void toLiveStream(std::function<void(MivoSDKLiveStreamHelperDelegate&)> fn);
    void setCloud(MivoSDKRecordingStatus status);
    void reportLocalRecord(MivoSDKRecordingStatus status);
    void reportLiveStream(MivoSDKLiveStreamStatus status);
    void endLiveStream();
    // Someone who can answer a request (a host or co-host other than the local user).
    bool answererPresent() const;
    void updateRawDataRight();

    bool startedByMe_ = false;

    DelegateSlot<MivoSDKMeetingRecordDelegate> recordSlot_;
    DelegateSlot<MivoSDKLiveStreamHelperDelegate> liveStreamSlot_;
    bool recordGranted_ = false;     // the host granted the local-recording privilege
    bool liveStreamGranted_ = false; // the host granted the raw live stream
    std::set<MivoSDKUserID> othersAllowedToRecord_;
    bool lastRecordPrivilege_ = false; // as last reported
    bool lastLiveStreamPrivilege_ = false;
    bool rawRecording_ = false;
    MivoSDKRecordingStatus localRecording_ = MivoSDKRecordingStatus_None;
    MivoSDKRecordingStatus cloud_ = MivoSDKRecordingStatus_None;
    MivoSDKLiveStreamStatus liveStream_ = MivoSDKLiveStreamStatus_None;
    QString liveStreamUrl_;
    // Timed answers check these: a leave or a newer request supersedes them.
    std::uint64_t recordRequest_ = 0;     // the pending request, 0 when none
    std::uint64_t liveStreamRequest_ = 0; // the pending request, 0 when none
    std::uint64_t liveStreamStart_ = 0;   // the start that is connecting
    std::uint64_t lastToken_ = 0;
};

} // namespace mivosdk::sim
