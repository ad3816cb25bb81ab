/*
 * Drives a callback with eased progress from a repeating timer. start() reports 0 and notes the
 * time; each tick then works out progress from the time elapsed, not from a count of frames, so
 * late ticks do not lengthen the run.
 */
#include "ClockAnimation.h"

#include <QPointF>

#include <algorithm>

namespace mivo::ui {

QEasingCurve ClockAnimation::easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QEasingCurve ClockAnimation::easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

void ClockAnimation::start(double seconds, std::function<void(double)> step)
{
    timer_.stop();
    step_ = std::move(step);
    length_ = seconds > 0 ? secondsF(seconds) : Duration::zero();
    if (length_ <= Duration::zero()) {
        step_(1.0);
        return;
    }
    start_ = Clock::shared().now();
    step_(0.0);
    timer_.start(kFrameInterval, true, [this] { frame(); });
}

void ClockAnimation::frame()
{
    const double t = std::clamp(std::chrono::duration<double>(Clock::shared().now() - start_) /
                                    std::chrono::duration<double>(length_),
                                0.0, 1.0);
    // Stopped before the step is called, so that a run the step starts is not cancelled here.
    if (t >= 1.0)
        timer_.stop();
    // A copy: the step may restart this animation.
    const auto step = step_;
    // At the end 1.0 is passed directly, without relying on the curve's arithmetic.
    step(t >= 1.0 ? 1.0 : curve_.valueForProgress(t));
}

} // namespace mivo::ui
