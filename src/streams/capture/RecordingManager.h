#pragma once
// The capture rights: obtains and gives back the meeting's permission to
// capture raw data for the capture engine, either as a raw recording
// (record mode) or as a raw live stream (live-stream mode); asks the host
// when the right is missing; retries a start refused as too frequent after
// 0.5, 1.0 and 2.0 s and then gives up with its failure line; and turns the
// SDK's record and live-stream callbacks into the model's capture ability
// and into engine transitions.
//
// Main thread only: the SDK calls its delegates there, and every delay runs
// on the program's clock.

#include "streams/capture/RecordingManagerModel.h"

#include "mivosdk/MivoSDKLiveStreamHelper.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

// "Could not start <mode> with MivoSDKError <n> (<name>). <advice>" (without
// the advice when there is none).
QString MOSCCaptureStartFailLog(const QString& modeText, std::uint32_t error);

// The raw live stream's destination and broadcast name.
inline constexpr const char* kRawLiveStreamURL = "https://mivoiso.local/iso-capture";
QString rawLiveStreamBroadcastName();

class MOSCRecordingManager : public SharedInstance<MOSCRecordingManager>,
                             public MivoSDKMeetingRecordDelegate,
                             public MivoSDKLiveStreamHelperDelegate {
public:
    MOSCRecordingManager();
    ~MOSCRecordingManager() override;
    MOSCRecordingManager(const MOSCRecordingManager&) = delete;
    MOSCRecordingManager& operator=(const MOSCRecordingManager&) = delete;

    static MOSCRecordingManager& sharedManager() { return shared(); }

    MOSCRecordingManagerModel& model() { return model_; }

    bool amCapturing() const { return amCapturing_; }
    std::int64_t tooFrequentRetryAttempt() const { return tooFrequentRetryAttempt_; }
    bool tooFrequentRetryWanted() const { return tooFrequentRetryWanted_; }
    bool tooFrequentRetryPending() const { return retryTimer_.isActive(); }

    // ---- the right ----
    // True when raw capture runs (or counts as running).
    bool startRawRecording();
    void requestStreamPermission();
    void stopRawRecording();
    void captureModeChanged();
    void captureStatusChanged(bool recording);
    void debounceToggle();

    // ---- too-frequent retries ----
    void scheduleTooFrequentStartRetryAfter(double seconds);
    void cancelPendingTooFrequentRetryBlock();
    void cancelTooFrequentStartRetry();

    // ---- meeting ----
    void meetingStarted();
    void meetingEnded();

    // ---- MivoSDKMeetingRecordDelegate ----
    void onRecordPrivilegeChange(bool canRec) override;
    void onCloudRecordingStatus(MivoSDKRecordingStatus status) override;
    void onLocalRecordStatus(MivoSDKRecordingStatus status, MivoSDKUserID userID) override;
    void onLocalRecordingPrivilegeRequestStatus(MivoSDKRequestLocalRecordingStatus status) override;

    // ---- MivoSDKLiveStreamHelperDelegate ----
    void onLiveStreamStatusChange(MivoSDKLiveStreamStatus status) override;
    void onRawLiveStreamPrivilegeChanged(bool hasPrivilege) override;
    void onRawLiveStreamPrivilegeRequestTimeout() override;
    void onUserRawLiveStreamPrivilegeChanged(MivoSDKUserID userID, bool hasPrivilege) override;
    void onUserRawLiveStreamingStatusChanged(const std::vector<MivoSDKUserRawLiveStreamInfo>& list) override;
    void onLiveStreamReminderStatusChanged(bool enable) override;
    void onLiveStreamReminderStatusChangeFailed() override;
    void onUserThresholdReachedForLiveStream(int percent) override;

    // Meeting recording commands over OSC (registered with their own change).
    void registerMessages() {}

private:
    void tooFrequentRetryFired();
    MivoSDKError precheck();
    void setCanCapture(bool v) { model_.canCapture.set(v); }
    void dropDelegates();

    MOSCRecordingManagerModel model_;
    bool amCapturing_ = false;
    // The mode of the capture this manager started and has not stopped yet:
    // a stop ends that capture, also after the mode has changed meanwhile.
    std::optional<MISOCaptureMode> startedMode_;
    std::int64_t tooFrequentRetryAttempt_ = 0;
    bool tooFrequentRetryWanted_ = false;
    Timer retryTimer_;
    Timer debounceTimer_;
    std::vector<Subscription> observers_;
    MivoSDKMeetingRecordController* recordDelegateOf_ = nullptr;
    MivoSDKLiveStreamHelper* liveStreamDelegateOf_ = nullptr;
};

} // namespace mivo
