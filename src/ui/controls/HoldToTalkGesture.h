#pragma once
// The press gesture of a talk control, as a state machine over press and
// release times: hold to talk, a short click that still talks for one
// double-click interval, a double-click that latches the channel open, a
// click on a latched control that releases it, and (while talkback cannot
// start yet) a double-click that records or withdraws a pending latch. It
// decides nothing about channels: it calls the actions its owner gives.
//
// Clicks are counted here, from the press times: a press within the
// double-click interval of the previous press (strictly less, as the
// platform counts) is that press's next click. A third quick press counts
// as a single press again.
//
//   press            second click of a double-click: cancel the deferred
//                    release; latch (talk first when not active) or, when
//                    the press began on a latched control, unlatch; while
//                    talkback cannot start, toggle the pending latch.
//                    Any other press: talk unless active or latched.
//   release          after a double-click's second press: nothing. Else
//                    held longer than the interval: end (or unlatch) now;
//                    held the interval or less: end one interval later.
//
// The machine never leaves a channel open without a held control:
// - a release that cannot come (the window deactivated, the control hidden,
//   disabled or gone while held) ends the talk its press started at once;
// - a deferred end still waiting when the control goes runs at once;
// - a new single press takes over a deferred end (else the end would fall
//   while the control is held, and the hold would talk to nobody);
// - the release of a press that started the talk ends it, whatever the
//   click count (a quick third click on a control just unlatched talks, and
//   would otherwise stay open).
// A latch stays: it is open on purpose.
//
// The owner arms a timer for `pendingReleaseDue()` and calls
// `runPendingRelease()` when it fires (HoldToTalkGestureView does). Main thread.

#include "core/Clock.h"

#include <functional>
#include <optional>

namespace mivo::ui {

class HoldToTalkGesture {
public:
    // What the control shows now, read at every press and release.
    struct Inputs {
        bool isActive = false;    // the channel carries the operator's audio now
        bool isLatched = false;   // the channel is latched open
        bool isDisabled = false;  // presses and releases do nothing
        bool canActivate = true;  // talkback can start now
    };
    struct Actions {
        std::function<void()> onTalkStart;
        std::function<void()> onTalkEnd;
        std::function<void()> onLatch;
        std::function<void()> onUnlatch;
        std::function<void()> onPendingLatch; // optional
    };

    HoldToTalkGesture(std::function<Inputs()> inputs, Actions actions, std::function<Duration()> doubleClickInterval);

    void press(TimePoint t);
    void release(TimePoint t);
    // The release of the held press will not come.
    void releaseLost();

    // When the deferred end of a short click is due, if one waits.
    std::optional<TimePoint> pendingReleaseDue() const { return pendingDue_; }
    // Runs the deferred end (the owner's timer fired, or the control goes).
    void runPendingRelease();

    bool isHeld() const { return held_; }
    // The click count of the last press (1, 2, 3, ...).
    int lastClickCount() const { return clickCount_; }

private:
    void call(const std::function<void()>& action) const
    {
        if (action)
            action();
    }

    std::function<Inputs()> inputs_;
    Actions actions_;
    std::function<Duration()> interval_;

    bool wasLatchedAtPressStart_ = false;
    bool didLatchOnThisGesture_ = false;
    // The held press started the talk (so its release must end it).
    bool pressStartedTalk_ = false;
    bool held_ = false;
    int clickCount_ = 0;
    std::optional<TimePoint> pressTime_;
    std::optional<TimePoint> pendingDue_;
    bool pendingIsUnlatch_ = false;
};

} // namespace mivo::ui

#include <QObject>
#include <QPointer>

class QWidget;

namespace mivo::ui {

// The gesture laid over a control: its mouse presses and releases (a
// double-click counts as a press) drive a HoldToTalkGesture on the
// program's clock, and whatever makes the release impossible ends the held
// talk: the window deactivating, the control hidden, disabled or destroyed.
// The double-click interval is the platform's, read at each use, unless the
// owner gives another. The control keeps its own look; the gesture only
// listens.
class HoldToTalkGestureView : public QObject {
    Q_OBJECT
public:
    HoldToTalkGestureView(QWidget* control, std::function<HoldToTalkGesture::Inputs()> inputs,
                          HoldToTalkGesture::Actions actions, std::function<Duration()> doubleClickInterval = {});
    ~HoldToTalkGestureView() override;

    HoldToTalkGesture& gesture() { return gesture_; }
    // The platform's double-click interval.
    static Duration platformDoubleClickInterval();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void armPendingRelease();
    void endHeld();
    void watchWindow();

    QPointer<QWidget> control_;
    QPointer<QWidget> window_;
    HoldToTalkGesture gesture_;
    Timer pendingRelease_;
};

} // namespace mivo::ui
