#pragma once
// The program's microphone inside the meeting: registers the meeting
// microphone sink (VirtualMicSink) with the meeting SDK as its external
// audio source, so the meeting hears the selected input's channel in place
// of the meeting client's own microphone, and keeps that registration alive.
//
// The SDK may refuse a registration, lose it, hand over a sender and never
// ask for audio, or take the sender back when a raw recording or raw live
// stream stops. The manager retries (six attempts 300 ms apart), checks the
// send path after registering, repairs a silent uplink (at most twice a
// meeting), watches every 5 s, holds registrations back while a raw-data
// teardown is bracketed and re-arms after it, and writes a trail of all of
// it: Info, Warning and Verbose lines in the application log, some lines to
// the system log (standard error) only, and "AUD"/"MIC" trace lines.
//
//   auto& mic = MISOAudioInputManager::shared();     // adds "meeting-mic" to the media core
//   mic.route().setFeed(input, channelKey, MISOAudioInputSourceHardwareMic); // the routed hook enables and registers
//   mic.setActiveAudioSource(MISOAudioInputSourceHardwareMic);
//
// Threads: everything here runs on the main thread, except the SDK's four
// microphone callbacks (any thread; what they start that needs the main
// thread hops there) and the sink's delivery thread. Delayed steps carry a
// generation and do nothing once it has moved on; all delays are on the
// program's clock.

#include "audio/meetingmic/MeetingMicRoute.h"
#include "audio/meetingmic/VirtualMicSink.h"

#include "core/Clock.h"
#include "core/MediaEventDrain.h"
#include "core/media/MediaCore.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKRawDataController.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace mivo::meetingmic {

class MISOAudioInputManager : public SharedInstance<MISOAudioInputManager>, public MivoSDKVirtualAudioMicDelegate {
public:
    static constexpr int kRegisterAttempts = 6;
    static constexpr Duration kRetryDelay = std::chrono::milliseconds(300);
    static constexpr Duration kRearmDelay = std::chrono::milliseconds(500);
    static constexpr Duration kUplinkCheckDelay = std::chrono::milliseconds(350);
    static constexpr Duration kWatchdogInterval = std::chrono::seconds(5);
    static constexpr std::uint64_t kMaxUplinkRepairs = 2;

    MISOAudioInputManager();
    ~MISOAudioInputManager() override;

    // SDK audio statuses 2, 4 and 6 mean unmuted; every other value, muted.
    static bool audioStatusMeansUnmuted(std::int64_t status);

    // ---- the media core ----
    media::EndpointId sinkEndpoint() const { return endpoint_; }
    VirtualMicSink& sink() { return *sink_; }
    // The microphone's one route (its owner in the media core).
    MeetingMicRoute& route() { return *route_; }

    // ---- properties (main thread) ----
    bool enabled() const { return enabled_; }
    // The inputs model's choice. While it holds the microphone enabled ("MivoISO
    // managed" mode) a route that goes away leaves it registered, sending
    // nothing but silence: the meeting client's own microphone is never made
    // live unless the operator chooses it.
    void setEnabled(bool enabled);
    // The inputs model's choice, which the route carries (`MeetingMicRoute`).
    std::uint64_t activeAudioSource() const { return route_->state().active; }
    void setActiveAudioSource(std::uint64_t source);
    // Talkback's suppression: silence goes out instead of the source (the route's gain).
    bool suppressAudio() const { return route_->state().suppressed; }
    void setSuppressAudio(bool on) { route_->setSuppressed(on); }
    // The meeting side's copy of the operator's mute state.
    bool meetingMicMuted() const { return sink_->muted(); }
    void setMeetingMicMuted(bool muted) { sink_->setMuted(muted); }

    // ---- operations (main thread) ----
    void verifyRegistration();
    void reopenMicUplinkForRawSource();
    void resyncMeetingMicMuteFromSDK();
    void beginRawDataTeardown();
    void endRawDataTeardownAfter(double seconds);
    void endRawDataTeardown() { endRawDataTeardownAfter(0); }
    // The meeting manager's notifications.
    void handleMeetingStartNotification();
    void handleMeetingEndNotification();

