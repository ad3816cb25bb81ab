#pragma once
// Noise suppression of one captured channel ("noise-suppression"): a stage
// of the media core between an input's channel and whoever hears it. It
// works at the input's own rate when the library takes it, else at 48 kHz
// (CleaningStage.h).
//
// The strength is set on the main thread (an atomic) and taken up by the
// capture thread at its next frame. Capture thread: no allocation after
// the first frame at a rate, no lock anyone else holds, no wait.

#include "audio/processing/CleaningStage.h"
#include "audio/processing/NoiseSuppressionLevel.h"

#include <atomic>
#include <memory>

namespace mivo::audioproc {

class NoiseSuppressionStage final : public CleaningStage {
public:
    explicit NoiseSuppressionStage(NoiseSuppressionStrength strength);
    ~NoiseSuppressionStage() override;

    void setStrength(NoiseSuppressionStrength s) noexcept { wanted_.store(int(s), std::memory_order_relaxed); }

protected:
    void work(std::int16_t* frame, std::uint32_t rate) noexcept override;

private:
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    std::unique_ptr<webrtc::AudioFrame> frame_;
    std::atomic<int> wanted_;
    int applied_;
};

} // namespace mivo::audioproc
