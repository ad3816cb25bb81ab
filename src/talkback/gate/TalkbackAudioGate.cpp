#include "talkback/gate/TalkbackAudioGate.h"

#include <algorithm>
#include <thread>

namespace mivo::talkback {

TalkbackAudioGate::TalkbackAudioGate(std::shared_ptr<media::MediaEventQueue> events, std::int64_t key)
    : events_(std::move(events)), key_(key)
{
    vad_.setDelegate(this);
}

media::Delivery TalkbackAudioGate::process(const media::AudioBlock& block, const media::AudioRouteSettings&,
                                           media::AudioBlock&) noexcept
{
    // The gate works on mono blocks (an input's channel); anything else is not ours.
    if (block.channels != 1)
        return media::Delivery::Malformed;
    current_ = &block;
    // The detector may report a start or an end during this call, so the
    // block that starts voice is judged with the gate already open.
    vad_.processAudio(block.samples, block.frames, block.sampleRate);
    current_ = nullptr;
    if (!openAt(block.at)) {
        hasPreRoll_ = false;
        postVoiceStart();
        // The opening's first packet must not pay for the first touch of
        // the way on, unused while the gate was shut.
        prepareHandOn();
        return media::Delivery::Superseded;
    }
    if (hasPreRoll_) {
        hasPreRoll_ = false;
        handOnPreRoll(block);
    }
    postVoiceStart();
    return media::Delivery::Taken;
}

void TalkbackAudioGate::handOnPreRoll(const media::AudioBlock& block) noexcept
{
    const VADPreRoll& p = pendingPreRoll_;
    const std::uint32_t piece = std::max<std::uint32_t>(1, p.sampleRate * kPreRollPieceMs / 1000);
    media::AudioBlock b = block;
    b.sampleRate = p.sampleRate;
    for (const auto& [samples, frames] : {std::pair{p.first, p.firstFrames}, std::pair{p.second, p.secondFrames}})
        for (std::uint32_t done = 0; done < frames; done += piece) {
            b.samples = samples + done;
            b.frames = std::min(piece, frames - done);
            handOnEarly(b);
            // The first piece is out: now the main thread may be woken. If the
            // system queued it behind this thread, it goes first: the rest of
            // the pre-roll is already late, the ducking is not yet.
            if (postVoiceStart())
                std::this_thread::yield();
        }
}

bool TalkbackAudioGate::postVoiceStart() noexcept
{
    if (!startPending_)
        return false;
    startPending_ = false;
    if (events_)
        events_->post({media::MediaEventKind::VoiceStarted, {}, key_, 0, startAt_});
    return true;
}

bool TalkbackAudioGate::openAt(rt::MediaTimePoint now) noexcept
{
    if (open_.load(std::memory_order_relaxed) && !voice_.load(std::memory_order_relaxed) && hasDeadline_
        && now >= closeDeadline_) {
        open_.store(false, std::memory_order_relaxed);
        hasDeadline_ = false;
    }
    return open_.load(std::memory_order_relaxed);
}

void TalkbackAudioGate::vadDidDetectVoiceStart(const VADPreRoll& preRoll) noexcept
{
    hasDeadline_ = false;
    voice_.store(true, std::memory_order_relaxed);
    if (!open_.load(std::memory_order_relaxed)) {
        // Only the opening of a closed gate sends a pre-roll: in the tail the
        // audio before this start has gone out already.
        open_.store(true, std::memory_order_relaxed);
        pendingPreRoll_ = preRoll;
        hasPreRoll_ = true;
    }
    // Posted once the first packet is on its way (`postVoiceStart`): the
    // post wakes the main thread, which would otherwise delay that packet.
    if (current_) {
        startPending_ = true;
        startAt_ = current_->at;
    }
}

void TalkbackAudioGate::vadDidDetectVoiceEnd() noexcept
{
    // A long buffer can hold a whole utterance: its start is told first.
    postVoiceStart();
    voice_.store(false, std::memory_order_relaxed);
    if (current_) {
        closeDeadline_ = current_->at + std::chrono::duration_cast<rt::MediaDuration>(kTailDuration);
        hasDeadline_ = true;
        if (events_)
            events_->post({media::MediaEventKind::VoiceEnded, {}, key_, 0, current_->at});
    }
}

void TalkbackAudioGate::reset() noexcept
{
    vad_.reset();
    voice_.store(false, std::memory_order_relaxed);
    open_.store(false, std::memory_order_relaxed);
    hasDeadline_ = false;
    hasPreRoll_ = false;
    startPending_ = false;
}

} // namespace mivo::talkback
