/*
 * Takes audio blocks from the route and passes them on to the SDK's sender as packets.
 * consumeAudio() claims the busy flag, runs the gates and calls chunk(), which queues the samples
 * in the chunker and sends what comes out whole. Control threads touch only atomics; the chunker
 * belongs to whoever holds the busy flag, and publishSender() waits on that same flag. Drops go
 * through noteDrop(), which counts them and decides which are posted as events.
 */
#include "audio/meetingmic/VirtualMicSink.h"

#include "mivosdk/MivoSDKRawDataController.h"

#include <thread>

namespace mivo::meetingmic {

// Count stands for no reason at all, as lastDrop() gives it before the first drop, and reads
// "none".
const char* micDropText(MicDrop reason)
{
    switch (reason) {
    case MicDrop::Source: return "gate1-source";
    case MicDrop::Muted: return "gate2-muted";
    case MicDrop::NoSender: return "gate3-noSender";
    case MicDrop::SendInactive: return "gate3-sendInactive";
    case MicDrop::Suppressed: return "gate4-suppressed(silence)";
    case MicDrop::SendDroppedNoSender: return "send-dropped-nosender";
    case MicDrop::FormatRefused: return "format-refused";
    case MicDrop::Count: break;
    }
    return "none";
}

VirtualMicSink::VirtualMicSink(std::shared_ptr<media::MediaEventQueue> events) : events_(std::move(events)) {}

void VirtualMicSink::onRouted()
{
    if (routedChanged)
        routedChanged(true);
}

void VirtualMicSink::onUnrouted()
{
    if (routedChanged)
        routedChanged(false);
}

// Null is stored before the wait, so a delivery that starts later finds no sender. Must not be
// called with null from inside the sender's send(): the busy flag is held there and the wait would
// never end.
void VirtualMicSink::publishSender(MivoSDKAudioRawDataSender* sender) noexcept
{
    sender_.store(sender, std::memory_order_seq_cst);
    if (sender)
        return;
    // A delivery that may have loaded the old sender raised the busy flag
    // before it did (both sequentially consistent): wait for it to leave.
    while (busy_.test(std::memory_order_seq_cst))
        std::this_thread::yield();
}

// The fields are reset one by one, so a drop noted meanwhile may survive in some of them.
void VirtualMicSink::resetDrops() noexcept
{
    for (auto& d : drops_)
        d.store(0, std::memory_order_relaxed);
    lastDrop_.store(std::uint8_t(MicDrop::Count), std::memory_order_relaxed);
    armed_.store(true, std::memory_order_relaxed);
    packets_.store(0, std::memory_order_relaxed);
}

void VirtualMicSink::noteDrop(MicDrop reason, std::uint64_t source, const media::AudioBlock& block) noexcept
{
    if (!reporting_.load(std::memory_order_relaxed))
        return;
    // The count includes this drop. The third Muted drop (reason 1) is posted as 1 | 3 << 8 = 769.
    const std::uint64_t count = drops_[std::size_t(reason)].fetch_add(1, std::memory_order_relaxed) + 1;
    // Both exchanges run for every counted drop. Muted three times in a row posts once; Muted,
    // NoSender, Muted posts three times.
    const auto previous = lastDrop_.exchange(std::uint8_t(reason), std::memory_order_relaxed);
    const bool armed = armed_.exchange(false, std::memory_order_relaxed);
    // A steady stream of one reason is told once, until packets flow again or the reason changes.
    if ((armed || previous != std::uint8_t(reason)) && events_)
        events_->post({media::MediaEventKind::Dropped, endpoint_, std::int64_t(source),
                       std::int64_t(reason) | std::int64_t(count << 8), block.at});
}

// Exact comparison is intended: consumeAudio() tests only for gain 0 and otherwise passes the
// samples on unscaled.
bool VirtualMicSink::acceptsRoute(media::EndpointId, const media::AudioRouteSettings& s) const
{
    return (s.gain == 0.0f || s.gain == 1.0f) && s.pan == 0.0f && s.delay == rt::MediaDuration{0} && !s.mix;
}

media::Delivery VirtualMicSink::consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept
{
    // A second thread is turned away without waiting, and its block is not counted as a drop.
    if (busy_.test_and_set(std::memory_order_seq_cst))
        return media::Delivery::Busy;
    // Lowers the flag on every return path; a flag left up would block all later deliveries and
    // hang publishSender(nullptr).
    struct Leave {
        std::atomic_flag& f;
        ~Leave() { f.clear(std::memory_order_release); }
    } leave{busy_};
    // Done here because only the holder of the busy flag may touch the chunker, and ahead of the
    // gates so that a dropped block still empties the queue. The plain load spares the usual block
    // an exchange.
    if (clear_.load(std::memory_order_acquire) && clear_.exchange(false, std::memory_order_acquire))
        chunker_.clear();

    const std::uint64_t source = route.choice.feed;
    // Checked before the gates, so chunk() can ignore the chunker's refusal result.
    if (!block.samples || block.frames == 0 ||
        MicPacketChunker::packetSamples(int(block.sampleRate), int(block.channels)) == 0) {
        noteDrop(MicDrop::FormatRefused, source, block);
        return media::Delivery::Malformed;
    }
    if (!route.choice.carriesActive()) {
        noteDrop(MicDrop::Source, source, block);
        return media::Delivery::NotRunning;
    }
    if (muted_.load(std::memory_order_relaxed)) {
        noteDrop(MicDrop::Muted, source, block);
        return media::Delivery::NotRunning;
    }
    // Only an early gate: chunk() loads the sender again for each packet, as it may be withdrawn
    // in between.
    if (!sender_.load(std::memory_order_acquire)) {
        noteDrop(MicDrop::NoSender, source, block);
        return media::Delivery::NotRunning;
    }
    if (!sendActive_.load(std::memory_order_acquire)) {
        noteDrop(MicDrop::SendInactive, source, block);
        return media::Delivery::NotRunning;
    }
    // Comes after the other gates, so no silence is sent while muted. It is counted as a drop
    // although packets still go out.
    if (route.gain == 0.0f) {
        // The meeting keeps hearing packets at the usual pace, of silence.
        noteDrop(MicDrop::Suppressed, source, block);
        return chunk(nullptr, block, source);
    }
    return chunk(block.samples, block, source);
}

media::Delivery VirtualMicSink::chunk(const std::int16_t* samples, const media::AudioBlock& block,
                                      std::uint64_t source) noexcept
{
    const int rate = int(block.sampleRate);
    const int channels = int(block.channels);
    const std::uint32_t flag = channels > 1 ? 1 : 0;
    int sent = 0, dropped = 0;
    // Blocks need not match packets. At 48 kHz mono a packet is 480 samples: a first block of 512
    // sends one and leaves 32 queued, and the 15th such block sends two.
    chunker_.push(samples, std::size_t(block.frames) * block.channels, rate, channels,
                  [&](const std::int16_t* packet, std::size_t bytes) {
                      MivoSDKAudioRawDataSender* s = sender_.load(std::memory_order_seq_cst);
                      if (s && sendActive_.load(std::memory_order_acquire)) {
                          (void)s->send(reinterpret_cast<const char*>(packet), std::uint32_t(bytes), std::uint32_t(rate), flag);
                          ++sent;
                      } else {
                          // The chunker removes this packet all the same, so stale audio is not
                          // sent when a sender returns.
                          ++dropped;
                      }
                  });
    if (sent > 0) {
        // One writer at a time (the busy flag): no read-modify-write needed.
        packets_.store(packets_.load(std::memory_order_relaxed) + std::uint64_t(sent), std::memory_order_relaxed);
        stats().out.addExclusive(std::uint64_t(sent));
        // Silence does not re-arm, or each suppressed block would post its own drop event.
        if (samples && !armed_.load(std::memory_order_relaxed))
            armed_.store(true, std::memory_order_relaxed);
        if (!firstPacketTold_.load(std::memory_order_relaxed) && !firstPacketTold_.exchange(true, std::memory_order_relaxed) &&
            events_)
            events_->post({media::MediaEventKind::FirstDelivery, endpoint_, rate, channels, block.at});
    }
    // Noted once per block, however many packets were lost.
    if (dropped > 0)
        noteDrop(MicDrop::SendDroppedNoSender, source, block);
    return media::Delivery::Taken;
}

} // namespace mivo::meetingmic
