#pragma once
// The output library's audio devices: the system's output devices, the
// ingestor that plays meeting audio on one of them, and its input and output
// items.
//
//   auto backend = MISOLibAudioBackend::makeDefault();   // the sound server, or virtual devices
//   MISOLibAudioDeviceFinder finder(backend);
//   auto devices = finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput);
//   MISOLibAudioIngestor ingestor(backend);
//   ingestor.setDevice(devices.front());                 // one stream, one channel per device channel
//   ingestor.outputItems()[2]->setInputItem(ingestor.inputItems()[0].get());
//   ingestor.inputItems()[0]->ingestData(packet, false); // the SDK's audio thread
//
// Threads. Devices are listed and bound on any thread but one at a time per
// ingestor. Packets are ingested on the meeting's audio threads. The device's
// stream renders on the backend's audio thread, which never allocates, never
// locks against the main thread and reads only atomics and the item lists the
// ingestor published (snapshots). Items live as long as their ingestor.

#include "misolib/AudioTypes.h"

#include "core/media/MediaSink.h"

#include <QString>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace mivo {

// Posted (delivered on the main thread) when output devices come or go.
inline constexpr const char* MISOLibAudioDevicesDidChangeNotification = "MISOLibAudioDevicesDidChangeNotification";

inline constexpr int MISOLibAudioDeviceTypeInput = 1;
inline constexpr int MISOLibAudioDeviceTypeOutput = 2;

// Which side of a source a channel plays: both sides mixed, left or right.
enum MISOLibAudioChannelPan : unsigned {
    MISOLibAudioChannelPanMono = 0,
    MISOLibAudioChannelPanLeft = 1,
    MISOLibAudioChannelPanRight = 2,
};

// Every device stream runs at this rate; sources of other rates are resampled on intake.
inline constexpr int kMISOLibAudioRate = 48000;
// The longest delay an output item applies.
inline constexpr float kMISOLibAudioMaxDelaySeconds = 2.0f;

// One system output device. The same object stands for a device while it is
// present; a device that leaves and comes back is a new object with the same
// `uid` and `name` and possibly another `audioDeviceID`.
class MISOLibAudioDevice {
public:
    MISOLibAudioDevice(std::uint32_t audioDeviceID, QString uid, QString name, int channels,
                       std::vector<int> channelPositions = {})
        : id_(audioDeviceID), uid_(std::move(uid)), name_(std::move(name)), channels_(channels),
          positions_(std::move(channelPositions))
    {
    }
    // The system's id while the device is present.
    std::uint32_t audioDeviceID() const { return id_; }
    // Stable across unplug and replug (the server's device name).
    const QString& uid() const { return uid_; }
    // What the operator sees.
    const QString& name() const { return name_; }
    int outputChannelCount() const { return channels_; }
    // The backend's own channel positions in channel order (may be empty).
    const std::vector<int>& channelPositions() const { return positions_; }

    bool operator==(const MISOLibAudioDevice& o) const { return id_ == o.id_ && uid_ == o.uid_; }

private:
    std::uint32_t id_;
    QString uid_;
    QString name_;
    int channels_;
    std::vector<int> positions_;
};
using MISOLibAudioDevicePtr = std::shared_ptr<const MISOLibAudioDevice>;

// What a device stream asks for on its audio thread: `frames` interleaved
// float frames of `channels` channels. Must not allocate or block.
class MISOLibAudioRenderer {
public:
    virtual ~MISOLibAudioRenderer() = default;
    virtual void render(float* out, int frames, int channels) noexcept = 0;
};

// A playing stream on one device; destroying it returns only once the
// renderer is no longer called.
class MISOLibAudioStream {
public:
    virtual ~MISOLibAudioStream() = default;
    virtual bool isRunning() const = 0;
};

