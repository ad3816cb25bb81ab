/*
 * Turns the face rectangles of each frame into a smoothed overlay and a spring-driven crop, and
 * passes the results to the main thread. `ingest` collects and smooths the faces under `mutex_`;
 * if the settings ask for tracking and `beginTracking` has allowed it, `step` filters the first
 * face, works out a goal pose, advances the spring and calls `apply` unless the shot has settled.
 * The flags `publishQueued_` and `cropPublishQueued_` mark results waiting for the views, and a
 * poke is sent when one of them goes up. `serveMainThread` then runs the matching flush, which
 * lowers the flag and sets the observables outside the lock.
 */
#include "video/autocrop/AutoCropEngine.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace mivo {

namespace {

// These bound one frame's time step in seconds: a stall of 2 s counts as 0.1 s, so the shot does
// not leap when frames resume.
constexpr double kMinStep = 1.0 / 120.0;
constexpr double kMaxStep = 0.1;
constexpr double kSubStep = 1.0 / 60.0;
constexpr double kFaceFilterTime = 0.2;
constexpr double kScaleOutAfter = 3.5;
constexpr double kFitMargin = 0.02;
constexpr double kChaseDoneDistance = 0.03;
constexpr double kPoseEpsilon = 0.0005;
constexpr double kVelocityEpsilon = 0.0001;
constexpr double kFullErrorAt = 0.22;

// Engines built without a clock share this one; as a function static it is still there when they
// need it.
rt::MediaClock& systemClock()
{
    static rt::SystemMediaClock clock;
    return clock;
}

double seconds(rt::MediaTimePoint t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The error is relative to the current scale, with a floor of 1: going from 2 to 2.5 gives 0.25.
double scaleError(const AutoCropPose& x, const AutoCropPose& target)
{
    return std::abs(target.scale - x.scale) / std::max(1.0, x.scale);
}

bool posesWithin(const AutoCropPose& a, const AutoCropPose& b, double eps)
{
    return std::abs(a.scale - b.scale) < eps && std::abs(a.panX - b.panX) < eps && std::abs(a.panY - b.panY) < eps;
}

// How far the face centre seen through `pose` lies from the box centre, in crop heights.
double boxDistance(double cx, double cy, const AutoCropPose& pose, const AutoCropBox& box, double aspect)
{
    // x is a fraction of the picture's width, so the aspect converts it to heights: 0.1 across a
    // 16:9 picture is about 0.178.
    return std::hypot(aspect * (autocrop::seenX(cx, pose) - box.centerX()), autocrop::seenY(cy, pose) - box.centerY());
}

} // namespace

// `wake_` is the last member declared, so it is destroyed first, before the state and observables
// that its callback uses. Keep it last.
AutoCropEngine::AutoCropEngine(rt::MediaClock* clock)
    : clock_(clock ? clock : &systemClock()), wake_([this] { serveMainThread(); })
{
}

AutoCropEngine::~AutoCropEngine() = default;

// ---- frame thread ----

void AutoCropEngine::ingest(const media::VideoFrame& frame, const QString& streamName,
                            const AutoCropSettings& settings, media::LivePose& crop)
{
    bool poke = false;
    {
        std::lock_guard lock(mutex_);
        autocrop::collectFaces(frame, faces_);
        // `loggedEmptyROI_` is not lowered again, so one engine reports a frame without faces
        // once. The text is logged on the main thread.
        if (faces_.empty() && !loggedEmptyROI_) {
            loggedEmptyROI_ = true;
            logPending_ = true;
            emptyROIStream_ = streamName; // shares the text, no copy
            poke = true;
        }

        const double now = seconds(clock_->now());
        double dt = now - lastMotionTime_;
        // Zero means there is no earlier frame to measure from. That case, and a clock that stood
        // still or went back, counts as one frame at 30 per second.
        if (lastMotionTime_ == 0 || !std::isfinite(dt) || dt <= 0)
            dt = 1.0 / 30.0;
        lastMotionTime_ = now;
        dt = std::clamp(dt, kMinStep, kMaxStep);

        // `smooth` empties its output before it reads the old rectangles, so the result goes to a
        // scratch set first and is copied back.
        autocrop::smooth(smoothedRects_, faces_, autocrop::overlayBlend(dt), smoothScratch_);
        smoothedRects_ = smoothScratch_;
        // A flag that is already up has a flush coming, which will read the newest rectangles, so
        // no second poke is needed.
        if (!publishQueued_) {
            publishQueued_ = true;
            poke = true;
        }

        if (settings.tracking && allowed_) {
            const int w = frame.picture.width, h = frame.picture.height;
            const double aspect = (w > 1 && h > 1) ? double(w) / double(h) : 16.0 / 9.0;
            const bool wasQueued = cropPublishQueued_;
            step(faces_, now, dt, settings, aspect, crop);
            poke = poke || (!wasQueued && cropPublishQueued_);
        }
    }
    // Poked after the lock is released, because the callback takes the same lock.
    if (poke)
        wake_.poke();
}

// Runs `step` with the caller's time and `dt` as given; the overlay and `lastMotionTime_` stay
// untouched.
void AutoCropEngine::updateCropTracking(const AutoCropFaceSet& faces, double now, double dt,
                                        const AutoCropSettings& settings, double videoAspect,
                                        media::LivePose& crop)
{
    bool poke = false;
    {
        std::lock_guard lock(mutex_);
        const bool wasQueued = cropPublishQueued_;
        step(faces, now, dt, settings, videoAspect, crop);
        poke = !wasQueued && cropPublishQueued_;
    }
    if (poke)
        wake_.poke();
}

// Exponential low-pass with a time constant of 0.2 s, so the smoothing does not depend on the
// frame rate: at 1/30 s each edge moves about 15% of the way. The first face after a gap is taken
// unfiltered.
AutoCropFaceRect AutoCropEngine::lowPassFace(const AutoCropFaceRect& face, double dt)
{
    if (!hasFilteredFace_) {
        filteredFace_ = face;
    } else {
        const double a = 1.0 - std::exp(-dt / kFaceFilterTime);
        AutoCropFaceRect& f = filteredFace_;
        f = {f.left + (face.left - f.left) * a, f.top + (face.top - f.top) * a, f.right + (face.right - f.right) * a,
             f.bottom + (face.bottom - f.bottom) * a};
    }
    hasFilteredFace_ = true;
    return filteredFace_;
}

void AutoCropEngine::step(const AutoCropFaceSet& faces, double now, double dt, const AutoCropSettings& s,
                          double aspect, media::LivePose& crop)
{
    // The lost-face timer counts from here when the session has not seen a face yet.
    if (trackingSessionStart_ == 0)
        trackingSessionStart_ = now;
    const AutoCropPose D = displayedPose_;
    double v[3] = {velocityScale_, velocityPanX_, velocityPanY_};
    const double ox = std::isfinite(s.overscanX) ? std::clamp(s.overscanX, 0.0, 0.5) : 0.0;
    const double oy = std::isfinite(s.overscanY) ? std::clamp(s.overscanY, 0.0, 0.5) : 0.0;
    const AutoCropTuning& tune = AutoCropTuning::of(s.responsiveness);
    const double targetSize = std::isfinite(s.targetSize) ? s.targetSize : 0.55;
    const double targetVertical = std::isfinite(s.targetVertical) ? s.targetVertical : 0.15;
    const AutoCropBox box = autocrop::targetBoxCropLocal(targetSize, targetVertical, aspect);
    const bool haveFace = !faces.empty();

    AutoCropPose T{1, 0, 0};
    bool chasing = false;
    double cx = 0.5, cy = 0.5;
    if (haveFace) {
        const AutoCropFaceRect f = lowPassFace(faces[0], dt);
        cx = f.centerX();
        cy = f.centerY();
        // The scale that brings the face to the target height: a face 0.2 high with a target of
        // 0.55 wants 2.75. The small floor keeps a flat rectangle from dividing by zero.
        const double wanted = std::clamp(std::clamp(targetSize, 0.25, 0.6) / std::max(f.height(), 0.0001), 1.0, 12.0);
        const double m = box.centerY();
        // Solves `seenX` and `seenY` for the pan that puts the face centre on the box centre. With
        // cy 0.4, scale 2.75 and m 0.3425, panY is -0.1175, and `seenY` gives back 0.3425.
        // Clamping may then leave the face off that point.
        const auto P = [&](double sc) {
            return autocrop::clamped({sc, (cx - 0.5) * sc, (cy - 0.5) * sc + 0.5 - m}, ox, oy);
        };
        const auto fits = [&](const AutoCropPose& p) {
            const double x = autocrop::seenX(cx, p), y = autocrop::seenY(cy, p);
            return x >= kFitMargin && x <= 1 - kFitMargin && y >= kFitMargin && y <= 1 - kFitMargin;
        };
        T = P(wanted);
        if (!fits(T)) {
            if (fits(P(1))) {
                // Bisection: `low` holds a scale that fits and `high` one that does not. Fourteen
                // halvings narrow a span of at most 11 to under 0.001.
                double low = 1, high = wanted;
                for (int i = 0; i < 14; ++i) {
                    const double mid = (low + high) / 2;
                    (fits(P(std::clamp(mid, 1.0, 12.0))) ? low : high) = mid;
                }
                T = P(std::clamp(low, 1.0, 12.0));
            } else {
                T = P(1);
            }
        }
        // Dead zone: the target box grown by the tuning's margin (in crop heights).
        const double a = std::max(aspect, 0.01);
        const double px = autocrop::seenX(cx, D), py = autocrop::seenY(cy, D);
        // The margin is in heights, so it shrinks across the width: 0.11 becomes about 0.062 at
        // 16:9.
        const double gx = tune.deadZone / a, gy = tune.deadZone;
        const bool outside = px < box.x - gx || px > box.x + box.width + gx || py < box.y - gy ||
                             py > box.y + box.height + gy;
        const double dist = boxDistance(cx, cy, D, box, aspect);
        // Starting and stopping use different limits, so the shot does not flicker between chase
        // and rest. A chase starts outside the dead zone or at a large scale error, and ends close
        // to the box centre. The pose test ends it too when clamping keeps the face from ever
        // reaching that centre.
        if (outside || scaleError(D, T) > tune.chaseThreshold)
            chasingTarget_ = true;
        else if (chasingTarget_ && (dist <= kChaseDoneDistance || posesWithin(T, D, kPoseEpsilon)))
            chasingTarget_ = false;
        chasing = chasingTarget_;
        lastFaceTime_ = now;
    } else {
        // Dropping the filtered face lets the next one start at its own place instead of sliding
        // over from the old one.
        hasFilteredFace_ = false;
        filteredFace_ = {};
        chasingTarget_ = false;
        if (!s.scaleOutOnLostFace)
            return; // hold the shot as it is
        // If the last face was seen at 100 s, the chase toward the whole frame, the initial T,
        // starts at 103.5 s.
        const double since = lastFaceTime_ != 0 ? lastFaceTime_ : trackingSessionStart_;
        chasing = now - since >= kScaleOutAfter;
    }

    // The spring, in sub-steps of at most 1/60 s.
    AutoCropPose x = D;
    if (dt > 0.0001) {
        const AutoCropPose goalWhenChasing = autocrop::clamped(T, ox, oy);
        // Short sub-steps keep the integration accurate on long frames: a `dt` of 1/30 s takes
        // two, 0.1 s about six.
        for (double remaining = dt; remaining > 0.0001;) {
            const double h = std::min(remaining, kSubStep);
            remaining -= h;
            double e = 0;
            if (chasing)
                e = haveFace ? std::max(scaleError(x, T), boxDistance(cx, cy, x, box, aspect))
                             : std::hypot(scaleError(x, T), std::hypot(x.panX - T.panX, x.panY - T.panY) / std::max(1.0, x.scale));
            // Smoothstep between the two settling times. At medium, an error of 0.11 is half of
            // the full error, giving a settling time of 3.25 s and a stiffness w of about 1.23;
            // from 0.22 up it is 1.5 s and 2.67.
            const double u = std::clamp(e / kFullErrorAt, 0.0, 1.0);
            const double settle = tune.settleNear + u * u * (3 - 2 * u) * (tune.settleFar - tune.settleNear);
            const double w = settle <= 0.05 ? 80.0 : 4.0 / settle;
            // At rest the goal is the current pose, so the spring force is zero and damping alone
            // brings leftover motion to a stop.
            const AutoCropPose goal = chasing ? goalWhenChasing : x;
            double* comp[3] = {&x.scale, &x.panX, &x.panY};
            const double want[3] = {goal.scale, goal.panX, goal.panY};
            for (int i = 0; i < 3; ++i) {
                // The damping term 2w makes the spring critically damped. Velocity is updated
                // first and the new value moves the pose; swapping the two would change the
                // integrator's stability.
                v[i] += h * (w * w * (want[i] - *comp[i]) - 2 * w * v[i]);
                *comp[i] += h * v[i];
            }
            // A component stopped at its limit loses its velocity, so it does not keep pushing
            // against the edge.
            const AutoCropPose c = autocrop::clamped(x, ox, oy);
            if (c.scale != x.scale)
                v[0] = 0;
            if (c.panX != x.panX)
                v[1] = 0;
            if (c.panY != x.panY)
                v[2] = 0;
            x = c;
        }
    }

    // Needs both a tiny move over this frame and tiny velocities. `displayedPose_` is stored even
    // when settled; just the crop write is skipped.
    const bool settled = posesWithin(x, D, kPoseEpsilon) && std::abs(v[0]) < kVelocityEpsilon &&
                         std::abs(v[1]) < kVelocityEpsilon && std::abs(v[2]) < kVelocityEpsilon;
    displayedPose_ = x;
    velocityScale_ = v[0];
    velocityPanX_ = v[1];
    velocityPanY_ = v[2];
    if (!settled)
        apply(x, crop);
}

// Needs `mutex_` held. It raises the flag but does not poke; callers compare the flag before and
// after and poke once the lock is free.
void AutoCropEngine::apply(const AutoCropPose& pose, media::LivePose& crop)
{
    crop.set({float(pose.scale), float(pose.panX), float(pose.panY), 0.0f});
    cropWrites_.fetch_add(1, std::memory_order_relaxed);
    pendingApplied_ = pose;
    cropPublishQueued_ = true;
}

// ---- main thread ----

void AutoCropEngine::beginTracking(media::LivePose& crop, double overscanX, double overscanY)
{
    bool poke = false;
    {
        std::lock_guard lock(mutex_);
        const CropPose now = crop.pose();
        const AutoCropPose pose = autocrop::clamped({now.scale, now.panX, now.panY}, overscanX, overscanY);
        // The reset puts `displayedPose_` back to (1, 0, 0), so the seeded pose must be stored
        // after it.
        resetTrackerLocked();
        displayedPose_ = pose;
        allowed_ = true;
        const bool wasQueued = cropPublishQueued_;
        apply(pose, crop);
        poke = !wasQueued;
    }
    if (poke)
        wake_.poke();
}

void AutoCropEngine::setMediaClock(rt::MediaClock* clock)
{
    std::lock_guard lock(mutex_);
    clock_ = clock ? clock : &systemClock();
    // Readings of two clocks cannot be compared, so the next frame uses the default step.
    lastMotionTime_ = 0;
}

void AutoCropEngine::stopTracking()
{
    std::lock_guard lock(mutex_);
    allowed_ = false;
}

void AutoCropEngine::resetTracker()
{
    std::lock_guard lock(mutex_);
    resetTrackerLocked();
    // Counts explicit resets; the one inside `beginTracking` is not included.
    resets_.fetch_add(1, std::memory_order_relaxed);
}

void AutoCropEngine::resetTrackerLocked()
{
    lastFaceTime_ = trackingSessionStart_ = lastMotionTime_ = 0;
    velocityScale_ = velocityPanX_ = velocityPanY_ = 0;
    filteredFace_ = {};
    hasFilteredFace_ = false;
    chasingTarget_ = false;
    displayedPose_ = {1, 0, 0};
}

void AutoCropEngine::clear()
{
    {
        std::lock_guard lock(mutex_);
        // With no earlier rectangles, the next frame's faces enter the overlay unblended.
        smoothedRects_.count = 0;
        publishQueued_ = false;
    }
    if (!isMainThread()) {
        {
            std::lock_guard lock(mutex_);
            // Raised again so that the main thread's turn publishes the emptied set.
            publishQueued_ = true;
        }
        wake_.poke();
        return;
    }
    faceRects.set({});
    faceCount.set(0);
    selectedFaceIndex.set(0);
}

void AutoCropEngine::flushOverlayToUI()
{
    std::vector<AutoCropFaceRect> rects;
    {
        std::lock_guard lock(mutex_);
        rects.assign(smoothedRects_.begin(), smoothedRects_.end());
        // Lowered under the same lock as the copy, so a frame arriving later queues a new flush.
        publishQueued_ = false;
    }
    const int n = int(rects.size());
    // Set without the lock: an observer that calls back into the engine would otherwise deadlock
    // on the non-recursive mutex.
    faceRects.set(std::move(rects));
    faceCount.set(n);
    selectedFaceIndex.set(0);
}

void AutoCropEngine::flushCropToUI()
{
    AutoCropPose p;
    {
        std::lock_guard lock(mutex_);
        p = pendingApplied_;
        cropPublishQueued_ = false;
    }
    appliedScale.set(p.scale);
    appliedPanX.set(p.panX);
    appliedPanY.set(p.panY);
}

void AutoCropEngine::serveMainThread()
{
    bool overlay = false, crop = false, log = false;
    QString logFor;
    {
        std::lock_guard lock(mutex_);
        // The two publish flags are just read here; each flush lowers its own together with its
        // copy.
        overlay = publishQueued_;
        crop = cropPublishQueued_;
        if (logPending_) {
            logPending_ = false;
            log = true;
            logFor = emptyROIStream_;
        }
    }
    if (log)
        logMessage(3, QStringLiteral("[AutoCrop] '") + logFor + QStringLiteral("' faceCount=0 (sender may not publish ROI)"));
    if (overlay)
        flushOverlayToUI();
    if (crop)
        flushCropToUI();
}

// ---- reads ----

bool AutoCropEngine::isTracking() const
{
    std::lock_guard lock(mutex_);
    return allowed_;
}

AutoCropPose AutoCropEngine::displayedPose() const
{
    std::lock_guard lock(mutex_);
    return displayedPose_;
}

bool AutoCropEngine::chasingTarget() const
{
    std::lock_guard lock(mutex_);
    return chasingTarget_;
}

} // namespace mivo
