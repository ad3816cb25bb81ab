#pragma once
// The meters' scale: 0..20, where 20 is an RMS (or peak) of 16000 in 16-bit
// samples and 0 is 90 dB below that or silence. Every meter of the program
// reads levels on this scale.

#include <algorithm>
#include <cmath>

namespace mivo::media {

inline float levelForRms(double rms)
{
    double v = 0.0;
    if (rms > 0.0)
        v = std::max(20.0 * std::log10(rms / 16000.0), -90.0) + 90.0;
    return static_cast<float>(std::clamp(v / 90.0 * 20.0, 0.0, 20.0));
}

} // namespace mivo::media
