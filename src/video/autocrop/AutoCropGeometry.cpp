/*
 * Provides the stateless arithmetic for auto-crop, from raw face regions to limits on the pose.
 * `collectFaces` filters, turns and sorts a frame's regions, and `smooth` blends such a set with
 * the previous one. `targetBoxCropLocal`, `seenX`, `seenY` and `clamped` relate a face to the
 * output picture and keep a pose within its limits. Results go into the return value or the
 * caller's set.
 */
#include "video/autocrop/AutoCropGeometry.h"

#include <algorithm>
#include <cmath>

namespace mivo {

const AutoCropTuning& AutoCropTuning::of(PAAutoCropResponsiveness r)
{
    // Static storage keeps the returned reference valid after the call. A value outside the
    // enumerators gets medium.
    static constexpr AutoCropTuning kLow{0.2, 0.2, 10, 3}, kMedium{0.11, 0.12, 5, 1.5}, kHigh{0.045, 0.06, 2, 1};
    switch (r) {
    case PAAutoCropResponsiveness::low: return kLow;
    case PAAutoCropResponsiveness::high: return kHigh;
    case PAAutoCropResponsiveness::medium: break;
    }
    return kMedium;
}

namespace autocrop {

AutoCropPose clamped(const AutoCropPose& pose, double overscanX, double overscanY)
{
    // Finiteness is tested first because `std::clamp` lets NaN through.
    const double s = std::isfinite(pose.scale) ? std::clamp(pose.scale, 1.0, 12.0) : 1.0;
    const double ox = std::isfinite(overscanX) ? std::clamp(overscanX, 0.0, 0.5) : 0.0;
    const double oy = std::isfinite(overscanY) ? std::clamp(overscanY, 0.0, 0.5) : 0.0;
    // Without overscan, scale 1 allows no pan and scale 2 allows ±0.5; an overscan of 0.1 widens
    // the latter to ±0.6.
    const double limitX = std::max(0.0, s / 2 - 0.5 + ox), limitY = std::max(0.0, s / 2 - 0.5 + oy);
    const double px = std::isfinite(pose.panX) ? pose.panX : 0.0, py = std::isfinite(pose.panY) ? pose.panY : 0.0;
    return {s, std::clamp(px, -limitX, limitX), std::clamp(py, -limitY, limitY)};
}

AutoCropBox targetBoxCropLocal(double targetSize, double vertical, double videoAspect)
{
    const double size = std::clamp(targetSize, 0.25, 0.6);
    const double v = std::clamp(vertical, 0.0, 1.0);
    const double aspect = std::max(videoAspect, 0.01);
    // Dividing by the aspect turns a width in heights into a fraction of the width. Size 0.55 at
    // 16:9 gives about 0.232; with vertical 0.15 the top lies at 0.0675.
    const double w = std::clamp(size * 0.75 / aspect, 0.001, 1.0);
    return {(1 - w) / 2, (1 - size) * v, w, size};
}

// At scale 2 and panX 0.25, the frame point 0.625 lands at 0.5, the middle of the output.
double seenX(double x, const AutoCropPose& p) { return (x - 0.5) * std::max(1.0, p.scale) - p.panX + 0.5; }
double seenY(double y, const AutoCropPose& p) { return (y - 0.5) * std::max(1.0, p.scale) - p.panY + 0.5; }

AutoCropFaceRect applyFrameRotation(const AutoCropFaceRect& r, std::uint32_t degrees)
{
    const std::uint32_t d = degrees % 360;
    if (d == 0)
        return r;
    // Exact quarter turns, so that a turned rectangle keeps exact edges.
    double c, s;
    switch (d) {
    case 90: c = 0, s = 1; break;
    case 180: c = -1, s = 0; break;
    case 270: c = 0, s = -1; break;
    default: {
        const double a = d * M_PI / 180.0;
        c = std::cos(a);
        s = std::sin(a);
    }
    }
    // Inverted infinities let the first corner set all four edges. A quarter turn of 90 maps (x,
    // y) to (1 - y, x), so left 0.1, top 0.2, right 0.3, bottom 0.6 becomes 0.4, 0.1, 0.8, 0.3.
    // Other angles can reach outside 0 … 1.
    AutoCropFaceRect out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& [x, y] : {std::pair{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}}) {
        const double nx = (x - 0.5) * c - (y - 0.5) * s + 0.5;
        const double ny = (x - 0.5) * s + (y - 0.5) * c + 0.5;
        out.left = std::min(out.left, nx);
        out.right = std::max(out.right, nx);
        out.top = std::min(out.top, ny);
        out.bottom = std::max(out.bottom, ny);
    }
    return out;
}

// `out` must be neither `from` nor `toward`, as it is emptied first. Previous rectangles that find
// no partner disappear.
void smooth(const AutoCropFaceSet& from, const AutoCropFaceSet& toward, double alpha, AutoCropFaceSet& out)
{
    out.count = 0;
    if (toward.empty())
        return;
    if (from.empty()) {
        out = toward;
        return;
    }
    const double a = std::clamp(alpha, 0.0, 1.0);
    // Keeps two new rectangles from taking the same previous one; earlier entries of `toward`
    // choose first.
    std::array<bool, AutoCropFaceSet::kCapacity> matched{};
    for (const AutoCropFaceRect& n : toward) {
        std::size_t best = from.count;
        double bestD = INFINITY;
        for (std::size_t i = 0; i < from.count; ++i) {
            if (matched[i])
                continue;
            const double dx = from[i].centerX() - n.centerX(), dy = from[i].centerY() - n.centerY();
            if (const double d = dx * dx + dy * dy; d < bestD) {
                bestD = d;
                best = i;
            }
        }
        // 0.0625 is the quarter-frame limit squared: offsets of 0.2 and 0.1 give 0.05 and match.
        if (best < from.count && bestD < 0.0625) {
            matched[best] = true;
            const AutoCropFaceRect& p = from[best];
            out.push({p.left + (n.left - p.left) * a, p.top + (n.top - p.top) * a, p.right + (n.right - p.right) * a,
                      p.bottom + (n.bottom - p.bottom) * a});
        } else {
            out.push(n);
        }
    }
}

void collectFaces(const media::VideoFrame& frame, AutoCropFaceSet& out)
{
    out.count = 0;
    // A null list or a negative count gives no faces. The limit applies before filtering, so
    // rejected regions use up places too.
    const int n = frame.faces ? std::clamp(frame.faceCount, 0, int(AutoCropFaceSet::kCapacity)) : 0;
    for (int i = 0; i < n; ++i) {
        const media::FaceRegion f = frame.faces[i];
        if (!std::isfinite(f.left) || !std::isfinite(f.top) || !std::isfinite(f.right) || !std::isfinite(f.bottom))
            continue;
        const AutoCropFaceRect r{std::clamp<double>(f.left, 0, 1), std::clamp<double>(f.top, 0, 1),
                                 std::clamp<double>(f.right, 0, 1), std::clamp<double>(f.bottom, 0, 1)};
        // A region wholly outside the frame collapses when clamped, such as 1.1 … 1.3 to 1 … 1,
        // and is dropped here.
        if (!(r.left < r.right) || !(r.top < r.bottom))
            continue;
        // Negative rotations count as 0; converting them to unsigned would give an unrelated
        // angle.
        out.push(applyFrameRotation(r, std::uint32_t(std::max(frame.rotation, 0))));
    }
    // Largest first, equal areas in their order (an insertion sort: stable, no allocation).
    for (std::size_t i = 1; i < out.count; ++i) {
        // The strict comparison below keeps equal areas in order. The engine follows entry 0, so
        // this order decides which face is framed.
        const AutoCropFaceRect r = out.items[i];
        std::size_t j = i;
        for (; j > 0 && out.items[j - 1].area() < r.area(); --j)
            out.items[j] = out.items[j - 1];
        out.items[j] = r;
    }
}

} // namespace autocrop

} // namespace mivo
