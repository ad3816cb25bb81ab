#pragma once
// The face-following crop of one output: it takes the face regions of each
// frame, smooths them, and while tracking moves the output's committed crop
// so that the largest face sits at the target size and height.
//
// The frame thread feeds it (`ingest`); the main thread starts and stops
// tracking. Its own lock serialises the two: once `stopTracking` returns,
// no tracking step is running and none will move the crop again until the
// next `beginTracking`. Display updates and its log line go to the main
// thread.

#include "misolib/StreamOutput.h"

#include "core/rt/SeqLockValue.h"

#include <QRectF>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mivo {

enum class AutoCropSpeed { low, medium, high };

// One frame as the tracker sees it: its size, rotation and face regions
// (left, top, right, bottom as fractions of the frame).
struct AutoCropFrame {
    int width = 0;
    int height = 0;
    int rotation = 0; // degrees, 0/90/180/270
    std::int64_t timestampUs = 0;
    struct Region {
        double left, top, right, bottom;
    };
    std::vector<Region> faces;
};

struct AutoCropParams {
    bool tracking = false;
    double targetSize = 0.55;
    double targetVertical = 0.15;
    AutoCropSpeed responsiveness = AutoCropSpeed::medium;
    double overscanX = 0;
    double overscanY = 0;
    bool scaleOutOnLostFace = true;
};

// At most 50 regions, kept without allocating on the frame thread.
struct AutoCropRegionSet {
    static constexpr std::size_t kCapacity = 50;
    std::array<AutoCropFrame::Region, kCapacity> items{};
    std::size_t count = 0;
};

class AutoCropEngine {
public:
    static constexpr int kMaxRegions = int(AutoCropRegionSet::kCapacity);

    AutoCropEngine();
    AutoCropEngine(const AutoCropEngine&) = delete;
    AutoCropEngine& operator=(const AutoCropEngine&) = delete;

    // Main thread. Seeds the displayed pose from the output's committed crop
    // and lets tracking move it, within the given overscans.
    void beginTracking(const MISOLibStreamOutputPtr& output, double overscanX, double overscanY);
    // Main thread. Ends tracking; a step in flight finishes first.
    void stopTracking();
    // Resets the face filters, velocities and timers.
    void resetTracker();
    // Resets the tracker and empties the published face boxes.
    void clear();

    // Frame thread; returns at once. Usable regions (finite, non-empty after
    // clamping to 0..1, turned by the frame's rotation), largest first, at
    // most 50; one tracking step when tracking.
    void ingest(const AutoCropFrame& frame, const QString& streamName, const AutoCropParams& params);

    // ---- read by previews and tests (main thread) ----
    std::vector<QRectF> faceBoxes() const;
    int faceCount() const;
    bool isTracking() const;
    int resetCount() const { return resets_.load(); }
    int clearCount() const { return clears_.load(); }

    // The smoothing factor for a time step (seconds).
    static double smoothingFactor(double dt);
    using RegionSet = AutoCropRegionSet;
    static void collectUsableRegions(const AutoCropFrame& frame, RegionSet& out);
    static std::vector<AutoCropFrame::Region> usableRegions(const AutoCropFrame& frame);

private:
    void trackingStep(const AutoCropFrame::Region& face, double aspect, const AutoCropParams& params, double dt);

    mutable std::mutex mutex_;
    std::weak_ptr<MISOLibStreamOutput> output_;
    bool tracking_ = false;
    double overscanX_ = 0, overscanY_ = 0;
    float scale_ = 1, panX_ = 0, panY_ = 0, rotation_ = 0;
    RegionSet regions_;  // this frame's (frame thread, under the lock)
    RegionSet smoothed_;
    std::int64_t lastTimestampUs_ = -1;
    bool loggedNoFaces_ = false;
    // What previews show: the smoothed regions, written by each frame (and
    // by `clear`, both under `mutex_`) and read by previews without waiting.
    rt::SeqLockValue<RegionSet> published_;
    std::atomic<int> resets_{0}, clears_{0};
};

} // namespace mivo