    // ---- MivoSDKVirtualAudioMicDelegate (any thread) ----
    void onMicInitialize(MivoSDKAudioRawDataSender* sender) override;
    void onMicStartSend() override;
    void onMicStopSend() override;
    void onMicUninitialized() override;

    // ---- inspection (tests, status) ----
    bool isRegistered() const;
    bool hasSender() const;
    bool sendActive() const;
    bool teardownInProgress() const;
    bool watchdogRunning() const { return watchdog_.isActive(); }
    std::uint64_t uplinkRepairAttempts() const { return uplinkRepairAttempts_; }
    // Where lines meant for the system log go (standard error unless set).
    static void setSystemLogWriter(std::function<void(const QString&)> writer);

private:
    // The SDK's meeting service exists (the SDK is up, in a meeting or not).
    static bool sdkHasMeetingService();
    // The SDK is in a meeting (status 3).
    static bool isActuallyInMeeting();
    static std::int64_t myAudioStatus();

    void updateRegistration();
    void registerAudioWithRetry(int attempt);
    int registerAudioWithRetryReturning(int attempt);
    int registerAudio();
    void deregisterAudio();
    void schedulePostRegistrationSendCheck();
    void scheduleMicUplinkCheck(const QString& reason);
    void performMicUplinkCheck(const QString& reason, std::uint64_t generation);
    void startWatchdog();
    void stopWatchdog();
    void finishRawDataTeardown();
    // Raises the generation, deregisters, and registers again after 500 ms
    // under the same generation (when `onlyRaw`, only for a raw source).
    void forceCycle(bool onlyRaw = false);
    void scheduleRetry(int attempt, std::uint64_t generation);
    // Runs `fn` on the main thread after `delay` when the register generation is still `generation`.
    void afterIfCurrent(Duration delay, std::uint64_t generation, std::function<void()> fn);
    std::uint64_t raiseGeneration();
    std::uint64_t generation() const;
    QString micCallbackContext();
    void diagNoteSelfAudioStatus(std::int64_t status);
    void logSendPathHealthIfNeeded();
    QString diagDropSummary() const;
    void resetDropDiagnostics();
    void setDropReporting(bool on);
    void onSinkEvent(const media::MediaEvent& e);

    static void logInfo(const QString& text);
    static void logWarning(const QString& text);
    static void logVerbose(const QString& text);
    static void systemLog(const QString& text);

    std::shared_ptr<media::MediaCore> core_;
    std::unique_ptr<MediaEventDrain> drain_;
    std::shared_ptr<VirtualMicSink> sink_;
    media::EndpointId endpoint_{};
    std::unique_ptr<MeetingMicRoute> route_;

    // The sender lock's state.
    mutable std::mutex senderMutex_;
    MivoSDKAudioRawDataSender* sender_ = nullptr;
    bool audioSendActive_ = false;
    bool sdkRequestedSend_ = false;
    bool isRegistered_ = false;
    bool teardownInProgress_ = false;
    std::uint64_t registerGeneration_ = 0;
    std::uint64_t teardownGeneration_ = 0;
    double lastRegisterAt_ = 0; // seconds on the program's clock; 0 never
    std::uint64_t micCallbackSeq_ = 0;

    // Main thread.
    bool enabled_ = false;
    bool heldByModel_ = false; // the last `setEnabled`
    void applyEnabled(bool enabled);
    void routeChanged(bool routed);
    std::uint64_t uplinkRepairAttempts_ = 0;
    Timer watchdog_;
    std::int64_t consecutiveMissingSenderTicks_ = 0;
    bool audioHealthBaselineLogged_ = false;
    std::optional<QString> audioHealthIssue_;
    std::int64_t lastLoggedMyAudioStatus_ = 0;
    bool loggedSelfAudioOnce_ = false;
    bool dropReportingActive_ = false;
    std::vector<Subscription> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo::meetingmic
