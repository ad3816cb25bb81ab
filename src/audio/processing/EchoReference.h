#pragma once
// The echo canceller's far end: what the meeting plays to us, which the room
// may carry back into a microphone.
//
// `EchoReferenceSink` ("echo-reference") is an audio sink routed from the
// meeting's mix source. On the meeting's audio thread it folds each block
// to mono, brings it to 48 kHz and writes whole 10 ms frames into a
// `FarEndRing`. Every echo canceller reads the ring at its own place on its
// own capture thread, so the meeting's thread never waits for a capture and
// one far end serves any number of cancellers.
//
//   auto ring = std::make_shared<FarEndRing>();
//   auto ref = std::make_shared<EchoReferenceSink>(ring);
//   auto id = core.addSink({"echo-reference", Medium::Audio, Role::Sink, "Echo reference"}, ref);
//   plan.audio.push_back({meetingMix, id}); // in the meeting audio's plan (MediaCore::apply)
//
// No allocation, lock or wait on either side. The samples are relaxed
// atomics: a reader that fell a whole ring behind finds out from the head
// and skips ahead instead of reading a frame being rewritten.

#include "audio/processing/CleaningFrames.h"

#include "core/media/MediaSink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace mivo::audioproc {

class FarEndRing {
public:
    static constexpr std::uint32_t kRate = 48000;
    static constexpr std::uint32_t kFrame = kRate / 100;
    static constexpr std::uint32_t kFrames = 64; // 640 ms

    // The writer (one thread).
    void write(const std::int16_t* frame) noexcept;
    // Frames written so far.
    std::uint64_t head() const noexcept { return head_.load(std::memory_order_acquire); }
    // Copies frame `index` into `out`; false when it is not written yet or already rewritten.
    bool read(std::uint64_t index, std::int16_t* out) const noexcept;

private:
    std::array<std::atomic<std::int16_t>, std::size_t(kFrame) * kFrames> samples_{};
    std::atomic<std::uint64_t> head_{0};
};

class EchoReferenceSink final : public media::AudioSink {
public:
    static constexpr std::uint32_t kMaxFrames = CleaningFramer::kMaxFrames;

    explicit EchoReferenceSink(std::shared_ptr<FarEndRing> ring);
    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override;

private:
    std::shared_ptr<FarEndRing> ring_;
    LinearResampler resampler_;
    std::uint32_t rate_ = 0;
    std::unique_ptr<std::int16_t[]> mono_, resampled_;
    std::array<std::int16_t, FarEndRing::kFrame> frame_{};
    std::uint32_t filled_ = 0;
};

} // namespace mivo::audioproc
