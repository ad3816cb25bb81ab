#pragma once
// The picture operations of an output's lane: turning, cropping, scaling,
// filling and blending I420 pictures (libyuv where it has the operation).
// None of them allocates (pictures wider than 8192 pixels go to libyuv's
// own scaler and blender, which do); every destination is sized by the caller.

#include "misolib/Frame.h"

#include <cstdint>

namespace mivo {

struct ScaleRowFilters;

enum class ColorMatrix { Rec601, Rec709, Rec2020 };

struct YuvPixel {
    std::uint8_t y = 0, u = 0, v = 0;
};

void fillColor(I420MutView dst, std::uint8_t y, std::uint8_t u, std::uint8_t v);
inline void fillBlack(I420MutView dst) { fillColor(dst, kBlackY, kNeutralChroma, kNeutralChroma); }

// Same-size copy.
void copyPicture(const I420View& src, I420MutView dst);

// Scales the whole of `src` to the whole of `dst` (bilinear). With
// `filters` (kept by the caller for its geometry, used by one thread at a
// time) an up-scale samples its rows faster, to the same bytes.
void scalePicture(const I420View& src, I420MutView dst, ScaleRowFilters* filters = nullptr);

// Scales the whole of `src` to the whole of `dst` by taking the nearest
// pixel (the previews' scaler: a preview is a fraction of the output's size).
// It reads only the rows it keeps, and has the processor fetch them a few
// rows ahead of the one it works on, which is what makes it cheap on frames
// that are no longer in the cache; with AVX-512 VBMI it picks sixteen
// samples at a time.
void scalePictureNearest(const I420View& src, I420MutView dst);
// One plane of the same scale (`sw` x `sh` into `dw` x `dh`), only the
// destination rows sampled from source rows `fromRow` up to `toRow`: a
// plane scaled band by band while its rows are still in the cache (no
// fetching ahead) comes out as `scalePictureNearest` makes it whole.
void scalePlaneNearestRows(const std::uint8_t* src, int srcStride, int sw, int sh, std::uint8_t* dst, int dstStride,
                           int dw, int dh, int fromRow, int toRow);

// Turns `src` clockwise by `degrees` (0, 90, 180 or 270) into `dst`, which
// must already have the turned size. False for any other angle or size.
bool turnPicture(const I420View& src, int degrees, I420MutView dst);

// Draws the crop window of `src` described by `pose` into the whole of
// `dst`: the window keeps its aspect and is centred, and everything that is
// not window (outside the frame, bars for another aspect, corners of a
// turned window) is black. `filters` as for `scalePicture`.
void renderCrop(const I420View& src, const CropPose& pose, I420MutView dst, ScaleRowFilters* filters = nullptr);

// Whether `renderCrop` of a `srcW` × `srcH` picture with `pose` into a
// `dstW` × `dstH` one would give back the source unchanged (the same size,
// the whole frame, no turn): the picture can then be used as it is.
bool cropChangesNothing(int srcW, int srcH, const CropPose& pose, int dstW, int dstH);

// Blends the layer's picture over `dst` (the same size as the layer) by its
// alpha, within its content box.
void blendLayer(const I420ALayer& layer, I420MutView dst);

// Blends `sprite` (its whole picture) with its top-left corner at (x, y),
// clipped to `dst`.
void blendSprite(const I420ALayer& sprite, int x, int y, I420MutView dst);

// Converts to 32-bit pixels in memory order B, G, R, A (QImage's ARGB32 on
// little-endian machines); alpha is opaque.
void pictureToArgb(const I420View& src, std::uint8_t* argb, int argbStride, ColorMatrix matrix);

// Converts to 32-bit pixels in memory order R, G, B, A; alpha is opaque.
void pictureToRgba(const I420View& src, std::uint8_t* rgba, int rgbaStride, ColorMatrix matrix);

// Converts 32-bit B, G, R, A pixels to limited-range I420 (the main thread's
// conversion of overlays and still images; not used per frame).
void argbToPicture(const std::uint8_t* argb, int argbStride, I420MutView dst, ColorMatrix matrix);

// One RGB colour in limited-range YUV.
YuvPixel rgbToYuv(int r, int g, int b, ColorMatrix matrix);

// The luma and chroma samples at pixel (x, y).
YuvPixel pixelAt(const I420View& picture, int x, int y);

} // namespace mivo
