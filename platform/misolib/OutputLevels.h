#pragma once
// The embedded-audio levels of one output, for the meters of the outputs and
// audio tabs: left and right on the 0..20 scale of misoLibAudioLevelForRMS,
// measured after the output's gain, and when audio last reached the output.
//
// The audio thread that hands a packet to the output stamps its arrival and,
// at most every 40 ms of media time, measures the packet's level per side
// (one vectorised pass over the samples, no lock, no allocation) into the
// gauges of the embedded-audio sink's statistics block, which the meters
// read from the core's registry. Meters read ten times a second, so a level
// is never older than they can show.

#include "misolib/AudioTypes.h"

#include "core/rt/RtStats.h"

#include <atomic>

namespace mivo {

class MISOLibOutputLevels {
public:
    static constexpr double kMeasureInterval = 0.04; // seconds

    // Audio thread: the packet's levels after `gain`, stamped `nowSeconds`
    // (seconds of the media clock), into `figures` (`LevelLeftMilli`,
    // `LevelRightMilli`, `LastAudioMicros`). A malformed packet changes nothing.
    void measure(const MISOLibAudioDataStruct& packet, float gain, double nowSeconds, rt::MediaStats& figures) noexcept;

    // Reading them back (any thread): levels 0..20, and when audio last came
    // in seconds of the media clock (0 until it first does).
    static float leftRMS(const rt::MediaStats& figures) noexcept;
    static float rightRMS(const rt::MediaStats& figures) noexcept;
    static double lastAudioUpdate(const rt::MediaStats& figures) noexcept;

private:
    std::atomic<double> measuredAt_{-1.0};
};

} // namespace mivo