// Where devices come from: the sound server or the virtual devices.
class MISOLibAudioBackend {
public:
    virtual ~MISOLibAudioBackend() = default;
    virtual QString backendName() const = 0;
    // The output devices present now, in the server's order.
    virtual std::vector<MISOLibAudioDevicePtr> outputDevices() = 0;
    // Called on any thread after devices came or went.
    virtual void setDevicesChangedHandler(std::function<void()> handler) = 0;
    // A stream with as many channels as the device has; null when the device
    // is gone or refuses. `renderer` must outlive the stream.
    virtual std::unique_ptr<MISOLibAudioStream> openStream(const MISOLibAudioDevice& device,
                                                           MISOLibAudioRenderer& renderer) = 0;
    // Whether the server still answers (it may stop or restart under us).
    virtual bool isConnected() const { return true; }
    // Connects to the server again after it was lost; true when it answers.
    // Call it on a worker, once no stream of this backend is open any more.
    virtual bool reconnect() { return true; }

    // The sound server when one answers (`server` null: the default one),
    // else the virtual devices; the choice is logged.
    static std::shared_ptr<MISOLibAudioBackend> makeDefault(const char* server = nullptr);
};

// A source of sound: a ring of stereo frames at the stream rate that packets
// are ingested into, and that output items play from. In the media routing
// core it is a sink: the routes bring it the meeting's blocks.
//
// The meeting's clock and the device's clock never run at quite the same
// rate. The device's thread reads the ring through a resampler whose ratio
// follows how much the ring holds (its fill, smoothed), so the latency stays
// at its target instead of growing or shrinking with the drift. What it
// produced is kept, in device frames, as a history: a channel's delay reads
// that history a fixed number of device frames back, a true time delay.
//
// One producer at a time and no lock: a second thread delivering at the same
// moment is turned away (counted), never waited for.
class MISOLibAudioInputItem final : public media::AudioSink {
public:
    static constexpr std::int64_t kRingFrames = 1 << 16;    // ~1.4 s of intake
    static constexpr std::int64_t kHistoryFrames = 1 << 17; // ~2.7 s: the longest delay and a block

    MISOLibAudioInputItem();
    MISOLibAudioInputItem(const MISOLibAudioInputItem&) = delete;
    MISOLibAudioInputItem& operator=(const MISOLibAudioInputItem&) = delete;

    // Meeting audio thread. Copies the packet (16-bit interleaved, 1 or 2
    // channels) into the ring. `mux`: the packet is one voice of a mix and is
    // summed with the other voices of the same round.
    void ingestData(const MISOLibAudioDataStruct& data, bool mux);
    // The same for a block a route brings: the route's `mix` is `mux`, the
    // block's key names the voice. Refused while the device does not play it.
    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override;
    // Drops what is buffered (a new source starts clean).
    void reset();
    // Whether the device's stream plays this item.
    bool isReady() const { return ready_.load(std::memory_order_acquire); }

    std::uint64_t underflows() const { return underflows_.load(std::memory_order_relaxed); }
    std::uint64_t droppedPackets() const { return dropped_.load(std::memory_order_relaxed); }
    // Frames skipped because the intake ran far ahead of the device (a burst
    // after a stall); never for clock drift, which the resampler absorbs.
    std::uint64_t skippedFrames() const { return skipped_.load(std::memory_order_relaxed); }
    // Source frames read per device frame (1 when both clocks agree).
    double playbackRatio() const { return ratioSeen_.load(std::memory_order_relaxed); }

private:
    friend class MISOLibAudioIngestor;
    // Audio thread, once per device request: starts, realigns or adapts the
    // resampling ratio from the fill, aiming at `target` frames; the
    // request is `frames` long.
    void prepare(std::int64_t target, int frames) noexcept;
    // Audio thread: sizes the history for a delay of `delayFrames` before
    // the chunk at device frame `at`.
    void keepHistory(std::int64_t delayFrames, std::int64_t at) noexcept;
    // Audio thread: the next `frames` device frames into the history at `at`.
    void produce(int frames, std::int64_t at) noexcept;
    void publishRead() noexcept;
    media::Delivery ingest(const std::int16_t* samples, std::int64_t frames, int channels, std::uint32_t sampleRate,
                           std::uint32_t voice, bool mux) noexcept;
    media::Delivery writePacket(const std::int16_t* samples, std::int64_t frames, int channels, std::uint32_t sampleRate,
                                std::uint32_t voice, bool mux) noexcept;
    void put(std::int64_t pos, float l, float r, bool add) noexcept;

