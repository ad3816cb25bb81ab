#include "video/autocrop/AutoCropEngine.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <algorithm>
#include <cmath>

namespace mivo {

AutoCropEngine::AutoCropEngine() = default;

void AutoCropEngine::beginTracking(const MISOLibStreamOutputPtr& output, double overscanX, double overscanY)
{
    std::lock_guard lock(mutex_);
    output_ = output;
    overscanX_ = overscanX;
    overscanY_ = overscanY;
    if (output) {
        scale_ = output->cropScale();
        panX_ = output->cropPanX();
        panY_ = output->cropPanY();
        rotation_ = output->cropRotation();
    }
    tracking_ = output != nullptr;
}

void AutoCropEngine::stopTracking()
{
    std::lock_guard lock(mutex_);
    tracking_ = false;
    output_.reset();
}

void AutoCropEngine::resetTracker()
{
    std::lock_guard lock(mutex_);
    smoothed_.count = 0;
    lastTimestampUs_ = -1;
    ++resets_;
}

void AutoCropEngine::clear()
{
    resetTracker();
    ++clears_;
    std::lock_guard lock(mutex_);
    published_.store(RegionSet{});
}

double AutoCropEngine::smoothingFactor(double dt) { return 1.0 - std::exp(-dt / 0.07); }

std::vector<AutoCropFrame::Region> AutoCropEngine::usableRegions(const AutoCropFrame& frame)
{
    RegionSet set;
    collectUsableRegions(frame, set);
    return {set.items.begin(), set.items.begin() + std::ptrdiff_t(set.count)};
}

void AutoCropEngine::collectUsableRegions(const AutoCropFrame& frame, RegionSet& out)
{
    out.count = 0;
    const std::size_t n = std::min<std::size_t>(frame.faces.size(), kMaxRegions);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = frame.faces[i];
        if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
            continue;
        r = {std::clamp(r.left, 0.0, 1.0), std::clamp(r.top, 0.0, 1.0), std::clamp(r.right, 0.0, 1.0),
             std::clamp(r.bottom, 0.0, 1.0)};
        if (!(r.left < r.right) || !(r.top < r.bottom))
            continue;
        switch (((frame.rotation % 360) + 360) % 360) {
        case 90: r = {1 - r.bottom, r.left, 1 - r.top, r.right}; break;
        case 180: r = {1 - r.right, 1 - r.bottom, 1 - r.left, 1 - r.top}; break;
        case 270: r = {r.top, 1 - r.right, r.bottom, 1 - r.left}; break;
        default: break;
        }
        out.items[out.count++] = r;
    }
    // Largest first; equal areas keep their order (insertion sort: no allocation).
    const auto area = [](const AutoCropFrame::Region& r) { return (r.right - r.left) * (r.bottom - r.top); };
    for (std::size_t i = 1; i < out.count; ++i) {
        const auto r = out.items[i];
        std::size_t j = i;
        for (; j > 0 && area(out.items[j - 1]) < area(r); --j)
            out.items[j] = out.items[j - 1];
        out.items[j] = r;
    }
}

void AutoCropEngine::ingest(const AutoCropFrame& frame, const QString& streamName, const AutoCropParams& params)
{
    std::unique_lock lock(mutex_);
    collectUsableRegions(frame, regions_);
    const RegionSet& regions = regions_;
    if (regions.count == 0) {
        if (!loggedNoFaces_) {
            loggedNoFaces_ = true;
            runOnMainThread([streamName] {
                logMessage(3, QStringLiteral("[AutoCrop] '") + streamName +
                                  QStringLiteral("' faceCount=0 (sender may not publish ROI)"));
            });
        }
    }
    double dt = 1.0 / 30.0;
    if (lastTimestampUs_ >= 0)
        dt = double(frame.timestampUs - lastTimestampUs_) / 1e6;
    lastTimestampUs_ = frame.timestampUs;
    dt = std::clamp(dt, 1.0 / 120.0, 0.1);
    const double k = smoothingFactor(dt);
    if (smoothed_.count != regions.count) {
        smoothed_ = regions;
    } else {
        for (std::size_t i = 0; i < regions.count; ++i) {
            auto& s = smoothed_.items[i];
            const auto& r = regions.items[i];
            s = {s.left + (r.left - s.left) * k, s.top + (r.top - s.top) * k, s.right + (r.right - s.right) * k,
                 s.bottom + (r.bottom - s.bottom) * k};
        }
    }
    published_.store(smoothed_);
    if (tracking_ && params.tracking && smoothed_.count > 0) {
        const double aspect = (frame.width < 2 || frame.height < 2) ? 16.0 / 9.0 : double(frame.width) / frame.height;
        trackingStep(smoothed_.items[0], aspect, params, dt);
    }
}

void AutoCropEngine::trackingStep(const AutoCropFrame::Region& face, double aspect, const AutoCropParams& params,
                                  double dt)
{
    auto output = output_.lock();
    if (!output)
        return;
    (void)aspect;
    // Scale so that the face is the target fraction of the frame height, and
    // pan so that it sits at the target height, horizontally centred.
    const double faceH = std::max(face.bottom - face.top, 1e-3);
    const double wantScale = std::clamp(params.targetSize / faceH, 1.0, 4.0);
    const double cx = (face.left + face.right) / 2 - 0.5;
    const double cy = (face.top + face.bottom) / 2 - 0.5 + params.targetVertical / 2;
    const double limitX = 0.5 + overscanX_, limitY = 0.5 + overscanY_;
    const double speed = params.responsiveness == AutoCropSpeed::high ? 6.0
                         : params.responsiveness == AutoCropSpeed::low ? 1.5
                                                                       : 3.0;
    const double a = std::clamp(speed * dt, 0.0, 1.0);
    scale_ += float((wantScale - scale_) * a);
    panX_ += float((std::clamp(cx, -limitX, limitX) - panX_) * a);
    panY_ += float((std::clamp(cy, -limitY, limitY) - panY_) * a);
    output->setCropScale(scale_);
    output->setCropPanX(panX_);
    output->setCropPanY(panY_);
    output->setCropRotation(rotation_);
}

std::vector<QRectF> AutoCropEngine::faceBoxes() const
{
    const RegionSet shown = published_.load();
    std::vector<QRectF> boxes;
    boxes.reserve(shown.count);
    for (std::size_t i = 0; i < shown.count; ++i) {
        const auto& r = shown.items[i];
        boxes.emplace_back(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
    }
    return boxes;
}

int AutoCropEngine::faceCount() const { return int(published_.load().count); }

bool AutoCropEngine::isTracking() const
{
    std::lock_guard lock(mutex_);
    return tracking_;
}

} // namespace mivo
