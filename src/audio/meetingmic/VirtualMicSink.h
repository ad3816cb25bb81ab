#pragma once
// The meeting microphone in the media core: the audio sink ("meeting-mic",
// Network) that the meeting-microphone route feeds with the selected input's
// channel, and that hands 10 ms packets to the meeting SDK's sender.
//
// Each block passes the gates in order; the first that fails drops it under
// its reason: the kind of input the route carries is not the active one
// (both read on the route, `AudioRouteSettings::choice`: "gate1-source"), the operator is muted in the meeting ("gate2-muted"),
// the SDK handed over no sender ("gate3-noSender") or has not opened the
// send path ("gate3-sendInactive"). While talkback suppresses the meeting
// microphone (the route's gain is 0) the block goes on as silence of the
// same length ("gate4-suppressed(silence)"). The sink plays a route at its
// full level or silent and refuses any other gain, pan, delay or mix. A packet that finds the sender gone or the
// gate shut when it is cut is dropped too ("send-dropped-nosender"). A
// format with no 10 ms packet size is refused ("format-refused").
//
// Delivery thread: no lock, no allocation, no wait. Everything the control
// side changes besides the route (sender, gate, mute) is an atomic. The
// sender is withdrawn with `publishSender(nullptr)`, which returns once no
// send is in flight, so the SDK's sender is never called after its owner
// has been told it is gone. Drops are counted per reason while reporting is
// on; which of them deserve a log line (a new reason, or the first after
// packets flowed) and the first packet of a meeting go to the main thread
// through the event queue given at construction: a drop as `Dropped` with
// the source code as key and the reason | count << 8 as value, the first
// packet as `FirstDelivery` with the rate as key and the channels as value.

#include "audio/meetingmic/MicPacketChunker.h"

#include "core/media/MediaEvents.h"
#include "core/media/MediaSink.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class MivoSDKAudioRawDataSender;

namespace mivo::meetingmic {

// `MISOAudioInputSource`: where the meeting microphone's audio comes from.
enum MISOAudioInputSource : std::uint64_t {
    MISOAudioInputSourceNone = 0,
    MISOAudioInputSourceHardwareMic = 1,
    MISOAudioInputSourceNDI = 2,
    MISOAudioInputSourceSDI = 3,
    MISOAudioInputSourceAJA = 4,
};

enum class MicDrop : std::uint8_t {
    Source,
    Muted,
    NoSender,
    SendInactive,
    Suppressed,
    SendDroppedNoSender,
    FormatRefused,
    Count,
};
const char* micDropText(MicDrop reason);

class VirtualMicSink final : public media::AudioSink {
public:
    explicit VirtualMicSink(std::shared_ptr<media::MediaEventQueue> events);

    // ---- delivery thread ----
    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override;
    bool acceptsRoute(media::EndpointId source, const media::AudioRouteSettings& settings) const override;

    // ---- main thread ----
    void onRouted() override;
    void onUnrouted() override;
    // Called by the hooks above (set before the first route).
    std::function<void(bool routed)> routedChanged;
    void setEndpoint(media::EndpointId id) { endpoint_ = id; }
    media::EndpointId endpoint() const { return endpoint_; }

    // ---- control (main thread or the SDK's callback threads) ----
    void setMuted(bool muted) noexcept { muted_.store(muted, std::memory_order_relaxed); }
    bool muted() const noexcept { return muted_.load(std::memory_order_relaxed); }
    // Null withdraws the sender and returns once no packet is being handed to it.
    void publishSender(MivoSDKAudioRawDataSender* sender) noexcept;
    void setSendActive(bool open) noexcept { sendActive_.store(open, std::memory_order_release); }
    // The queued samples are dropped at the next block (the meeting ended).
    void requestClear() noexcept { clear_.store(true, std::memory_order_release); }
    // Drops are counted and told only while reporting is on.
    void setDropReporting(bool on) noexcept { reporting_.store(on, std::memory_order_relaxed); }
    // Empties the counts, forgets the last reason, re-arms the drop line and zeroes the packet count.
    void resetDrops() noexcept;
    // The next packet sent is told as the meeting's first.
    void rearmFirstPacket() noexcept { firstPacketTold_.store(false, std::memory_order_relaxed); }

    // ---- any thread ----
    std::uint64_t dropCount(MicDrop reason) const noexcept
    {
        return drops_[std::size_t(reason)].load(std::memory_order_relaxed);
    }
    // The last reason counted, or Count for none.
    MicDrop lastDrop() const noexcept { return MicDrop(lastDrop_.load(std::memory_order_relaxed)); }
    std::uint64_t packetsSent() const noexcept { return packets_.load(std::memory_order_relaxed); }
    // Samples queued and not yet sent (the delivery thread's figure; tests and the benchmark).
    std::size_t queuedSamples() const noexcept { return chunker_.queuedSamples(); }

private:
    void noteDrop(MicDrop reason, std::uint64_t source, const media::AudioBlock& block) noexcept;
    // `samples` null: silence of the block's length.
    media::Delivery chunk(const std::int16_t* samples, const media::AudioBlock& block, std::uint64_t source) noexcept;

    std::shared_ptr<media::MediaEventQueue> events_;
    media::EndpointId endpoint_{};
    MicPacketChunker chunker_;
    std::atomic<MivoSDKAudioRawDataSender*> sender_{nullptr};
    std::atomic<bool> sendActive_{false};
    std::atomic<bool> muted_{false};
    std::atomic<bool> clear_{false};
    std::atomic<bool> reporting_{false};
    std::atomic<bool> armed_{true};
    std::atomic<bool> firstPacketTold_{false};
    std::atomic<std::uint8_t> lastDrop_{std::uint8_t(MicDrop::Count)};
    std::array<std::atomic<std::uint64_t>, std::size_t(MicDrop::Count)> drops_{};
    std::atomic<std::uint64_t> packets_{0};
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

} // namespace mivo::meetingmic
