/*
 * Passes each frame of samples through WebRTC's audio processing and writes the result back in
 * place, first applying a strength change requested since the last frame.
 */
#include "audio/processing/NoiseSuppressionStage.h"

#include "audio/processing/CleaningLibrary.h"

#include <algorithm>

namespace mivo::audioproc {

NoiseSuppressionStage::NoiseSuppressionStage(NoiseSuppressionStrength strength)
    : CleaningStage(false), apm_(makeNoiseSuppressor(CleaningFramer::kWorkRate, strength)),
      frame_(std::make_unique<webrtc::AudioFrame>()), wanted_(int(strength)), applied_(int(strength))
{
}

NoiseSuppressionStage::~NoiseSuppressionStage() = default;

void NoiseSuppressionStage::work(std::int16_t* samples, std::uint32_t rate) noexcept
{
    // Relaxed order is enough, as the number stands alone and publishes no other data.
    const int wanted = wanted_.load(std::memory_order_relaxed);
    if (wanted != applied_) {
        applied_ = wanted;
        audioproc::setStrength(*apm_, NoiseSuppressionStrength(wanted));
    }
    fill(*frame_, samples, rate);
    // On an error the samples stay as they came in. A frame is 10 ms, so 48000 / 100 copies 480
    // samples.
    if (apm_->ProcessStream(frame_.get()) == webrtc::AudioProcessing::kNoError)
        std::copy(frame_->data_, frame_->data_ + rate / 100, samples);
}

} // namespace mivo::audioproc
