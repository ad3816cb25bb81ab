#pragma once
// The embedded-audio levels of one output, for the meters of the outputs and
// audio tabs: left and right on the 0..20 scale of misoLibAudioLevelForRMS,
// measured after the output's gain, and when audio last reached the output.
//
// The audio thread that hands a packet to the output writes them (relaxed
// atomics, no lock, no allocation); views read them on their own tick.

#include "misolib/AudioTypes.h"

#include <atomic>

namespace mivo {

class MISOLibOutputLevels {
public:
    // Audio thread: the packet's levels after `gain`, stamped `nowSeconds`
    // (seconds of the media clock). A malformed packet changes nothing.
    void measure(const MISOLibAudioDataStruct& packet, float gain, double nowSeconds) noexcept;

    // Any thread.
    float leftRMS() const noexcept { return left_.load(std::memory_order_relaxed); }
    float rightRMS() const noexcept { return right_.load(std::memory_order_relaxed); }
    // 0 until audio first arrives.
    double lastAudioUpdate() const noexcept { return last_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> left_{0.0f};
    std::atomic<float> right_{0.0f};
    std::atomic<double> last_{0.0};
};

} // namespace mivo
