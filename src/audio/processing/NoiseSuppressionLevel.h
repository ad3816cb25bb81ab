#pragma once
// The operator's noise-suppression level (percent, 0 to 100) and the four
// strengths the library offers. The range is cut into four equal quarters:
//
//   percent        library level
//   0  up to 25    low
//   25 up to 50    moderate
//   50 up to 75    high        (the default, 50, lands here)
//   75 to 100      very high
//
// A level out of range is clamped when it is applied (a settings document
// may hold 150 or -3); one that is not a number is refused.

#include <optional>

namespace mivo::audioproc {

enum class NoiseSuppressionStrength { Low, Moderate, High, VeryHigh };

// The level clamped to 0..100; none for a value that is not finite.
std::optional<float> clampedNoiseSuppressionLevel(float percent) noexcept;
// The library's strength for a level already clamped to 0..100.
NoiseSuppressionStrength noiseSuppressionStrength(float percent) noexcept;
const char* strengthName(NoiseSuppressionStrength s) noexcept;

} // namespace mivo::audioproc
