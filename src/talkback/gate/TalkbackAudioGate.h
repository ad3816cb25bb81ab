#pragma once
// The voice gate of one talkback input channel: a stage of the media core
// ("talkback-gate") routed from the channel's key of its input, holding the
// channel's voice detector. While the detector hears voice, and for
// `tailDuration` after it reports the end, every block goes on through the
// gate's own port to the talkback channels routed from it; the block that
// opens the gate goes on after the pre-roll (what the detector kept from just
// before the voice). The first block at or after the tail's end closes the
// gate and is not sent. Everything else is dropped: talkback audio has no
// ungated road. With each block it drops the gate readies its way on
// (`AudioSourcePort::prepare`: the routes and the talkback sinks reached,
// nothing sent), so that the opening's first packet does not pay for the
// first touch of tables and code unused for as long as the gate was shut.
//
//   auto gate = std::make_shared<TalkbackAudioGate>(events, /*key*/ 3);
//   auto in = core.addAudioStage({"talkback-gate", Medium::Audio, Role::Sink, "Desk mic 3", Stage}, gate);
//   plan.audio.push_back({inputPort, in, {}, AudioInputPort::channelKey(2)});
//   plan.audio.push_back({gate->source(), talkbackChannelSink});
//   core.apply(owner, plan);
//
// Time is the blocks' media time (`AudioBlock::at`), so the tail runs on the
// clock the audio was captured by. Voice start and end go to the main thread
// as events (`VoiceStarted`, `VoiceEnded`, the gate's key) on the queue the
// gate was made with, never by calling a model; a start is posted once the
// first packet of the opening is out, since the post wakes the main thread,
// which may take this thread's processor before the talkback audio leaves. The gate is driven by its
// input's delivery thread only; the main thread reads its state only after
// the core's `remove` has returned (nothing can reach it any more).

#include "talkback/gate/MISOLibVAD.h"

#include "core/media/AudioStage.h"
#include "core/media/MediaEvents.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace mivo::talkback {

class TalkbackAudioGate final : public media::AudioStage, private MISOLibVADDelegate {
public:
    static constexpr std::chrono::milliseconds kTailDuration{1000};
    // Pre-roll goes on in pieces of at most 10 ms at its rate.
    static constexpr std::uint32_t kPreRollPieceMs = 10;

    TalkbackAudioGate(std::shared_ptr<media::MediaEventQueue> events, std::int64_t key);

    // ---- the delivery thread (and, once removed from the core, the main thread) ----
    bool isVoiceActive() const noexcept { return voice_.load(std::memory_order_relaxed); }
    bool isGateOpen() const noexcept { return open_.load(std::memory_order_relaxed); }
    std::int64_t key() const noexcept { return key_; }
    // Main thread, once nothing can reach the gate: back to closed, the detector's memory gone.
    void reset() noexcept;
    // The detector (benchmarks compare against it).
    MISOLibVAD& detector() noexcept { return vad_; }

protected:
    media::Delivery process(const media::AudioBlock& block, const media::AudioRouteSettings& route,
                            media::AudioBlock& out) noexcept override;

private:
    void vadDidDetectVoiceStart(const VADPreRoll& preRoll) noexcept override;
    void vadDidDetectVoiceEnd() noexcept override;
    // The lazy close: at or past the deadline the tail is over.
    bool openAt(rt::MediaTimePoint now) noexcept;
    void handOnPreRoll(const media::AudioBlock& block) noexcept;
    // Whether a start was posted now.
    bool postVoiceStart() noexcept;

    const std::shared_ptr<media::MediaEventQueue> events_;
    const std::int64_t key_;
    MISOLibVAD vad_;
    // The block being processed (its time stamps the events and the deadline).
    const media::AudioBlock* current_ = nullptr;
    VADPreRoll pendingPreRoll_{};
    bool hasPreRoll_ = false;
    // A voice start found in this block, not yet told to the main thread.
    bool startPending_ = false;
    rt::MediaTimePoint startAt_{};
    rt::MediaTimePoint closeDeadline_{};
    bool hasDeadline_ = false;
    std::atomic<bool> voice_{false};
    std::atomic<bool> open_{false};
};

} // namespace mivo::talkback