    const void* owner_ = nullptr; // the ingestor whose stream reads this item
    std::unique_ptr<float[]> ring_; // stereo frames
    std::unique_ptr<float[]> history_; // stereo device frames
    std::atomic<std::int64_t> writePos_{0};
    std::atomic<std::int64_t> readPos_{0}; // whole frames, for the producer's room check
    std::atomic<std::int64_t> resetGen_{0};
    std::atomic<bool> ready_{false};
    std::atomic<std::uint64_t> underflows_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> skipped_{0};
    std::atomic<double> ratioSeen_{1.0};

    // Producer side (meeting threads, one at a time).
    std::atomic_flag producing_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> restartProducer_{false};
    std::int64_t zeroedTo_ = 0;
    std::int64_t mixEnd_ = 0;
    static constexpr int kMaxVoices = 64;
    std::uint32_t voices_[kMaxVoices] = {};
    int voiceCount_ = 0;
    bool mixOpen_ = false;
    double resamplePhase_ = 0;

    // Consumer side (the audio thread only).
    double readAt_ = 0;      // source frame played next (fractional)
    double ratio_ = 1.0;
    double fillAverage_ = 0;
    std::int64_t playedSinceStart_ = 0; // device frames
    std::int64_t seenResetGen_ = 0;
    std::int64_t historyFrom_ = 0; // device frames before this hold nothing of the current source
    std::int64_t historySize_ = 0; // frames of history in use (a power of two)
    std::int64_t silentSince_ = std::numeric_limits<std::int64_t>::max(); // the history holds silence from here on
    std::int64_t longestDelay_ = 0; // of the channels playing this source, in device frames
    bool playing_ = false;
};

// One channel of the bound device: plays its input item with pan, gain
// reduction and delay; all setters take effect at the next block.
class MISOLibAudioOutputItem {
public:
    explicit MISOLibAudioOutputItem(int channel) : channel_(channel) {}
    int channel() const { return channel_; }

    void setInputItem(MISOLibAudioInputItem* item) { input_.store(item, std::memory_order_release); }
    MISOLibAudioInputItem* inputItem() const { return input_.load(std::memory_order_acquire); }
    void setPan(unsigned pan) { pan_.store(pan, std::memory_order_relaxed); }
    unsigned pan() const { return pan_.load(std::memory_order_relaxed); }
    void setGainReduction(unsigned gain) { gain_.store(gain, std::memory_order_relaxed); }
    unsigned gainReduction() const { return gain_.load(std::memory_order_relaxed); }
    // Seconds, 0 to kMISOLibAudioMaxDelaySeconds; other values are clamped.
    void setDelay(float seconds);
    float delay() const { return delay_.load(std::memory_order_relaxed); }
    std::int64_t delayFrames() const { return std::lround(delay() * kMISOLibAudioRate); }
    // The level of what the channel played last, 0..20.
    float level() const { return level_.load(std::memory_order_relaxed); }

private:
    friend class MISOLibAudioIngestor;
    const int channel_;
    std::atomic<MISOLibAudioInputItem*> input_{nullptr};
    std::atomic<unsigned> pan_{MISOLibAudioChannelPanMono};
    std::atomic<unsigned> gain_{MISOLibAudioChannelGainUnity};
    std::atomic<float> delay_{0.0f};
    std::atomic<float> level_{0.0f};
};

