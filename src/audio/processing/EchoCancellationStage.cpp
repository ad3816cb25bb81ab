/*
 * Cancels echo frame by frame: each near-end frame first applies a changed noise setting, then
 * feeds the waiting far-end frames, then goes through the processor. The main thread touches only
 * the atomic noise setting; the processor itself is changed here, between frames.
 */
#include "audio/processing/EchoCancellationStage.h"

#include "audio/processing/CleaningLibrary.h"

#include <algorithm>

namespace mivo::audioproc {

EchoCancellationStage::EchoCancellationStage(std::shared_ptr<const FarEndRing> farEnd)
    : CleaningStage(true), farEnd_(std::move(farEnd)), apm_(makeEchoCanceller()), near_(std::make_unique<webrtc::AudioFrame>()),
      far_(std::make_unique<webrtc::AudioFrame>())
{
}

// Defined here because the library's types are only declared in the header and must be complete to
// be deleted.
EchoCancellationStage::~EchoCancellationStage() = default;

void EchoCancellationStage::feedFarEnd() noexcept
{
    if (!farEnd_)
        return;
    const std::uint64_t head = farEnd_->head();
    if (!farStarted_ || head - farNext_ > FarEndRing::kFrames / 2) {
        farStarted_ = true;
        // Starts with the newest finished frame: with head at 500 that is 499.
        farNext_ = head > 0 ? head - 1 : 0;
    }
    for (; farNext_ < head; ++farNext_) {
        // A frame overwritten before or during the copy is skipped.
        if (!farEnd_->read(farNext_, farSamples_.data()))
            continue;
        fill(*far_, farSamples_.data(), FarEndRing::kRate);
        apm_->AnalyzeReverseStream(far_.get());
    }
}

void EchoCancellationStage::work(std::int16_t* samples, std::uint32_t) noexcept
{
    const int noise = noiseWanted_.load(std::memory_order_relaxed);
    if (noise != noiseApplied_) {
        noiseApplied_ = noise;
        if (noise >= 0)
            audioproc::setStrength(*apm_, NoiseSuppressionStrength(noise));
        apm_->noise_suppression()->Enable(noise >= 0);
    }
    feedFarEnd();
    fill(*near_, samples, FarEndRing::kRate);
    // A hint only: the library's own delay estimate takes over.
    apm_->set_stream_delay_ms(0);
    // On an error the samples stay as they came in.
    if (apm_->ProcessStream(near_.get()) == webrtc::AudioProcessing::kNoError)
        std::copy(near_->data_, near_->data_ + FarEndRing::kFrame, samples);
}

} // namespace mivo::audioproc
