/*
 * Carries the far end from the thread that plays it to the capture threads. The sink mixes each
 * block down to mono, resamples it where needed and cuts it into frames for the ring. The ring has
 * one writer and takes no lock: readers copy a frame and then check that the writer has not come
 * too close meanwhile.
 */
#include "audio/processing/EchoReference.h"

#include <algorithm>

namespace mivo::audioproc {

void FarEndRing::write(const std::int16_t* frame) noexcept
{
    // Relaxed is enough, as only the writer changes head_.
    const std::uint64_t h = head_.load(std::memory_order_relaxed);
    auto* slot = samples_.data() + std::size_t(h % kFrames) * kFrame;
    for (std::uint32_t i = 0; i < kFrame; ++i)
        slot[i].store(frame[i], std::memory_order_relaxed);
    // Release publishes the samples: whoever sees the new head with an acquire load sees the whole
    // frame too.
    head_.store(h + 1, std::memory_order_release);
}

bool FarEndRing::read(std::uint64_t index, std::int16_t* out) const noexcept
{
    // Refuses frames not yet written and those about to be overwritten. In a ring of, say, 100
    // frames, index 5 is refused once head reaches 104, one frame before its slot is due again.
    if (index >= head() || head() - index >= kFrames - 1)
        return false;
    const auto* slot = samples_.data() + std::size_t(index % kFrames) * kFrame;
    // Acquire loads (plain loads on x86): the head below is read after them.
    for (std::uint32_t i = 0; i < kFrame; ++i)
        out[i] = slot[i].load(std::memory_order_acquire);
    // The slot is rewritten while the writer works on frame index + kFrames.
    return head_.load(std::memory_order_relaxed) + 1 < index + kFrames;
}

EchoReferenceSink::EchoReferenceSink(std::shared_ptr<FarEndRing> ring)
    : ring_(std::move(ring)), mono_(std::make_unique<std::int16_t[]>(kMaxFrames)),
      resampled_(std::make_unique<std::int16_t[]>(kMaxFrames))
{
}

media::Delivery EchoReferenceSink::consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings&) noexcept
{
    if (!block.samples || block.frames == 0 || block.channels == 0 || block.sampleRate < 8000)
        return media::Delivery::Malformed;
    // The 2 spare samples cover the resampler's rounding, so it does not run out of room.
    if (block.frames > kMaxFrames || std::uint64_t(block.frames) * FarEndRing::kRate / block.sampleRate + 2 > kMaxFrames)
        return media::Delivery::Oversize;
    if (block.sampleRate != rate_) {
        rate_ = block.sampleRate;
        resampler_.reset(rate_, FarEndRing::kRate);
        // Drops the partial frame, so no frame mixes sound from before and after the change.
        filled_ = 0;
    }
    const std::uint32_t ch = block.channels;
    for (std::uint32_t f = 0; f < block.frames; ++f) {
        int sum = 0;
        for (std::uint32_t c = 0; c < ch; ++c)
            sum += block.samples[std::size_t(f) * ch + c];
        // The mean of 16-bit samples always fits 16 bits: 1000 and -500 give 250.
        mono_[f] = std::int16_t(sum / int(ch));
    }
    const std::int16_t* s = mono_.get();
    std::uint32_t n = block.frames;
    if (rate_ != FarEndRing::kRate) {
        n = resampler_.run(mono_.get(), block.frames, resampled_.get(), kMaxFrames);
        s = resampled_.get();
    }
    while (n > 0) {
        // Tops up the frame left from the last block first. With half a frame waiting, a block of
        // two and a half frames writes three and leaves none.
        const std::uint32_t take = std::min(n, FarEndRing::kFrame - filled_);
        std::copy(s, s + take, frame_.data() + filled_);
        filled_ += take;
        s += take;
        n -= take;
        if (filled_ == FarEndRing::kFrame) {
            ring_->write(frame_.data());
            filled_ = 0;
        }
    }
    return media::Delivery::Taken;
}

} // namespace mivo::audioproc
