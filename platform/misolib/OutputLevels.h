#pragma once
// The embedded-audio levels of one output, for the meters of the outputs and
// audio tabs: left and right on the 0..20 scale of misoLibAudioLevelForRMS,
// measured after the output's gain, and when audio last reached the output.
//
// The audio thread that hands a packet to the output stamps its arrival and,
// at most every 40 ms of media time, keeps the packet's mean square per side
// (relaxed atomics, no lock, no allocation, one vectorised pass over the
// samples); the scale's logarithm is taken by the reader. Meters read ten
// times a second, so a level is never older than they can show.

#include "misolib/AudioTypes.h"

#include <atomic>

namespace mivo {

class MISOLibOutputLevels {
public:
    static constexpr double kMeasureInterval = 0.04; // seconds

    // Audio thread: the packet's levels after `gain`, stamped `nowSeconds`
    // (seconds of the media clock). A malformed packet changes nothing.
    void measure(const MISOLibAudioDataStruct& packet, float gain, double nowSeconds) noexcept;

    // Any thread.
    float leftRMS() const noexcept;
    float rightRMS() const noexcept;
    // 0 until audio first arrives.
    double lastAudioUpdate() const noexcept { return last_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> leftSquare_{0.0f};
    std::atomic<float> rightSquare_{0.0f};
    std::atomic<double> last_{0.0};
    std::atomic<double> measuredAt_{-1.0};
};

} // namespace mivo
