/*
 * Turns mouse presses and releases into talk, latch and unlatch calls. The first class is pure
 * state: its caller supplies the times, and a short click's end is merely recorded as a due time.
 * The view feeds it from an event filter and, after a left press or release, sets its timer to
 * whatever due time is left. A held press and a deferred end do not coexist: press() clears the
 * deferred end, and release() records one after clearing held_.
 */
#include "ui/controls/HoldToTalkGesture.h"

namespace mivo::ui {

HoldToTalkGesture::HoldToTalkGesture(std::function<Inputs()> inputs, Actions actions,
                                     std::function<Duration()> doubleClickInterval)
    : inputs_(std::move(inputs)), actions_(std::move(actions)), interval_(std::move(doubleClickInterval))
{
}

void HoldToTalkGesture::press(TimePoint t)
{
    const Inputs in = inputs_();
    if (in.isDisabled)
        return;
    // With a 500 ms interval, presses at 0, 300 and 600 count 1, 2 and 3, since each is measured
    // from the press before it; a press exactly 500 after the last counts 1.
    const bool nextClick = pressTime_ && t - *pressTime_ < interval_();
    clickCount_ = nextClick ? clickCount_ + 1 : 1;
    pressTime_ = t;
    held_ = true;
    pressStartedTalk_ = false;
    // Whatever this press is, it decides the channel from now on; a talk a
    // short click left open is this press's to end.
    const bool tookOverEnd = pendingDue_ && !pendingIsUnlatch_;
    pendingDue_.reset();

    // wasLatchedAtPressStart_ still holds what the first click saw, as this branch does not write
    // it. didLatchOnThisGesture_ is set for an unlatch and a pending latch as well: it makes the
    // coming release do nothing.
    if (clickCount_ == 2) {
        didLatchOnThisGesture_ = true;
        if (in.canActivate) {
            if (wasLatchedAtPressStart_) {
                call(actions_.onUnlatch);
            } else {
                if (!in.isActive)
                    call(actions_.onTalkStart);
                call(actions_.onLatch);
            }
        } else {
            call(actions_.onPendingLatch);
        }
        return;
    }
    wasLatchedAtPressStart_ = in.isLatched;
    didLatchOnThisGesture_ = false;
    if (in.canActivate && !in.isLatched && !in.isActive) {
        call(actions_.onTalkStart);
        pressStartedTalk_ = true;
    }
    // With a 500 ms interval, a click pressed at 0 and released at 400 is due to end at 900. A
    // press at 600 is a new single click: it cancels that end, may find the channel still active
    // and start nothing, and so must inherit the duty to end the talk.
    pressStartedTalk_ = pressStartedTalk_ || tookOverEnd;
}

void HoldToTalkGesture::release(TimePoint t)
{
    if (!held_)
        return;
    if (inputs_().isDisabled) {
        releaseLost();
        return;
    }
    held_ = false;
    if (didLatchOnThisGesture_) {
        didLatchOnThisGesture_ = false;
        return;
    }
    const Inputs in = inputs_();
    // After a double-click has latched the channel, a quick third click has count 3 and started no
    // talk, so its release stops here and the latch stays.
    if ((clickCount_ >= 2 || !in.canActivate) && !pressStartedTalk_)
        return;
    pressStartedTalk_ = false;
    const bool unlatch = wasLatchedAtPressStart_;
    const Duration held = t - *pressTime_;
    if (held > interval_()) {
        call(unlatch ? actions_.onUnlatch : actions_.onTalkEnd);
        return;
    }
    pendingIsUnlatch_ = unlatch;
    pendingDue_ = t + interval_();
}

void HoldToTalkGesture::releaseLost()
{
    if (!held_)
        return;
    held_ = false;
    didLatchOnThisGesture_ = false;
    if (std::exchange(pressStartedTalk_, false))
        call(actions_.onTalkEnd);
}

void HoldToTalkGesture::runPendingRelease()
{
    if (!pendingDue_)
        return;
    pendingDue_.reset();
    call(pendingIsUnlatch_ ? actions_.onUnlatch : actions_.onTalkEnd);
}

} // namespace mivo::ui

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

namespace mivo::ui {

Duration HoldToTalkGestureView::platformDoubleClickInterval()
{
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

HoldToTalkGestureView::HoldToTalkGestureView(QWidget* control, std::function<HoldToTalkGesture::Inputs()> inputs,
                                             HoldToTalkGesture::Actions actions,
                                             std::function<Duration()> doubleClickInterval)
    : QObject(control), control_(control),
      gesture_(std::move(inputs), std::move(actions),
               doubleClickInterval ? std::move(doubleClickInterval) : std::function<Duration()>(&platformDoubleClickInterval))
{
    control->installEventFilter(this);
    watchWindow();
}

void HoldToTalkGestureView::watchWindow()
{
    // The control is often placed after it is made: the window is known for sure once it shows.
    QWidget* window = control_ ? control_->window() : nullptr;
    if (window == window_.data())
        return;
    // A control that is its own window already has the filter from the constructor; removing it
    // here would cut off its mouse events.
    if (window_ && window_ != control_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_ && window_ != control_)
        window_->installEventFilter(this);
}

HoldToTalkGestureView::~HoldToTalkGestureView()
{
    // Nothing may stay open for want of this control.
    gesture_.releaseLost();
    gesture_.runPendingRelease();
}

bool HoldToTalkGestureView::eventFilter(QObject* watched, QEvent* event)
{
    const bool onControl = watched == control_.data();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double-click event in place of the second press, so leaving it out would lose
    // that click.
    case QEvent::MouseButtonDblClick:
        if (onControl && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            gesture_.press(Clock::shared().now());
            armPendingRelease();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (onControl && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            gesture_.release(Clock::shared().now());
            armPendingRelease();
        }
        break;
    // Accepted from the window as well as the control; a repeat is harmless because releaseLost()
    // returns when nothing is held. A deferred end keeps its timer here, unlike on hide.
    case QEvent::WindowDeactivate:
        gesture_.releaseLost();
        break;
    case QEvent::Hide:
        if (onControl)
            endHeld();
        break;
    case QEvent::EnabledChange:
        if (onControl && control_ && !control_->isEnabled())
            gesture_.releaseLost();
        break;
    case QEvent::Show:
    case QEvent::ParentChange:
        if (onControl)
            watchWindow();
        break;
    default:
        break;
    }
    return false;
}

void HoldToTalkGestureView::endHeld()
{
    gesture_.releaseLost();
    pendingRelease_.stop();
    gesture_.runPendingRelease();
}

void HoldToTalkGestureView::armPendingRelease()
{
    const auto due = gesture_.pendingReleaseDue();
    if (!due) {
        pendingRelease_.stop();
        return;
    }
    // A due time already past gives a wait of zero rather than a negative one.
    const Duration wait = std::max(Duration::zero(), *due - Clock::shared().now());
    pendingRelease_.start(wait, false, [this] { gesture_.runPendingRelease(); });
}

} // namespace mivo::ui
