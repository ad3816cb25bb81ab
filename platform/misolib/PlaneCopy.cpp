#include "misolib/PlaneCopy.h"

#include "misolib/FrameOps.h"

#include "core/media/Picture.h"
#include "core/rt/CacheLine.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mivo {

namespace {

constexpr std::size_t kLine = rt::kCacheLine;

std::size_t lineOffset(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & (kLine - 1); }

// The bytes up to the destination's next line, then whole lines stored
// aligned (loaded from the source as it lies), then the rest.
void copyByLines(const std::uint8_t* src, std::uint8_t* dst, std::size_t n)
{
    const std::size_t head = std::min(n, (kLine - lineOffset(dst)) & (kLine - 1));
    std::memcpy(dst, src, head);
    src += head;
    dst += head;
    n -= head;
    for (; n >= kLine; n -= kLine, src += kLine, dst += kLine)
        std::memcpy(__builtin_assume_aligned(dst, kLine), src, kLine);
    std::memcpy(dst, src, n);
}

} // namespace

void copyPlane(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width, int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    const bool packed = srcStride == width && dstStride == width;
    // libyuv copies with the processor's string copy, the quickest way when
    // source and destination start at the same offset within a cache line.
    // When they do not, some processors run it far slower (measured on this
    // project's build machine, a 1080p plane 16 bytes out of step: 1.1-1.7x
    // the time of the line copy below), so such rows are copied line by line.
    const bool inStep = lineOffset(src) == lineOffset(dst) &&
                        (packed || height == 1 || (std::ptrdiff_t(srcStride) - dstStride) % std::ptrdiff_t(kLine) == 0);
    if (inStep) {
        libyuv::CopyPlane(src, srcStride, dst, dstStride, width, height);
    } else if (packed) {
        copyByLines(src, dst, std::size_t(width) * std::size_t(height));
    } else {
        for (int y = 0; y < height; ++y)
            copyByLines(src + std::ptrdiff_t(y) * srcStride, dst + std::ptrdiff_t(y) * dstStride, std::size_t(width));
    }
}

void copyI420(const std::uint8_t* srcY, int srcStrideY, const std::uint8_t* srcU, int srcStrideU,
              const std::uint8_t* srcV, int srcStrideV, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstU,
              int dstStrideU, std::uint8_t* dstV, int dstStrideV, int width, int height)
{
    const int cw = chromaSize(width), ch = chromaSize(height);
    copyPlane(srcY, srcStrideY, dstY, dstStrideY, width, height);
    copyPlane(srcU, srcStrideU, dstU, dstStrideU, cw, ch);
    copyPlane(srcV, srcStrideV, dstV, dstStrideV, cw, ch);
}

void copyI420Reducing(const std::uint8_t* srcY, int srcStrideY, const std::uint8_t* srcU, int srcStrideU,
                      const std::uint8_t* srcV, int srcStrideV, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstU,
                      int dstStrideU, std::uint8_t* dstV, int dstStrideV, int width, int height, I420MutView small)
{
    if (small.empty() || small.width > width || small.height > height) {
        copyI420(srcY, srcStrideY, srcU, srcStrideU, srcV, srcStrideV, dstY, dstStrideY, dstU, dstStrideU, dstV,
                 dstStrideV, width, height);
        return;
    }
    // 32 rows of a 1080p frame are 60 kB: the band just read is still in the
    // core's own cache when it is sampled. (Sampled from the source: a large
    // copy may store past the cache.)
    constexpr int kBand = 32;
    const int cw = chromaSize(width), ch = chromaSize(height);
    const int sw = chromaSize(small.width), sh = chromaSize(small.height);
    for (int top = 0; top < height; top += kBand) {
        const int rows = std::min(kBand, height - top);
        copyPlane(srcY + std::ptrdiff_t(top) * srcStrideY, srcStrideY, dstY + std::ptrdiff_t(top) * dstStrideY,
                  dstStrideY, width, rows);
        scalePlaneNearestRows(srcY, srcStrideY, width, height, small.y, small.strideY, small.width, small.height, top,
                              top + rows);
        const int ctop = top / 2;
        const int crows = std::min(kBand / 2, ch - ctop);
        if (crows <= 0)
            continue;
        copyPlane(srcU + std::ptrdiff_t(ctop) * srcStrideU, srcStrideU, dstU + std::ptrdiff_t(ctop) * dstStrideU,
                  dstStrideU, cw, crows);
        copyPlane(srcV + std::ptrdiff_t(ctop) * srcStrideV, srcStrideV, dstV + std::ptrdiff_t(ctop) * dstStrideV,
                  dstStrideV, cw, crows);
        scalePlaneNearestRows(srcU, srcStrideU, cw, ch, small.u, small.strideU, sw, sh, ctop, ctop + crows);
        scalePlaneNearestRows(srcV, srcStrideV, cw, ch, small.v, small.strideV, sw, sh, ctop, ctop + crows);
    }
}

} // namespace mivo
