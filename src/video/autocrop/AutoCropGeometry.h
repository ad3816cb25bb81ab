#pragma once
// The pure parts of auto-crop: face rectangles, crop poses, the target box
// and the tuning table. Coordinates are fractions of the frame, x from the
// left edge and y from the top edge. A pose (scale, panX, panY) shows a
// window of 1/scale of the frame centred at (0.5 + panX/scale,
// 0.5 + panY/scale); a frame point q lies at (q − 0.5)·s − pan + 0.5 in the
// output picture (s = max(1, scale)).

#include "video/types/PAEnumerations.h"

#include "core/media/MediaTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>


namespace mivo {

struct AutoCropFaceRect {
    double left = 0, top = 0, right = 0, bottom = 0;

    double centerX() const { return (left + right) / 2; }
    double centerY() const { return (top + bottom) / 2; }
    double height() const { return bottom - top; }
    double area() const { return (right > left ? right - left : 0) * (bottom > top ? bottom - top : 0); }
    bool operator==(const AutoCropFaceRect&) const = default;
};

// At most 50 rectangles, kept without allocating (frame thread).
struct AutoCropFaceSet {
    static constexpr std::size_t kCapacity = 50;
    std::array<AutoCropFaceRect, kCapacity> items{};
    std::size_t count = 0;

    bool empty() const { return count == 0; }
    const AutoCropFaceRect& operator[](std::size_t i) const { return items[i]; }
    void push(const AutoCropFaceRect& r)
    {
        if (count < kCapacity)
            items[count++] = r;
    }
    const AutoCropFaceRect* begin() const { return items.data(); }
    const AutoCropFaceRect* end() const { return items.data() + count; }
};

struct AutoCropPose {
    double scale = 1, panX = 0, panY = 0;
    bool operator==(const AutoCropPose&) const = default;
};

// A rectangle in output-picture (crop-local) coordinates.
struct AutoCropBox {
    double x = 0, y = 0, width = 0, height = 0;
    double centerX() const { return x + width / 2; }
    double centerY() const { return y + height / 2; }
};

// The settings a stream passes with every frame.
struct AutoCropSettings {
    bool tracking = false;
    double targetSize = 0.55;     // face height as a fraction of the output picture
    double targetVertical = 0.15; // 0 top … 1 bottom
    PAAutoCropResponsiveness responsiveness = PAAutoCropResponsiveness::medium;
    double overscanX = 0; // 0 unless the stream extends that axis
    double overscanY = 0;
    bool scaleOutOnLostFace = true;
};

struct AutoCropTuning {
    double deadZone;
    double chaseThreshold;
    double settleNear; // seconds
    double settleFar;
    static const AutoCropTuning& of(PAAutoCropResponsiveness r);
};

namespace autocrop {

// Scale within 1 … 12, each pan within ±(scale/2 − 1/2 + overscan), overscan
// 0 … 0.5: the window stays inside the frame grown by the overscan.
AutoCropPose clamped(const AutoCropPose& pose, double overscanX, double overscanY);

// Where the framed face should sit in the output picture: three quarters as
// wide as tall in pixels, horizontally centred; vertical 0 puts its top on
// the top edge, 1 its bottom on the bottom edge.
AutoCropBox targetBoxCropLocal(double targetSize, double vertical, double videoAspect);

// A frame point seen through a pose.
double seenX(double x, const AutoCropPose& pose);
double seenY(double y, const AutoCropPose& pose);

// Turns a rectangle about the frame centre by the frame's rotation
// (degrees clockwise, taken modulo 360) and returns the bounding box.
AutoCropFaceRect applyFrameRotation(const AutoCropFaceRect& r, std::uint32_t degrees);

// Blends the previous rectangles toward the new ones: each new rectangle
// takes the nearest unmatched previous one (centre within a quarter of the
// frame) by `alpha`, or stands as it is. One result per new rectangle.
void smooth(const AutoCropFaceSet& from, const AutoCropFaceSet& toward, double alpha, AutoCropFaceSet& out);

// The usable faces of a frame: at most 50, finite, non-empty once clamped
// to the frame, turned by the frame's rotation, largest first (equal areas
// keep their order).
void collectFaces(const media::VideoFrame& frame, AutoCropFaceSet& out);

// The overlay blend of a time step (seconds).
inline double overlayBlend(double dt);

} // namespace autocrop

} // namespace mivo

#include <cmath>

inline double mivo::autocrop::overlayBlend(double dt) { return 1.0 - std::exp(-dt / 0.07); }
