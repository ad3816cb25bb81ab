#pragma once
// The face-following crop of one output. While auto-crop is on, its tap is
// routed from the stream's source and hands it every frame (`ingest`, on the
// SDK's frame thread, before the output's lane takes the frame): it reads the
// frame's face rectangles, keeps a
// smoothed copy of them for the preview's face overlay, and moves the
// output's committed crop (scale and pan, rotation 0) so that the largest
// face sits in a target box of the chosen size and height. The move is a
// critically damped spring whose stiffness grows with the distance from
// where the shot should be, with a dead zone so that small head movements
// do not move the shot; without a face for 3.5 s the shot eases back to the
// whole frame (unless the stream turned that off).
//
// Threads. `ingest` runs on the frame thread; the tracker's state lives
// under the engine's lock, and the main thread's `beginTracking`,
// `stopTracking`, `resetTracker` and `clear` take the same lock, so they
// wait out a step in flight: once `stopTracking` returns no step moves the
// crop again until the next `beginTracking`. Time is the media clock's.
// The crop moved is the one passed with each frame (the route's: the
// stream's current output's), never one remembered from earlier. The frame thread never allocates and
// never waits for the main thread: what views see is published on the main
// thread, at most one pending update of the face rectangles and one of the
// applied pose at a time, each carrying the newest values when it runs.

#include "video/autocrop/AutoCropGeometry.h"

#include "core/media/MediaTypes.h"

#include "core/MainThreadWake.h"
#include "core/Observable.h"
#include "core/rt/MediaClock.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>


namespace mivo {

class AutoCropEngine {
public:
    // Main thread. `clock` (the system media clock when null) must outlive the engine.
    explicit AutoCropEngine(rt::MediaClock* clock = nullptr);
    ~AutoCropEngine();
    AutoCropEngine(const AutoCropEngine&) = delete;
    AutoCropEngine& operator=(const AutoCropEngine&) = delete;

    // ---- published for views: changed on the main thread only ----
    Observable<std::vector<AutoCropFaceRect>> faceRects;
    Observable<int> faceCount{0};
    Observable<int> selectedFaceIndex{0}; // the framed face is always the first
    Observable<double> appliedScale{1.0};
    Observable<double> appliedPanX{0.0};
    Observable<double> appliedPanY{0.0};

    // ---- the frame thread ----
    // One frame: faces, overlay smoothing and, while tracking, one step that
    // may move `crop`. Returns at once.
    void ingest(const media::VideoFrame& frame, const QString& streamName, const AutoCropSettings& settings,
                media::LivePose& crop);
    // One tracking step with the sorted, unsmoothed faces, the media time
    // `now` and the step `dt` (seconds).
    void updateCropTracking(const AutoCropFaceSet& faces, double now, double dt, const AutoCropSettings& settings,
                            double videoAspect, media::LivePose& crop);

    // ---- the main thread ----
    // Another media clock (tests; it must outlive the engine).
    void setMediaClock(rt::MediaClock* clock);
    // Seeds the spring from the output's committed crop (clamped, rotation
    // not read) and lets steps move it; writes that pose with rotation 0.
    void beginTracking(media::LivePose& crop, double overscanX, double overscanY);
    // No step moves the crop any more; a step in flight has finished when it returns.
    void stopTracking();
    // Timers, velocities and the filtered face start afresh; the pose goes back to (1, 0, 0).
    void resetTracker();
    // Empties the published face rectangles (at once on the main thread, else on its next turn).
    void clear();
    // Publish what the frame thread left (run by the engine's wake).
    void flushOverlayToUI();
    void flushCropToUI();

    // ---- read by views and tests ----
    bool isTracking() const;
    AutoCropPose displayedPose() const;
    bool chasingTarget() const;
    // Crop writes so far (a settled shot makes none).
    std::uint64_t cropWrites() const { return cropWrites_.load(std::memory_order_relaxed); }
    int resetCount() const { return resets_.load(std::memory_order_relaxed); }

private:
    // Both with `mutex_` held.
    void step(const AutoCropFaceSet& faces, double now, double dt, const AutoCropSettings& settings, double aspect,
              media::LivePose& crop);
    void apply(const AutoCropPose& pose, media::LivePose& crop);
    AutoCropFaceRect lowPassFace(const AutoCropFaceRect& face, double dt);
    void resetTrackerLocked();
    void serveMainThread();

    rt::MediaClock* clock_;
    mutable std::mutex mutex_; // everything below, except where said
    bool allowed_ = false;     // between beginTracking and stopTracking
    bool loggedEmptyROI_ = false;
    bool logPending_ = false;
    QString emptyROIStream_;
    AutoCropFaceSet faces_; // this frame's, frame thread only (kept here: no room on the stack per frame)
    AutoCropFaceSet smoothedRects_;
    AutoCropFaceSet smoothScratch_;
    bool publishQueued_ = false;
    bool cropPublishQueued_ = false;
    AutoCropPose pendingApplied_;
    AutoCropPose displayedPose_;
    double velocityScale_ = 0, velocityPanX_ = 0, velocityPanY_ = 0;
    double lastFaceTime_ = 0, trackingSessionStart_ = 0, lastMotionTime_ = 0;
    AutoCropFaceRect filteredFace_;
    bool hasFilteredFace_ = false;
    bool chasingTarget_ = false;
    std::atomic<std::uint64_t> cropWrites_{0};
    std::atomic<int> resets_{0};
    MainThreadWake wake_;
};

} // namespace mivo
