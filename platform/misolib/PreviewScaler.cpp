/*
 * Scales an I420 picture by nearest-pixel sampling and converts it to 32-bit pixels two rows at a
 * time. The scaler's buffers must first be given room by `reserve`, since `scale` only fills them
 * and refuses a larger size. `scale` works out the source columns once, samples both chroma planes
 * whole, then samples luma in pairs of rows and hands each pair with its chroma row to libyuv. The
 * buffers are overwritten by each call, so one scaler can't serve two calls at once.
 */
#include "misolib/PreviewScaler.h"

#include <libyuv/convert_argb.h>

#include <algorithm>

namespace mivo {

namespace {

// 16.16 fixed point, sampling the middle of each destination pixel (as
// `scalePictureNearest` does).
void fillColumns(int sourceWidth, int width, int* out)
{
    // From 1920 to 480 the step is 4.0, starting at 2.0: columns 2, 6, 10 and so on up to 1918.
    // The 64-bit shift keeps sources of 32768 pixels or more from overflowing.
    const std::int64_t dx = (std::int64_t(sourceWidth) << 16) / width;
    std::int64_t x = dx / 2;
    for (int i = 0; i < width; ++i, x += dx)
        out[i] = int(x >> 16);
}

int sourceRow(int row, int sourceHeight, int height)
{
    const std::int64_t dy = (std::int64_t(sourceHeight) << 16) / height;
    return int((dy / 2 + row * dy) >> 16);
}

void sampleRow(const std::uint8_t* source, const int* columns, std::uint8_t* out, int width)
{
    for (int i = 0; i < width; ++i)
        out[i] = source[columns[i]];
}

// Asks for a source row ahead of its use.
void fetchRow(const std::uint8_t* row, int bytes)
{
    for (int offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(row + offset);
}

using ToArgbFn = int (*)(const std::uint8_t*, int, const std::uint8_t*, int, const std::uint8_t*, int, std::uint8_t*,
                         int, int, int);

} // namespace

void NearestArgbScaler::reserve(int width, int height)
{
    if (width <= width_ && height <= height_)
        return;
    // Each direction only grows: 480 × 270 followed by 270 × 480 leaves room for 480 × 480.
    width_ = std::max(width, width_);
    height_ = std::max(height, height_);
    const std::size_t w = std::size_t(width_), c = std::size_t(chromaSize(width_));
    columns_.assign(w, 0);
    chromaColumns_.assign(c, 0);
    y_.assign(2 * w, 0);
    u_.assign(c * std::size_t(chromaSize(height_)), 0);
    v_.assign(u_.size(), 0);
}

bool NearestArgbScaler::scale(const I420View& src, std::uint8_t* argb, int argbStride, int width, int height,
                              ColorMatrix matrix)
{
    if (src.empty() || !argb || width <= 0 || height <= 0 || width > width_ || height > height_)
        return false;
    // The matrix's value is the index, so the entries must stay in the order of `ColorMatrix`.
    static const ToArgbFn kByMatrix[3] = {libyuv::I420ToARGB, libyuv::H420ToARGB, libyuv::U420ToARGB};
    const ToArgbFn toArgb = kByMatrix[int(matrix)];
    const int sourceChromaWidth = chromaSize(src.width), sourceChromaHeight = chromaSize(src.height);
    const int chromaWidth = chromaSize(width), chromaHeight = chromaSize(height);
    fillColumns(src.width, width, columns_.data());
    fillColumns(sourceChromaWidth, chromaWidth, chromaColumns_.data());

    const auto lumaRow = [&](int row) {
        return src.y + std::ptrdiff_t(sourceRow(row, src.height, height)) * src.strideY;
    };
    // The chroma planes first: the picture's last rows written, the likeliest
    // to be in the cache still.
    for (int pair = 0; pair < chromaHeight; ++pair) {
        const int r = sourceRow(pair, sourceChromaHeight, chromaHeight);
        // Rows are packed at this call's chroma width, not the reserved one; the conversion below
        // steps by the same width.
        sampleRow(src.u + std::ptrdiff_t(r) * src.strideU, chromaColumns_.data(),
                  u_.data() + std::ptrdiff_t(pair) * chromaWidth, chromaWidth);
        sampleRow(src.v + std::ptrdiff_t(r) * src.strideV, chromaColumns_.data(),
                  v_.data() + std::ptrdiff_t(pair) * chromaWidth, chromaWidth);
    }
    fetchRow(lumaRow(0), src.width);
    for (int row = 0; row < height; row += 2) {
        const int rows = std::min(2, height - row);
        for (int k = 0; k < rows; ++k) {
            if (row + k + 1 < height)
                fetchRow(lumaRow(row + k + 1), src.width);
            sampleRow(lumaRow(row + k), columns_.data(), y_.data() + std::ptrdiff_t(k) * width, width);
        }
        // With a height of 5, rows 0, 2 and 4 take chroma rows 0, 1 and 2, and the last converts a
        // single luma row.
        const std::ptrdiff_t c = std::ptrdiff_t(row / 2) * chromaWidth;
        // Both rows share the one chroma row.
        toArgb(y_.data(), width, u_.data() + c, 0, v_.data() + c, 0, argb + std::ptrdiff_t(row) * argbStride,
               argbStride, width, rows);
    }
    return true;
}

} // namespace mivo
