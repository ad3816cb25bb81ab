#pragma once
// Echo cancellation of one captured channel ("echo-cancellation"): a stage
// that removes from the channel what the meeting played into the room. The
// far end comes from the `FarEndRing` that the echo reference fills; before
// each 10 ms frame of the channel the stage hands the library every far-end
// frame that arrived since the last (at most half a ring: one that fell
// further behind starts again from the newest). Without far-end frames the
// library has nothing to cancel and the channel goes on as it came.
//
// When noise suppression is on as well, the canceller's own processor
// suppresses the noise after cancelling (`setNoiseSuppression`): the
// library then splits the sound into bands once, not twice, which halves
// the cost of a channel that has both.
//
// Always at 48 kHz: blocks at any other rate are resampled first and go on
// at 48 kHz (CleaningStage.h). Capture thread: no allocation, no lock
// anyone else holds, no wait.

#include "audio/processing/CleaningStage.h"
#include "audio/processing/EchoReference.h"
#include "audio/processing/NoiseSuppressionLevel.h"

#include <array>
#include <atomic>
#include <memory>

namespace mivo::audioproc {

class EchoCancellationStage final : public CleaningStage {
public:
    explicit EchoCancellationStage(std::shared_ptr<const FarEndRing> farEnd);
    ~EchoCancellationStage() override;

    // Main thread: noise suppression in the same processor (-1: none), from the next frame on.
    void setNoiseSuppression(int strength) noexcept { noiseWanted_.store(strength, std::memory_order_relaxed); }
    void setStrength(NoiseSuppressionStrength s) noexcept { setNoiseSuppression(int(s)); }

protected:
    void work(std::int16_t* frame, std::uint32_t rate) noexcept override;

private:
    void feedFarEnd() noexcept;

    std::shared_ptr<const FarEndRing> farEnd_;
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    std::unique_ptr<webrtc::AudioFrame> near_, far_;
    std::array<std::int16_t, FarEndRing::kFrame> farSamples_{};
    std::uint64_t farNext_ = 0;
    bool farStarted_ = false;
    std::atomic<int> noiseWanted_{-1};
    int noiseApplied_ = -1;
};

} // namespace mivo::audioproc
