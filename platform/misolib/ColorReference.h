#pragma once
// The float reference of the picture-correction stage: the whole of it
// (ColorGrade.h) on a floating-point RGB picture, one pixel at a time with
// no tables and no rounding. Tests hold the lane's pictures against it; it
// is far too slow for the lane.

#include "misolib/ColorGrade.h"

#include <vector>

namespace mivo {

// Non-linear (gamma-encoded) R, G, B of 0 … 1 per pixel, rows top first.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    RgbPicture() = default;
    RgbPicture(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h)) {}
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Corrects `picture` in place (sharpness and vignette over the whole picture).
void correctReference(const MISOLibColorCorrection& values, ColorMatrix matrix, RgbPicture& picture);

// An I420 picture as the reference sees it: each pixel takes its own luma
// and the colour difference of its 2 × 2 block.
RgbPicture rgbPictureOf(const I420View& picture, ColorMatrix matrix);

// The reference's result in code values: luma per pixel, colour difference
// averaged over each 2 × 2 block as I420 carries it.
void toI420(const RgbPicture& picture, ColorMatrix matrix, I420MutView out);

} // namespace mivo
