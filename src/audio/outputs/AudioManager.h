#pragma once
// The ISO audio outputs: the meeting's raw audio (mix, each participant, the
// screen share, interpretation) goes into four fixed buffers and from there,
// as sources of the media routing core, into the render nodes of every chosen
// output device and into the ISO video outputs as their embedded audio (both
// sinks of the core). The manager works out the routes on the main thread and
// publishes them to the core. Owns the chosen devices (the lister), finds the
// present ones in the background and binds them again after a change, and
// answers the audio commands over OSC.
//
// Threads. Everything but the four SDK callbacks runs on the main thread.
// The callbacks run on the SDK's audio threads, one at a time for each kind
// (the SDK serialises them); each kind writes its own buffer, takes no lock,
// and reaches the sinks only through the core's published routes and the
// voices published here, so nothing they touch is changed under them or
// freed by them. Device rescans run one at a time on a worker of their own.

#include "audio/outputs/AudioDeviceLister.h"
#include "audio/outputs/AudioRouting.h"

#include "misolib/StreamOutput.h"

#include "mivosdk/MivoSDKRawDataController.h"

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "core/media/MediaCore.h"
#include "core/rt/Snapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace mivo {

class BackgroundWriter;
class StreamManagerModel;

class MISOAudioManager : public SharedInstance<MISOAudioManager>,
                         public std::enable_shared_from_this<MISOAudioManager>,
                         public MivoSDKAudioRawDataDelegate,
                         public MISOLibAudioDeviceManagerDelegate {
public:
    static constexpr std::size_t kBufferBytes = 50000;

    // Devices of the sound server, or virtual ones where none answers.
    MISOAudioManager();
    explicit MISOAudioManager(std::shared_ptr<MISOLibAudioBackend> backend);
    ~MISOAudioManager() override;
    MISOAudioManager(const MISOAudioManager&) = delete;
    MISOAudioManager& operator=(const MISOAudioManager&) = delete;

    static MISOAudioManager& sharedManager() { return shared(); }

    const std::shared_ptr<MISOLibAudioBackend>& backend() const { return backend_; }
    MISOAudioDeviceLister& audioDeviceLister() { return *lister_; }
    // A different lister is rescanned at once.
    void setAudioDeviceLister(std::shared_ptr<MISOAudioDeviceLister> lister);
    // The ISO video outputs (embedded audio, Output mode); null: none. Raw
    // audio stops when the model's capture engine leaves RUNNING.
    void setStreamModel(std::shared_ptr<StreamManagerModel> model);
    // Unique Speaker channels hear whoever this names.
    void followActiveSpeaker(Observable<std::uint32_t>& activeSpeakerUserID);
    StreamManagerModel* streamModel() const { return streams_.get(); }

    // ---- raw audio ----
    bool audioIsStarted() const { return audioIsStarted_; }
    void startAudio();
    // Also cancels a pending subscribe retry.
    void stopAudio();
    bool subscribeRetryPending() const { return retry_.isActive(); }
    void recordingStarted() { startAudio(); }
    void meetingEnded();
    void appWillTerminate();

    // ---- device operations ----
    // Builds a chosen device per system device, appends them, then `completion` (main thread).
    void addDevices(std::vector<MISOLibAudioDevicePtr> devices, std::function<void()> completion = {});
    void addDevice(MISOLibAudioDevicePtr device);
    void removeDevice(const MISOAudioDevicePtr& device);
    // Any thread: schedules a rescan (the device finder's callback).
    void devicesChanged() override;
    // The generation of the newest rescan request, and of the last one applied.
    std::uint64_t rescanGeneration() const { return generation_; }
    std::uint64_t appliedRescanGeneration() const { return applied_; }

    // The sound server went away: every device is unbound and the manager
    // connects again off the main thread, 0.5 s later, then after doubling
    // waits up to 10 s apart, until it answers; the devices are then found
    // again (by name) with their routes.
    static constexpr Duration kReconnectFirstDelay = std::chrono::milliseconds(500);
    static constexpr Duration kReconnectLongestDelay = std::chrono::seconds(10);
    bool isReconnecting() const { return reconnecting_; }
    // The wait before the next attempt, and the attempts made so far.
    Duration reconnectDelay() const { return backoff_; }
    int reconnectAttempts() const { return reconnectAttempts_; }
    // An attempt is waiting for its time (none while one runs).
    bool reconnectScheduled() const { return reconnect_.isActive(); }

    // ---- OSC ----
    void registerMessages();

    // ---- routing ----
    // Main thread: works out the routes and publishes them to the media core
    // (after any change; nothing is published when they stay the same).
    void publishRouting();
    // The core's handle of each path of the meeting's raw audio.
    media::EndpointId source(AudioPath path) const { return ports_[std::size_t(path)]->id(); }

    // Participants whose own audio a render node plays now, over all
    // devices (the unique-speaker outputs skip them). Main thread.
    std::vector<std::int64_t> renderedParticipantIDs() const;
    void setActiveSpeakerUserID(std::int64_t id) { activeSpeaker_.store(id, std::memory_order_relaxed); }
    std::int64_t activeSpeakerUserID() const { return activeSpeaker_.load(std::memory_order_relaxed); }

    // ---- the SDK's raw audio (its audio threads) ----
    void onMixedAudioRawDataReceived(MivoSDKAudioRawData* data) override;
    void onOneWayAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID userID) override;
    void onShareAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID userID) override;
    void onOneWayInterpreterAudioRawDataReceived(MivoSDKAudioRawData* data, const QString& languageName) override;

    // Packets dropped for being larger than a buffer.
    std::uint64_t oversizePackets() const { return oversize_.load(std::memory_order_relaxed); }
    // The last levels (0..20) of the mixed buffer.
    std::pair<float, float> mixedLevels() const;

