#pragma once
// The virtual camera: registers the program with the meeting SDK as the
// meeting's external video source, so that the meeting shows the chosen
// input (an NDI source, a Blackmagic device or an AJA channel) as the
// operator's own camera, and keeps that registration alive across meeting
// start and end, the capture engine's raw-data teardowns, colour-range
// changes of the source, stale SDK registrations and device hot-plugs.
//
// Frames travel through the media core: the active bridge's picture is
// routed to the sink "virtual-camera" (VirtualCameraSink), and changing the
// source is one publication. The routed hook turns the camera on, the
// unrouted hook off.
//
//   auto& cam = MISOVideoInputManager::shared();   // adds "virtual-camera" to the media core
//   cam.setHooks(hooks);                            // the bridges' ports and inputs
//   cam.setActiveVideoSource(MISOVideoInputSourceNDI);   // routes, publishes, registers
//
// Around the registration it restores the operator's meeting camera when
// the SDK switches it off as a side effect (5 s poll, discarded after
// 600 s), reopens the send gate after an operator reset when the SDK does
// not (6 s poll), re-asserts the registration from the watchdog's second
// 5 s tick in a meeting without a sender, and writes health lines.
//
// Threads: everything here runs on the main thread, except the SDK's five
// callbacks (any thread; what they start that needs the main thread hops
// there) and the sink's delivery thread. Delayed steps carry the epoch of
// their scheduling and do nothing once it has moved on; all delays are on
// the program's clock.

#include "videoin/camera/VirtualCameraSink.h"

#include "core/Clock.h"
#include "core/MediaEventDrain.h"
#include "core/NotificationCenter.h"
#include "core/SharedInstance.h"
#include "core/media/MediaCore.h"
#include "mivosdk/MivoSDKRawDataController.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace mivo::videoin {

// What the manager asks of the input bridges; any may be left empty.
struct VirtualCameraHooks {
    // The media core's source of a bridge's picture (none for an unknown code).
    std::function<media::EndpointId(std::uint64_t source)> sourcePort;
    // Pushes the SDK's suggested size to the inputs carrying video; answers
    // "SET" or "nil(SKIPPED)" for the NDI, Blackmagic and AJA input in order.
    std::function<QStringList(unsigned width, unsigned height)> applyTargetSize;
    // Lets the NDI and Blackmagic inputs deliver at the source's own cadence.
    std::function<void()> followSourceCadence;
};

class MISOVideoInputManager : public SharedInstance<MISOVideoInputManager>, public MivoSDKVirtualVideoSourceDelegate {
public:
    static constexpr Duration kWatchdogInterval = std::chrono::seconds(5);
    static constexpr Duration kPollInterval = std::chrono::milliseconds(250);
    static constexpr double kRegisterDelay = 0.5;
    static constexpr double kRestoreWindow = 5.0;
    static constexpr double kRestoreStale = 600.0;
    static constexpr double kReassertWindow = 6.0;
    static constexpr int kUninitRetries = 10;

    // On the program's media core.
    MISOVideoInputManager();
    explicit MISOVideoInputManager(std::shared_ptr<media::MediaCore> core);
    ~MISOVideoInputManager() override;

    void setHooks(VirtualCameraHooks hooks) { hooks_ = std::move(hooks); }
    media::EndpointId sinkEndpoint() const { return endpoint_; }
    VirtualCameraSink& sink() { return *sink_; }

    // ---- properties (main thread) ----
    bool enabled() const { return sink_->enabled(); }
    void setEnabled(bool enabled);
    std::uint64_t activeVideoSource() const { return activeSource_.load(std::memory_order_acquire); }
    // Routes the source's picture to the camera (one publication) and makes it the active one.
    void setActiveVideoSource(std::uint64_t source);
    unsigned suggestedWidth() const { return suggestedWidth_.load(); }
    unsigned suggestedHeight() const { return suggestedHeight_.load(); }
    unsigned suggestedFPS() const { return suggestedFPS_.load(); }

    // ---- operations (main thread) ----
    void beginRawDataTeardown();
    void endRawDataTeardownAfter(double seconds);
    void endRawDataTeardown() { endRawDataTeardownAfter(0); }
    // Operator reset; `rebuildInput` (may be empty) rebuilds the bridge's input. True when the reset ran.
    bool restartVideoInputForReason(const QString& reason, const std::function<void()>& rebuildInput);
    void forceReregister();
    void armCameraRestoreForReason(const QString& reason);
    void cancelPendingCameraRestore();
    void handleMeetingStartNotification();
    void handleMeetingEndNotification();

    // ---- MivoSDKVirtualVideoSourceDelegate (any thread) ----
    void onInitialize(MivoSDKRawDataSender* sender, const std::vector<MivoSDKVideoCapabilityItem>& list,
                      const MivoSDKVideoCapabilityItem* suggest) override;
    void onPropertyChange(const std::vector<MivoSDKVideoCapabilityItem>& list,
                          const MivoSDKVideoCapabilityItem* suggest) override;
    void onStartSend() override;
    void onStopSend() override;
    void onUninitialize() override;

