#include "talkback/gate/MISOLibVAD.h"

#include <algorithm>
#include <cmath>

namespace mivo::talkback {

// Twice the longest pre-roll: the buffer that starts voice (at most a
// pre-roll's worth is kept of it) goes into the ring before the pre-roll is
// sent, and must not write over it.
MISOLibVAD::MISOLibVAD()
    : analysis_(std::make_unique<VoiceAnalysis>()), frame_(std::make_unique<std::int16_t[]>(kFrame)),
      ring_(std::make_unique<std::int16_t[]>(2 * kMaxRate * kPreRollMs / 1000)), ringSize_(2 * kMaxRate * kPreRollMs / 1000)
{
    reset();
}

MISOLibVAD::~MISOLibVAD() = default;

bool MISOLibVAD::processAudio(const std::int16_t* samples, std::uint32_t frameCount, std::uint32_t sampleRate) noexcept
{
    if (!samples || frameCount == 0 || sampleRate < kMinRate || sampleRate > kMaxRate)
        return evidence_.active();
    if (sampleRate != rate_) {
        // Another rate: what the ring and the resampler hold belongs to the old one.
        rate_ = sampleRate;
        ringHead_ = ringFill_ = 0;
        phase_ = 0.0;
    }
    if (sampleRate == kAnalysisRate) {
        // Whole runs into the frame: no per-sample work at the analysis rate.
        for (std::uint32_t done = 0; done < frameCount;) {
            const std::uint32_t n = std::min(kFrame - filled_, frameCount - done);
            std::copy(samples + done, samples + done + n, frame_.get() + filled_);
            filled_ += n;
            done += n;
            if (filled_ == kFrame) {
                filled_ = 0;
                frameDone();
            }
        }
    } else {
        const double step = double(sampleRate) / kAnalysisRate;
        for (std::uint32_t i = 0; i < frameCount; ++i) {
            const std::int16_t s = samples[i];
            while (phase_ < 1.0) {
                analyse(std::int16_t(std::lround(previous_ + (s - previous_) * phase_)));
                phase_ += step;
            }
            phase_ -= 1.0;
            previous_ = s;
        }
    }
    remember(samples, frameCount, sampleRate);
    return evidence_.active();
}

void MISOLibVAD::analyse(std::int16_t sample) noexcept
{
    frame_[filled_++] = sample;
    if (filled_ == kFrame) {
        filled_ = 0;
        frameDone();
    }
}

void MISOLibVAD::frameDone() noexcept
{
    switch (evidence_.update(analysis_->analyse(frame_.get()))) {
    case VoiceEvidence::Change::Start:
        if (delegate_) {
            // The ring holds what came before the buffer being processed.
            const std::uint32_t want = std::min(ringFill_, rate_ * kPreRollMs / 1000);
            const std::uint32_t start = (ringHead_ + ringSize_ - want) % ringSize_;
            VADPreRoll p;
            p.sampleRate = rate_;
            p.first = ring_.get() + start;
            p.firstFrames = std::min(want, ringSize_ - start);
            p.second = ring_.get();
            p.secondFrames = want - p.firstFrames;
            delegate_->vadDidDetectVoiceStart(p);
        }
        break;
    case VoiceEvidence::Change::End:
        if (delegate_)
            delegate_->vadDidDetectVoiceEnd();
        break;
    case VoiceEvidence::Change::None:
        break;
    }
}

void MISOLibVAD::remember(const std::int16_t* samples, std::uint32_t frames, std::uint32_t rate) noexcept
{
    const std::uint32_t keep = rate * kPreRollMs / 1000;
    // Only the newest `keep` samples can ever be a pre-roll.
    if (frames > keep) {
        samples += frames - keep;
        frames = keep;
    }
    // At most two runs: up to the ring's end, then from its start.
    const std::uint32_t first = std::min(frames, ringSize_ - ringHead_);
    std::copy(samples, samples + first, ring_.get() + ringHead_);
    std::copy(samples + first, samples + frames, ring_.get());
    ringHead_ = (ringHead_ + frames) % ringSize_;
    ringFill_ = std::min(ringSize_, ringFill_ + frames);
}

void MISOLibVAD::reset() noexcept
{
    evidence_.reset();
    analysis_->reset();
    filled_ = 0;
    phase_ = 0.0;
    previous_ = 0;
    ringHead_ = ringFill_ = 0;
}

} // namespace mivo::talkback