private:
    // One kind's packet buffer. Its callbacks come one at a time; one that
    // came while another was inside (which the SDK promises never happens)
    // is turned away rather than waited for.
    struct Buffer {
        std::atomic_flag inside = ATOMIC_FLAG_INIT;
        std::unique_ptr<std::uint8_t[]> data{new std::uint8_t[kBufferBytes]};
        std::unique_ptr<std::uint8_t[]> rightData{new std::uint8_t[kBufferBytes]};
        MISOLibAudioDataStruct record;
    };
    // Copies a packet into `buffer`; false when it is dropped.
    bool store(Buffer& buffer, const MivoSDKAudioRawData& data);
    // Hands the packet in `record` to every sink the path's routes name.
    void deliver(AudioPath path, const MISOLibAudioDataStruct& record, std::int64_t key);

    void startRescan();
    void soundServerLost();
    void attemptReconnect();
    MivoSDKAudioRawDataHelper* helper() const;
    int subscribe();
    void observeStreams();
    // Follows the participants that render nodes play through a rejoin.
    void watchRenderedParticipants();

    std::shared_ptr<MISOLibAudioBackend> backend_;
    std::shared_ptr<MISOLibAudioDeviceFinder> finder_;
    std::shared_ptr<MISOAudioDeviceLister> lister_;
    std::shared_ptr<StreamManagerModel> streams_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    Buffer mixed_, single_, share_, interpretation_;
    std::atomic<std::uint64_t> oversize_{0};
    std::atomic<std::int64_t> activeSpeaker_{0};
    std::shared_ptr<media::MediaCore> media_;
    std::array<std::shared_ptr<media::AudioSourcePort>, kAudioPathCount> ports_;
    Snapshot<AudioVoices> voices_;
    // The routes from the meeting's audio paths to the devices and embedded audio: one plan.
    media::RouteOwner routeOwner_;

    bool audioIsStarted_ = false;
    Timer retry_;
    // Reports dropped packets on the main thread, at most once a second.
    Timer dropReport_;
    std::uint64_t oversizeReported_ = 0;
    std::vector<Subscription> observers_;
    std::vector<Subscription> streamObservers_;
    std::vector<Subscription> participantWatches_;
    Subscription stateObserver_;
    Subscription speakerObserver_;

    Timer reconnect_;
    Duration backoff_ = kReconnectFirstDelay;
    bool reconnecting_ = false;
    bool reportRebound_ = false;
    int reconnectAttempts_ = 0;
    std::unique_ptr<BackgroundWriter> rescans_;
    std::unique_ptr<BackgroundWriter> reconnects_; // made at the first loss
    std::uint64_t generation_ = 0;
    std::uint64_t applied_ = 0;
};

} // namespace mivo
