#pragma once
// The output library's audio devices: the system's output devices, the
// ingestor that plays meeting audio on one of them, and its input and output
// items, all endpoints of the media routing core.
//
//   auto backend = MISOLibAudioBackend::makeDefault();   // the sound server, or virtual devices
//   MISOLibAudioDeviceFinder finder(backend);
//   auto devices = finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput);
//   MISOLibAudioIngestor ingestor(backend);
//   ingestor.setDevice(devices.front());                 // one stream, one channel per device channel
//   ingestor.outputItems()[2]->setPlayback(ingestor.inputItems()[0].get(), MISOLibAudioChannelPanLeft,
//                                          MISOLibAudioChannelGainUnity, 0.04f); // a route in the core
//   ingestor.inputItems()[0]->ingestData(packet, false); // the SDK's audio thread
//
// The road in the core: a source (the meeting's audio) is routed into an
// input item ("device-render-node", a sink); the input item's own source
// ("render-node") is routed into the device channels that play it
// ("device-channel" sinks), each route with the channel's gain, pan and
// delay. The device's thread reads those routes once per request, as a
// delivery does, and applies them; a channel refuses a route it cannot play
// (a source other than one of its device's input items, settings out of
// range).
//
// Threads. Devices are listed and bound on any thread but one at a time per
// ingestor; routes are set on the main thread. Packets are ingested on the
// meeting's audio threads. The device's stream renders on the backend's
// audio thread, which never allocates, never locks against the main thread
// and reads only atomics, the item lists the ingestor published and the
// core's route tables. Items live as long as their ingestor.

#include "misolib/AudioTypes.h"

#include "core/media/MediaCore.h"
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
#include <span>
#include <vector>

namespace mivo {

// Posted (delivered on the main thread) when output devices come or go.
inline constexpr const char* MISOLibAudioDevicesDidChangeNotification = "MISOLibAudioDevicesDidChangeNotification";
// Posted (delivered on the main thread) by a backend after its input
// devices came or went, for everyone beside the one inputs handler.
inline constexpr const char* MISOLibAudioInputsDidChangeNotification = "MISOLibAudioInputsDidChangeNotification";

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
    int outputChannelCount() const { return input_ ? 0 : channels_; }
    // An input device (a source of the sound server) has input channels only.
    int inputChannelCount() const { return input_ ? channels_ : 0; }
    bool isInput() const { return input_; }
    static std::shared_ptr<const MISOLibAudioDevice> input(std::uint32_t audioDeviceID, QString uid, QString name,
                                                           int channels, std::vector<int> channelPositions = {})
    {
        auto d = std::make_shared<MISOLibAudioDevice>(audioDeviceID, std::move(uid), std::move(name), channels,
                                                      std::move(channelPositions));
        d->input_ = true;
        return d;
    }
    // The backend's own channel positions in channel order (may be empty).
    const std::vector<int>& channelPositions() const { return positions_; }

    bool operator==(const MISOLibAudioDevice& o) const { return id_ == o.id_ && uid_ == o.uid_ && input_ == o.input_; }

private:
    std::uint32_t id_;
    QString uid_;
    QString name_;
    int channels_;
    std::vector<int> positions_;
    bool input_ = false;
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

// What a capture stream hands over on its audio thread: interleaved signed
// 16-bit frames, `bytes` long, valid during the call only. Must not
// allocate or block.
class MISOLibAudioCaptureReceiver {
public:
    virtual ~MISOLibAudioCaptureReceiver() = default;
    virtual void captured(const std::int16_t* samples, std::uint32_t bytes, int sampleRate, int channels) noexcept = 0;
};

// Capture streams deliver 10 ms fragments at this rate.
inline constexpr int kMISOLibCaptureFrames = kMISOLibAudioRate / 100;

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
    // The input devices present now (`isInput()`), in the server's order.
    // The monitor of a sink that this program plays on is never one: what
    // it captured would be played back into itself.
    virtual std::vector<MISOLibAudioDevicePtr> inputDevices() { return {}; }
    // Called on any thread after inputs came or went (or a sink began or
    // stopped being played, which hides or shows its monitor).
    virtual void setInputsChangedHandler(std::function<void()>) {}
    // A 16-bit capture of every channel of `input` at kMISOLibAudioRate in
    // 10 ms fragments; null when the input is gone or refuses. `receiver`
    // must outlive the stream; once the stream is destroyed it is not called.
    virtual std::unique_ptr<MISOLibAudioStream> openCapture(const MISOLibAudioDevice&, MISOLibAudioCaptureReceiver&)
    {
        return nullptr;
    }

    // Whether the server still answers (it may stop or restart under us).
    virtual bool isConnected() const { return true; }
    // Connects to the server again after it was lost; true when it answers.
    // Call it on a worker, once no stream of this backend is open any more.
    virtual bool reconnect() { return true; }

