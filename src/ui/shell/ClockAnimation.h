#pragma once
// A short eased animation timed by the program's clock (`Clock::shared()`),
// so a test steps it with its virtual clock instead of waiting. Each frame
// reports the eased progress, from 0 at the start to exactly 1 at the end.
// Main thread only; stopping (or destroying) it ends the frames where they are.

#include "core/Clock.h"

#include <QEasingCurve>

#include <functional>

namespace mivo::ui {

class ClockAnimation {
public:
    // About one display frame.
    static constexpr Duration kFrameInterval = std::chrono::milliseconds(16);

    // The ease-out timing curve (cubic Bézier 0, 0, 0.58, 1), the default.
    static QEasingCurve easeOut();
    // The ease-in-out timing curve (cubic Bézier 0.42, 0, 0.58, 1).
    static QEasingCurve easeInOut();
    void setEasingCurve(const QEasingCurve& curve) { curve_ = curve; }

    // Reports `step(0)` now and then one eased value a frame over `seconds`;
    // `step(1)` at once when `seconds` is not positive. Restarting drops the
    // previous run without its final step.
    void start(double seconds, std::function<void(double)> step);
    void stop() { timer_.stop(); }
    bool isRunning() const { return timer_.isActive(); }
    Duration duration() const { return length_; }

private:
    void frame();

    Timer timer_;
    TimePoint start_{};
    Duration length_{0};
    QEasingCurve curve_ = easeOut();
    std::function<void(double)> step_;
};

} // namespace mivo::ui
