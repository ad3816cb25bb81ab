#pragma once
// The picture-correction stage as the lane runs it: tables made from the
// values once (on the main thread, whenever the values change) and applied
// to every frame in place, without allocating.
//
//  - luma: one table from input to output luma (exposure and contrast,
//    shadows and highlights, tone curve);
//  - colour difference: one table over the (U, V) pair (exposure and
//    contrast, saturation, vibrance);
//  - the per-channel grade (temperature, tint, lift, gamma, gain): each
//    pixel taken to R, G, B (its own luma, its 2 × 2 block's colour
//    difference, in fixed point), each channel through a table of its own,
//    back to a luma per pixel and the mean colour difference of the block;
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
    // Fixed point of the per-channel grade: 1.0 is kOne.
    static constexpr int kShift = 10;
    static constexpr int kOne = 1 << kShift;

    bool lumaSteps = false;
    bool chromaSteps = false;
    bool channels = false;
    std::array<std::uint8_t, 256> luma{};
    std::array<std::int32_t, 256> lumaWide{}; // the same, 32 bits each (for gathers)
    // Indexed by U·256 + V: U in the low byte, V in the high byte.
    std::vector<std::uint16_t> chroma;
    // The per-channel grade: a channel of 0 … kOne to its graded value, per
    // channel; and the matrix's weights between luma, colour difference and
    // R, G, B, all × kOne.
    std::array<std::vector<std::int32_t>, 3> channel; // 32 bits each (for gathers)
    int lumaToOne = 0, chromaToOne = 0;               // a code step × kOne × 256 (luma, colour difference)
    int crToR = 0, cbToB = 0, cbToG = 0, crToG = 0;   // R = Y + crToR·Cr, ...
    int yFromR = 0, yFromG = 0, yFromB = 0;           // Y = yFromR·R + ...
    // U (V) code steps × 65536 per unit of B − Y (R − Y) × kOne, summed over 1 … 4 samples.
    std::array<int, 5> uPerB{}, vPerR{};
    // Unsharp amount × 256 / 9 (0: no sharpening).
    int sharpenQ = 0;
    // Vignette amount (0: none); the gain is 1 − amount·(dx² + dy²)/4.
    double vignetteAmount = 0;

    bool vignette() const { return vignetteAmount > 0; }
    // Nothing to do: the stage leaves the picture exactly as it is.
    bool skipsPicture() const { return !lumaSteps && !chromaSteps && !channels && sharpenQ == 0 && !vignette(); }
};

// Main thread (it allocates). Null when the values leave every picture as
// it is, so the lane skips the stage altogether.
std::shared_ptr<const ColorTables> buildColorTables(const MISOLibColorCorrection& values, ColorMatrix matrix);

// The lane: corrects `picture` in place.
void applyColorTables(const ColorTables& tables, I420MutView picture);

} // namespace mivo
