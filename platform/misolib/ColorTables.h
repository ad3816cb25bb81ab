#pragma once
// The picture-correction stage as the lane runs it: tables made from the
// values once (on the main thread, whenever the values change) and applied
// to every frame in place, without allocating.
//
//  - luma: one table from input to output luma (exposure and contrast,
//    shadows and highlights, tone curve, and the luma of the per-channel
//    grade of that grey level);
//  - colour difference: one table over the (U, V) pair (exposure and
//    contrast, saturation, vibrance);
//  - the per-channel grade's tint: a U and a V offset by luma, taken from
//    the mean input luma of the chroma sample's 2 × 2 block;
//  - sharpness and vignette: a fixed-point unsharp mask on the luma and a
//    separable radial gain made for each picture's size as it is applied
//    (so one set of tables serves pictures of any size).
// What each value means is in ColorGrade.h; ColorReference.h is the same
// work in floating point.

#include "misolib/ColorGrade.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mivo {

struct ColorTables {
    bool lumaSteps = false;
    bool chromaSteps = false;
    bool offsets = false;
    std::array<std::uint8_t, 256> luma{};
    std::array<std::int32_t, 256> lumaWide{}; // the same, 32 bits each (for gathers)
    std::array<std::int16_t, 256> offsetU{}, offsetV{};
    // Indexed by U·256 + V: U in the low byte, V in the high byte.
    std::vector<std::uint16_t> chroma;
    // Unsharp amount × 256 / 9 (0: no sharpening).
    int sharpenQ = 0;
    // Vignette amount (0: none); the gain is 1 − amount·(dx² + dy²)/4.
    double vignetteAmount = 0;

    bool vignette() const { return vignetteAmount > 0; }
    // Nothing to do: the stage leaves the picture exactly as it is.
    bool skipsPicture() const { return !lumaSteps && !chromaSteps && !offsets && sharpenQ == 0 && !vignette(); }
};

// Main thread (it allocates). Null when the values leave every picture as
// it is, so the lane skips the stage altogether.
std::shared_ptr<const ColorTables> buildColorTables(const MISOLibColorCorrection& values, ColorMatrix matrix);

// The lane: corrects `picture` in place.
void applyColorTables(const ColorTables& tables, I420MutView picture);

} // namespace mivo
