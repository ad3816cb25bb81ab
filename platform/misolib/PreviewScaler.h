#pragma once
// The previews' picture maker: a whole I420 picture scaled by the nearest
// pixel and turned into 32-bit B, G, R, A pixels (QImage's RGB32 on
// little-endian machines) in one pass.
//
// A preview is a small fraction of a large picture that is no longer in the
// cache when the preview is made, so the cost is in reading memory rather
// than in arithmetic: the pass reads only the source rows it keeps, chroma
// first (the planes written last, the likeliest still to be cached), then
// luma two rows at a time, fetching the next row while it samples this one,
// and converts each pair of sampled rows while they are in the processor's
// nearest cache; there is no scaled I420 picture in between. The pixels are
// exactly those of `scalePictureNearest` followed by `pictureToArgb`.

#include "misolib/Frame.h"
#include "misolib/FrameOps.h"

#include <cstdint>
#include <vector>

namespace mivo {

class NearestArgbScaler {
public:
    NearestArgbScaler() = default;
    // Room for pictures up to `width` × `height` (allocates: not on the lane).
    NearestArgbScaler(int width, int height) { reserve(width, height); }
    void reserve(int width, int height);

    // Scales the whole of `src` to `width` × `height` 32-bit pixels at
    // `argb` (rows `argbStride` bytes apart). Allocates nothing; false (and
    // nothing written) when the size is beyond the room or a size is empty.
    bool scale(const I420View& src, std::uint8_t* argb, int argbStride, int width, int height, ColorMatrix matrix);

private:
    int width_ = 0, height_ = 0;
    std::vector<int> columns_, chromaColumns_; // the source column of each destination column
    std::vector<std::uint8_t> y_;              // two luma rows
    std::vector<std::uint8_t> u_, v_;          // the chroma planes, sampled first
};

} // namespace mivo