    // ---- inspection (tests, status) ----
    bool isRegistered() const;
    bool hasSender() const { return sink_->hasSender(); }
    bool sendActive() const { return sink_->sendActive(); }
    bool teardownInProgress() const;
    bool cameraRestorePending() const;
    bool sendGateReassertPending() const;
    bool watchdogRunning() const { return watchdog_.isActive(); }
    // Where console lines go (standard error unless set).
    static void setSystemLogWriter(std::function<void(const QString&)> writer);
    // "en=%d reg=%d sndr=%d actv=%d tear=%d rereg=%d src=%lu".
    QString diagStateFast() const;

private:
    static bool isInMeeting();
    static bool isActuallyInMeeting();
    static bool isMyVideoOn();
    static double now();

    // Registration (VideoInputRegistration.cpp).
    int registerVideo();
    bool deregisterVideoForReason(const QString& reason, bool force = false);
    bool mayDeregisterNow() const;
    void bumpEpochForReason(const QString& reason);
    void scheduleRegisterAfter(double delay, const QString& reason, bool allowEscalation = true,
                               int uninitRetriesRemaining = kUninitRetries);
    void runScheduledRegister(std::uint64_t epoch, const QString& reason, bool allowEscalation, int retries);
    void updateRegistration();
    void finishRawDataTeardown();
    void onRangeChanged(int wanted);
    // The frame path's trace points, written on the main thread.
    void traceFramePath(const media::MediaEvent& e) const;

    // Recovery (VideoInputRecovery.cpp).
    void startWatchdog();
    void stopWatchdog();
    void watchdogTick();
    void beginVideoHealthObservation();
    void invalidateVideoHealthObservation();
    void emitVideoHealthForReason(const QString& reason, bool force);
    void startRestorePollIfInMeeting();
    void stopRestorePoll();
    void restorePollTick();
    // Switching back to the webcam deregisters, and the SDK switches the
    // operator's video off with it: turn it on again, now and once more
    // after the SDK's cleanup, unless the operator muted it meanwhile.
    void keepVideoOnAfterHandBack();
    void handBackCheck(bool last);
    // Asks the SDK to show the operator's own video; false without a meeting or own participant.
    bool turnMyVideoOn(const QString& what);
    void armSendGateReassert();
    void startSendGateReassertPoll();
    void stopSendGateReassertPoll();
    void sendGateReassertTick();
    void disarmSendGateReassertForReason(const QString& reason);
    void followSourceFPSToInputs();
    void applySuggestedResolutionToInputs(unsigned width, unsigned height);
    void logCapabilityList(const std::vector<MivoSDKVideoCapabilityItem>& list, const QString& reason,
                           const MivoSDKVideoCapabilityItem* suggest);

    static void logInfo(const QString& text);
    static void logWarning(const QString& text);
    static void logVerbose(const QString& text);
    static void console(const QString& text);
    static void trace(const char* tag, const QString& text);
    // Off the main thread: runs `fn` there later (while this manager lives) and answers true.
    bool hopToMainThread(void (MISOVideoInputManager::*fn)());
    // Runs `fn` on the main thread after `seconds` while this manager lives.
    void later(double seconds, std::function<void()> fn);

    std::shared_ptr<media::MediaCore> core_;
    // The camera's one route (from the active source's picture) is this owner's plan.
    media::RouteOwner routeOwner_;
    // The active source the plan routes; written on the main thread, read by
    // the SDK's callbacks too. The sink knows it only from the route.
    std::atomic<std::uint64_t> activeSource_{MISOVideoInputSourceNone};
    std::unique_ptr<MediaEventDrain> drain_;
    std::shared_ptr<VirtualCameraSink> sink_;
    media::EndpointId endpoint_{};
    VirtualCameraHooks hooks_;

    // The sender lock's state (the sender and the gate themselves live in the sink).
    mutable std::mutex mutex_;
    bool isRegistered_ = false;
    bool teardownInProgress_ = false;
    bool deregisterInFlight_ = false;
    bool pendingPostMeetingPreviewRearm_ = false;
    bool pendingCameraRestore_ = false;
    bool pendingSendGateReassert_ = false;
    std::uint64_t registerEpoch_ = 0;
    std::uint64_t teardownGeneration_ = 0;
    std::uint64_t healthGeneration_ = 0;
    double lastRegisterAttempt_ = 0; // seconds on the program's clock; 0 never
    double lastRegisterCallAt_ = 0;
    double postMeetingDeregisterAt_ = 0;
    double cameraRestoreArmedAt_ = 0;
    double previewSendStoppedAt_ = 0;
    double senderReadyAt_ = 0;
    double sendGateReassertArmedAt_ = 0;
    double healthLastWarningAt_ = 0;
    std::atomic<unsigned> suggestedWidth_{0}, suggestedHeight_{0}, suggestedFPS_{0};

    // Main thread.
    Timer watchdog_;
    std::int64_t consecutiveMissingSenderTicks_ = 0;
    Timer restorePoll_;
    double restorePollDeadline_ = 0;
    bool handBackPending_ = false;
    Timer reassertPoll_;
    double reassertDeadline_ = 0;
    std::vector<Subscription> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo::videoin