    // The sound server when one answers (`server` null: the default one),
    // else the virtual devices; the choice is logged.
    static std::shared_ptr<MISOLibAudioBackend> makeDefault(const char* server = nullptr);

protected:
    // Any thread: posts MISOLibAudioInputsDidChangeNotification.
    static void postInputsChanged();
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
    // In the core: the sink the meeting's audio is routed into, and the
    // source the device channels that play it are routed from.
    media::EndpointId sinkEndpoint() const { return sinkId_; }
    media::EndpointId sourceEndpoint() const { return port_ ? port_->id() : media::EndpointId{}; }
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
    media::EndpointId sinkId_;
    std::shared_ptr<media::AudioSourcePort> port_;
    // Audio thread: this request's routes (read while `reading_`).
    std::span<const media::AudioRouteTable::Entry> routes_;
    bool reading_ = false;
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

// The route settings a channel plays its input item with: the pan choice
// as the side it takes, the gain step as its factor, the delay in seconds
// (clamped to 0..kMISOLibAudioMaxDelaySeconds).
media::AudioRouteSettings misoLibChannelRouteSettings(unsigned pan, unsigned gainReduction, float delaySeconds);

// One channel of the bound device, a sink of the media core that the device
// reads rather than calls. What it plays (an input item, with pan, gain
// reduction and delay) is its route in the core: each setter replaces the
// channel's routes with that one and publishes it, and the device plays it
// from its next request; the getters give what the setters put in force.
// Routes set in the core directly play the same way. Main thread.
class MISOLibAudioOutputItem final : public media::AudioSink {
public:
    int channel() const { return channel_; }
    media::EndpointId endpoint() const { return id_; }

    void setInputItem(MISOLibAudioInputItem* item) { setPlayback(item, pan_, gain_, delay_); }
    MISOLibAudioInputItem* inputItem() const { return input_; }
    void setPan(unsigned pan) { setPlayback(input_, pan, gain_, delay_); }
    unsigned pan() const { return pan_; }
    void setGainReduction(unsigned gain) { setPlayback(input_, pan_, gain, delay_); }
    unsigned gainReduction() const { return gain_; }
    // Seconds, 0 to kMISOLibAudioMaxDelaySeconds; other values are clamped.
    void setDelay(float seconds) { setPlayback(input_, pan_, gain_, seconds); }
    float delay() const { return delay_; }
    std::int64_t delayFrames() const { return std::lround(delay() * kMISOLibAudioRate); }
    // All of it in one publication. False when the core refused the route
    // (the item is not one of this device's); nothing changes then.
    bool setPlayback(MISOLibAudioInputItem* item, unsigned pan, unsigned gainReduction, float delaySeconds);
    // The level of what the channel played last, 0..20: its gauge in the
    // core's registry. Any thread.
    float level() const { return float(stats().gauge(rt::Gauge::LevelLeftMilli)) / 1000.0f; }

    // ---- as a sink ----
    // The device reads its routes; nothing is delivered to it.
    media::Delivery consumeAudio(const media::AudioBlock&, const media::AudioRouteSettings&) noexcept override
    {
        return media::Delivery::NotRunning;
    }
    // Only from an input item of its own device, with settings it can play:
    // a finite gain of 0..4 (+12 dB), a pan of -1..1, a delay of 0 to
    // kMISOLibAudioMaxDelaySeconds.
    bool acceptsRoute(media::EndpointId source, const media::AudioRouteSettings& settings) const override;

    struct Private;
    MISOLibAudioOutputItem(Private, int channel, std::shared_ptr<media::MediaCore> core,
                           std::shared_ptr<const std::vector<media::EndpointId>> sources);

private:
    friend class MISOLibAudioIngestor;
    // The channel's route as its playback settings say (none without an input item).
    media::RoutePlan routePlan() const;

    const int channel_;
    std::shared_ptr<media::MediaCore> core_;
    const media::RouteOwner routeOwner_;
    // The device's input items' sources (main thread; grows with the device).
    std::shared_ptr<const std::vector<media::EndpointId>> sources_;
    media::EndpointId id_;
    MISOLibAudioInputItem* input_ = nullptr;
    unsigned pan_ = MISOLibAudioChannelPanMono;
    unsigned gain_ = MISOLibAudioChannelGainUnity;
    float delay_ = 0.0f;
};

// Plays on one device: one output item per device channel, in channel order,
// and as many input items. Items are made when a device first needs them and
// kept (a device with fewer channels leaves the extra ones silent).
class MISOLibAudioIngestor final : private MISOLibAudioRenderer {
public:
    // Its items join `core` under `name` ("Speakers · channel 3").
    explicit MISOLibAudioIngestor(std::shared_ptr<MISOLibAudioBackend> backend,
                                  std::shared_ptr<media::MediaCore> core = media::MediaCore::sharedPtr(),
                                  QString name = QStringLiteral("audio device"));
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
    // order (metered channels only: the first kMaxMeteredChannels): the
    // channels' gauges in the core's registry.
    static constexpr int kMaxMeteredChannels = 64;
    std::vector<float> getAllOutputLevels() const;
    media::MediaCore& core() const { return *core_; }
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
    void makeItems(int channels);

    // One channel's share of a request: an input item with its route.
    struct Feed {
        MISOLibAudioInputItem* in;
        int channel;
        float left, right; // the factor of each side (pan and gain together)
        std::int64_t delayFrames;
    };
    static constexpr int kMaxFeeds = 256;

    std::shared_ptr<MISOLibAudioBackend> backend_;
    std::shared_ptr<media::MediaCore> core_;
    QString name_;
    std::shared_ptr<std::vector<media::EndpointId>> sources_ = std::make_shared<std::vector<media::EndpointId>>();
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
    std::atomic<int> levelChannels_{0};
    // The bound device's channels for the meters, read without the binding's
    // lock (items live as long as the ingestor).
    std::array<std::atomic<const MISOLibAudioOutputItem*>, kMaxMeteredChannels> metered_{};
    // Audio thread: this request's feeds, and how many feed each channel.
    std::array<Feed, kMaxFeeds> feeds_{};
    std::array<std::uint8_t, kMaxMeteredChannels> feedsOf_{};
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
