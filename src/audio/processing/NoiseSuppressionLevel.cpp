/*
 * Turns a percentage into one of four strengths, and a strength into its text.
 */
#include "audio/processing/NoiseSuppressionLevel.h"

#include <algorithm>
#include <cmath>

namespace mivo::audioproc {

std::optional<float> clampedNoiseSuppressionLevel(float percent) noexcept
{
    // Needed before the clamp: NaN compares false with both bounds and would come out of
    // std::clamp unchanged.
    if (!std::isfinite(percent))
        return std::nullopt;
    return std::clamp(percent, 0.0f, 100.0f);
}

NoiseSuppressionStrength noiseSuppressionStrength(float percent) noexcept
{
    if (percent < 25.0f)
        return NoiseSuppressionStrength::Low;
    // Relies on the test above having failed: 25 is not below 25 but is below 50, so it gives
    // Moderate.
    if (percent < 50.0f)
        return NoiseSuppressionStrength::Moderate;
    if (percent < 75.0f)
        return NoiseSuppressionStrength::High;
    return NoiseSuppressionStrength::VeryHigh;
}

const char* strengthName(NoiseSuppressionStrength s) noexcept
{
    switch (s) {
    case NoiseSuppressionStrength::Low:
        return "low";
    case NoiseSuppressionStrength::Moderate:
        return "moderate";
    case NoiseSuppressionStrength::High:
        return "high";
    case NoiseSuppressionStrength::VeryHigh:
        return "very high";
    }
    return "";
}

} // namespace mivo::audioproc
