#pragma once
// The meters' scale: 0..20, where 20 is an RMS (or peak) of 16000 in 16-bit
// samples and 0 is `rangeDb` below that or silence: 90 dB for the outputs'
// meters, 60 dB for the inputs' (kInputLevelRangeDb), 3 dB a step. Every
// meter of the program reads levels on this scale.

#include <algorithm>
#include <cmath>

namespace mivo::media {

inline constexpr double kInputLevelRangeDb = 60.0;

inline float levelForRms(double rms, double rangeDb = 90.0)
{
    double v = 0.0;
    if (rms > 0.0)
        v = std::max(20.0 * std::log10(rms / 16000.0), -rangeDb) + rangeDb;
    return static_cast<float>(std::clamp(v / rangeDb * 20.0, 0.0, 20.0));
}

} // namespace mivo::media
