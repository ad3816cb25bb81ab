#pragma once
// Copying one plane of a picture at the same speed wherever the source's
// rows lie: a frame comes from whatever memory its sender had, while the
// lanes' buffers start on cache lines.

#include "core/media/Picture.h"

#include <cstdint>

namespace mivo {

// Copies `width` bytes of each of `height` rows, `srcStride` and
// `dstStride` apart; the rest of each destination row is left as it was.
// Allocates nothing.
void copyPlane(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width, int height);

// The three planes of a `width` x `height` I420 picture, each as `copyPlane`.
void copyI420(const std::uint8_t* srcY, int srcStrideY, const std::uint8_t* srcU, int srcStrideU,
              const std::uint8_t* srcV, int srcStrideV, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstU,
              int dstStrideU, std::uint8_t* dstV, int dstStrideV, int width, int height);

// The same copy, and on the way a nearest-sampled smaller copy into
// `small` (as `scalePictureNearest` makes it), band by band while the rows
// just copied are still in the cache: the small copy then costs a fraction
// of what it does from a frame that has left the cache. `small` at most the
// picture's size in each direction.
void copyI420Reducing(const std::uint8_t* srcY, int srcStrideY, const std::uint8_t* srcU, int srcStrideU,
                      const std::uint8_t* srcV, int srcStrideV, std::uint8_t* dstY, int dstStrideY, std::uint8_t* dstU,
                      int dstStrideU, std::uint8_t* dstV, int dstStrideV, int width, int height, I420MutView small);

} // namespace mivo
