#pragma once
// One open audio input in the media core: a source port (kind "audio-input")
// that takes each interleaved 16-bit buffer on the thread that delivers it
// (a sound-server capture, a card's or a network source's receiver), splits
// it into one mono block per channel and hands each on, keyed by
// `channelKey(channel)`, so a route from the port takes one channel. Each
// channel is metered where it is split: its level (0..20, 60 dB range) is a
// relaxed atomic that the meters' timer reads.
//
//   auto port = std::make_shared<AudioInputPort>(core, id, "Desk mic", media::PersistentDevice);
//   backend->openCapture(device, *port);                 // the capture thread calls `captured`
//   plan.audio.push_back({port->endpoint(), talkback, {}, AudioInputPort::channelKey(2)}); // a route plan takes channel 2
//   float l = port->level(2);                           // any thread
//
// Buffers that cannot be right (no samples; a rate of 0 or outside 8-192
// kHz; fewer than 1 or more than 64 channels; an odd byte length or less
// than one frame) are refused whole, counted by reason, and told to the main
// thread through the port's event queue (one event while the last is
// unread), which logs them at most once a second. A trailing partial frame
// of an otherwise good buffer is left out. A change of channel count is
// told the same way.
//
// A channel that is cleaned (noise suppression, echo cancellation: the
// capture's `CaptureCleaning`) is handed to a second port of the input's,
// "audio-input-capture", and comes back cleaned to the usual one with its
// usual key, so that whoever routes from the input gets it cleaned.
//
// Delivery thread: no allocation, no lock, no wait; one thread at a time (a
// second is turned away, as the core's ports do). The port is made and
// dropped on the main thread, its capture stopped first.

#include "audio/inputs/AudioInputIdentity.h"
#include "audio/processing/CaptureCleaning.h"

#include "core/media/MediaCore.h"
#include "core/media/MediaEvents.h"
#include "misolib/AudioDevices.h"

#include <array>
#include <atomic>
#include <memory>

namespace mivo::audioin {

class AudioInputPort final : public MISOLibAudioCaptureReceiver, public audioproc::CleanableInput {
public:
    static constexpr int kMaxChannels = 64;
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 192000;
    // Frames split at once; a longer buffer goes on in pieces of this size.
    static constexpr std::uint32_t kMaxFrames = 4800;

    // Key 0 means "every block" to a route, so channel c travels as c + 1.
    static constexpr std::int64_t channelKey(int channel) { return std::int64_t(channel) + 1; }

    enum class Refusal : std::uint8_t { NoSamples, BadRate, BadChannels, BadLength, Count };
    static const char* refusalText(Refusal r);

    AudioInputPort(std::shared_ptr<media::MediaCore> core, AudioDeviceIdentifier id, std::string name,
                   std::uint32_t capabilities, const rt::MediaClock* clock = nullptr);
    ~AudioInputPort() override;
    AudioInputPort(const AudioInputPort&) = delete;
    AudioInputPort& operator=(const AudioInputPort&) = delete;

    const AudioDeviceIdentifier& identifier() const { return id_; }
    media::EndpointId endpoint() const override { return port_->id(); }
    // ---- the cleaning of channels (CaptureCleaning) ----
    media::EndpointId captureEndpoint() override;
    void setCleaned(int channel, bool cleaned) noexcept override;
    void deliverCleaned(const media::AudioBlock& block) noexcept override { port_->deliver(block); }
    // Main thread, before the first buffer: where format changes and refusals are told.
    void setEvents(std::shared_ptr<media::MediaEventQueue> events) { events_ = std::move(events); }

    // Delivery thread.
    void captured(const std::int16_t* samples, std::uint32_t bytes, int sampleRate, int channels) noexcept override;

    // ---- any thread ----
    float level(int channel) const noexcept
    {
        return channel >= 0 && channel < kMaxChannels ? levels_[std::size_t(channel)].load(std::memory_order_relaxed) : 0.0f;
    }
    // The channel count of the last good buffer (0 before any).
    int channelCount() const noexcept { return channels_.load(std::memory_order_relaxed); }
    std::uint64_t refused(Refusal r) const noexcept { return refused_[std::size_t(r)].load(std::memory_order_relaxed); }
    std::uint64_t refusedTotal() const noexcept;
    // Main thread, on the refusal event: lets the next refusal be told.
    void refusalSeen() noexcept { refusalPending_.store(false, std::memory_order_release); }
    // Clears the meters (the input stopped).
    void clearLevels() noexcept;

private:
    void refuse(Refusal r, rt::MediaTimePoint at) noexcept;
    void split(const std::int16_t* samples, std::uint32_t frames, int channels, std::uint32_t rate,
               rt::MediaTimePoint at) noexcept;

    std::shared_ptr<media::MediaCore> core_;
    AudioDeviceIdentifier id_;
    const rt::MediaClock* clock_;
    std::shared_ptr<media::AudioSourcePort> port_;
    std::shared_ptr<media::MediaEventQueue> events_;
    // Made on the main thread before the first channel is cleaned; read by
    // the delivery thread only for a channel whose flag says so.
    std::shared_ptr<media::AudioSourcePort> capture_;
    std::array<std::atomic<bool>, kMaxChannels> cleaned_{};
    std::unique_ptr<std::int16_t[]> mono_; // kMaxFrames, made with the port
    std::array<std::atomic<float>, kMaxChannels> levels_{};
    std::array<std::atomic<std::uint64_t>, std::size_t(Refusal::Count)> refused_{};
    std::atomic<int> channels_{0};
    std::atomic<bool> refusalPending_{false};
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

} // namespace mivo::audioin
