#pragma once
// Bilinear scaling without a heap allocation. libyuv's filtered scale takes
// its row buffers from the heap on every call, and the lanes scale every
// frame; here the rows live on the stack and libyuv's own row kernels do the
// work, the way its bilinear path does. Rows wider than the stack rows go to
// libyuv itself.

#include <cstdint>

namespace mivo {

struct ScaleRowFilters;

// The widest row the stack rows hold, and one stack row's size (the
// samplers may read a little past a row's end).
constexpr int kStackScaleWidth = 8192;
constexpr int kStackRowBytes = kStackScaleWidth + 64;

// Scales an `sw` x `sh` I420 picture into `tw` x `th` (bilinear, libyuv's
// bytes). With `filters` the rows are sampled through them (see
// HorizontalFilter); without, or for sizes outside the stack rows, as libyuv.
void scaleI420(const std::uint8_t* sy, int ssy, const std::uint8_t* su, int ssu, const std::uint8_t* sv, int ssv, int sw,
               int sh, std::uint8_t* ty, int tsy, std::uint8_t* tu, int tsu, std::uint8_t* tv, int tsv, int tw, int th,
               ScaleRowFilters* filters);

} // namespace mivo
