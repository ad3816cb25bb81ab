#include "misolib/BilinearScale.h"

#include "core/media/Picture.h"
#include "misolib/HorizontalFilter.h"
#include "misolib/PlaneCopy.h"

#include <libyuv/cpu_id.h>
#include <libyuv/row.h>
#include <libyuv/scale.h>
#include <libyuv/scale_row.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace mivo {

namespace {

using InterpolateRowFn = void (*)(std::uint8_t*, const std::uint8_t*, std::ptrdiff_t, int, int);
using FilterColsFn = void (*)(std::uint8_t*, const std::uint8_t*, int, int, int);

// Rows of whole vector widths take the kernel itself: the "any" wrapper
// blends a vector's width more through a scratch row on every call.
InterpolateRowFn interpolateRow(int width)
{
    if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2))
        return width % 32 == 0 ? libyuv::InterpolateRow_AVX2 : libyuv::InterpolateRow_Any_AVX2;
    if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3))
        return width % 16 == 0 ? libyuv::InterpolateRow_SSSE3 : libyuv::InterpolateRow_Any_SSSE3;
    return libyuv::InterpolateRow_C;
}

FilterColsFn filterCols(int srcWidth)
{
    if (srcWidth >= 32768)
        return libyuv::ScaleFilterCols64_C;
    if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3))
        return libyuv::ScaleFilterCols_SSSE3;
    return libyuv::ScaleFilterCols_C;
}

// Asks for the two source rows a blend reads, a cache line at a time.
inline void prefetchRows(const std::uint8_t* row, int stride, int width)
{
    for (int i = 0; i < width; i += 64) {
        __builtin_prefetch(row + i, 0, 3);
        __builtin_prefetch(row + stride + i, 0, 3);
    }
}

void scalePlane(const std::uint8_t* src, int srcStride, int sw, int sh, std::uint8_t* dst, int dstStride, int dw,
                int dh, std::uint8_t* rows, HorizontalFilter* filter)
{
    if (sw == dw && sh == dh) {
        copyPlane(src, srcStride, dst, dstStride, dw, dh);
        return;
    }
    int x = 0, y = 0, dx = 0, dy = 0;
    libyuv::ScaleSlope(sw, sh, dw, dh, libyuv::kFilterBilinear, &x, &y, &dx, &dy);
    const InterpolateRowFn interpolate = interpolateRow(dh <= sh ? sw : dw);
    const FilterColsFn cols = filterCols(sw);
    const int maxY = (sh - 1) << 16;
    if (filter) {
        filter->prepare(sw, dw, x, dx);
        filter = filter->useful() ? filter : nullptr;
    }
    const auto sample = [&](std::uint8_t* out, const std::uint8_t* row) {
        filter ? filter->run(out, row) : cols(out, row, dw, x, dx);
    };
    if (dh <= sh) {
        // Down (or level): blend two source rows, then sample across.
        for (int j = 0; j < dh; ++j) {
            y = std::min(y, maxY);
            const std::uint8_t* row = src + std::ptrdiff_t(y >> 16) * srcStride;
            interpolate(rows, row, srcStride, sw, (y >> 8) & 255);
            rows[sw] = rows[sw - 1]; // the sampler may peek one past the row
            // A lane scales a frame the intake wrote a while ago, by then
            // mostly out of the cache: the next row's source is fetched
            // while this row is sampled, instead of stalling the blend.
            prefetchRows(src + std::ptrdiff_t(std::min(y + dy, maxY) >> 16) * srcStride, srcStride, sw);
            sample(dst + std::ptrdiff_t(j) * dstStride, rows);
            y += dy;
        }
        return;
    }
    // Up: each source row is sampled across once, kept while output rows
    // fall between it and the next, and the two are blended per output row.
    std::uint8_t* upper = rows;
    std::uint8_t* lower = rows + kStackRowBytes;
    int have = -2; // the source row in `upper`
    for (int j = 0; j < dh; ++j) {
        y = std::min(y, maxY);
        const int yi = y >> 16;
        if (yi != have) {
            const int next = std::min(yi + 1, sh - 1);
            if (yi == have + 1) {
                std::swap(upper, lower);
            } else {
                sample(upper, src + std::ptrdiff_t(yi) * srcStride);
            }
            sample(lower, src + std::ptrdiff_t(next) * srcStride);
            have = yi;
        }
        interpolate(dst + std::ptrdiff_t(j) * dstStride, upper, lower - upper, dw, (y >> 8) & 255);
        y += dy;
    }
}

} // namespace

void scaleI420(const std::uint8_t* sy, int ssy, const std::uint8_t* su, int ssu, const std::uint8_t* sv, int ssv, int sw,
               int sh, std::uint8_t* ty, int tsy, std::uint8_t* tu, int tsu, std::uint8_t* tv, int tsv, int tw, int th,
               ScaleRowFilters* filters)
{
    if (sw > kStackScaleWidth || tw > kStackScaleWidth || sw < 1 || sh < 1 || tw < 1 || th < 1) {
        libyuv::I420Scale(sy, ssy, su, ssu, sv, ssv, sw, sh, ty, tsy, tu, tsu, tv, tsv, tw, th, libyuv::kFilterBilinear);
        return;
    }
    alignas(64) std::uint8_t rows[2 * kStackRowBytes];
    scalePlane(sy, ssy, sw, sh, ty, tsy, tw, th, rows, filters ? &filters->luma : nullptr);
    const int csw = chromaSize(sw), csh = chromaSize(sh), ctw = chromaSize(tw), cth = chromaSize(th);
    scalePlane(su, ssu, csw, csh, tu, tsu, ctw, cth, rows, filters ? &filters->chroma : nullptr);
    scalePlane(sv, ssv, csw, csh, tv, tsv, ctw, cth, rows, filters ? &filters->chroma : nullptr);
}

} // namespace mivo