// Plays on one device: one output item per device channel, in channel order,
// and as many input items. Items are made when a device first needs them and
// kept (a device with fewer channels leaves the extra ones silent).
class MISOLibAudioIngestor final : private MISOLibAudioRenderer {
public:
    explicit MISOLibAudioIngestor(std::shared_ptr<MISOLibAudioBackend> backend);
    ~MISOLibAudioIngestor() override;
    MISOLibAudioIngestor(const MISOLibAudioIngestor&) = delete;
    MISOLibAudioIngestor& operator=(const MISOLibAudioIngestor&) = delete;

    // Plays on `device` (null: on none). Returns once the old stream is closed.
    void setDevice(MISOLibAudioDevicePtr device);
    MISOLibAudioDevicePtr device() const;
    bool isPlaying() const;

    using OutputItems = std::vector<std::shared_ptr<MISOLibAudioOutputItem>>;
    using InputItems = std::vector<std::shared_ptr<MISOLibAudioInputItem>>;
    // The items of the bound device's channels (the first N of all made).
    OutputItems outputItems() const;
    InputItems inputItems() const;
    // Level (0..20) of output channel `index`; 0 outside.
    float getLevelForOutput(int index) const;
    // The levels (0..20) of every channel of the bound device, in channel
    // order (metered channels only: the first kMaxMeteredChannels). Relaxed
    // loads: never waits for a binding or the audio thread.
    static constexpr int kMaxMeteredChannels = 64;
    std::vector<float> getAllOutputLevels() const;
    // The latency the stream holds its sources at: what the device asks for
    // at once, plus one meeting packet (at least 20 ms).
    double targetLatency() const
    {
        return double(targetFrames_.load(std::memory_order_relaxed)) / kMISOLibAudioRate;
    }

private:
    struct Items {
        OutputItems outputs;
        InputItems inputs;
        int channels = 0;
    };
    void render(float* out, int frames, int channels) noexcept override;

    std::shared_ptr<MISOLibAudioBackend> backend_;
    mutable std::mutex mutex_; // binding, never taken by the audio thread
    MISOLibAudioDevicePtr device_;
    std::unique_ptr<MISOLibAudioStream> stream_;
    OutputItems allOutputs_;
    InputItems allInputs_;
    // What the audio thread reads: changed only while no stream runs.
    Items active_;
    // Audio thread: device frames rendered, and the largest request seen.
    std::int64_t deviceFrame_ = 0;
    int largestRequest_ = 0;
    std::atomic<std::int64_t> targetFrames_{kMISOLibAudioRate / 50};
    // What the audio thread measured last, per channel, and how many count.
    std::array<std::atomic<float>, kMaxMeteredChannels> levels_{};
    std::atomic<int> levelChannels_{0};
};

// Lists output devices and tells its delegate when they change.
class MISOLibAudioDeviceManagerDelegate {
public:
    virtual ~MISOLibAudioDeviceManagerDelegate() = default;
    // Any thread.
    virtual void devicesChanged() = 0;
    virtual void defaultInputDeviceDidChange() {}
    virtual void defaultOutputDeviceDidChange() {}
};

// One finder per backend: it takes the backend's change handler.
class MISOLibAudioDeviceFinder {
public:
    explicit MISOLibAudioDeviceFinder(std::shared_ptr<MISOLibAudioBackend> backend);
    ~MISOLibAudioDeviceFinder();

    // Output devices (type 2) present now; any other type gives none.
    std::vector<MISOLibAudioDevicePtr> getDeviceObjectsWithType(int type) const;
    // A change calls the delegate (on the backend's thread) and posts
    // MISOLibAudioDevicesDidChangeNotification. The delegate must outlive the finder.
    void setDelegate(MISOLibAudioDeviceManagerDelegate* delegate);
    const std::shared_ptr<MISOLibAudioBackend>& backend() const { return backend_; }

private:
    struct Shared {
        std::mutex mutex;
        MISOLibAudioDeviceManagerDelegate* delegate = nullptr;
    };
    std::shared_ptr<MISOLibAudioBackend> backend_;
    std::shared_ptr<Shared> shared_;
};

} // namespace mivo
