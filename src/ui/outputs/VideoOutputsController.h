#pragma once
// The two process-wide refresh ticks of the output views, and one flag
// they share.
//
// Views that poll rather than observe (status texts every 0.3 s, level
// meters every 0.1 s) subscribe to a tick for as long as they are shown;
// every subscriber of a tick is called from the same timer, so however many
// outputs and meters are on screen there are exactly two timers. A tick's
// timer runs from its first subscriber to its last: with nothing shown that
// polls, nothing wakes the main thread. Both run on the program's clock
// (tests drive it).
//
// Qt timers also fire while a menu is open or a modal dialog runs (the
// event loop turns inside them); so the ticks keep coming then, and views
// stay current behind an open menu. That is accepted: each refresh is a
// read of a few values.
//
// Main thread only.

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <functional>
#include <memory>
#include <vector>

namespace mivo::ui {

// One periodic tick that any number of views follow.
class RefreshTick {
public:
    explicit RefreshTick(Duration interval) : interval_(interval) {}
    RefreshTick(const RefreshTick&) = delete;
    RefreshTick& operator=(const RefreshTick&) = delete;

    // Calls `fn` on every tick until the subscription is reset; the first
    // subscriber starts the timer.
    [[nodiscard]] Subscription subscribe(std::function<void()> fn);
    Duration interval() const { return interval_; }
    bool running() const { return timer_.isActive(); }
    std::size_t subscriberCount() const;
    // Ticks delivered so far.
    std::uint64_t ticks() const { return ticks_; }

private:
    void fire();
    using Entry = std::shared_ptr<std::function<void()>>;
    Duration interval_;
    Timer timer_;
    std::shared_ptr<std::vector<Entry>> subscribers_ = std::make_shared<std::vector<Entry>>();
    std::uint64_t ticks_ = 0;
};

class VideoOutputsController : public SharedInstance<VideoOutputsController> {
public:
    static constexpr Duration kCaptureEngineInterval = std::chrono::milliseconds(300);
    static constexpr Duration kAudioStatusInterval = std::chrono::milliseconds(100);

    // Output status texts and icons.
    RefreshTick captureEngineTimer{kCaptureEngineInterval};
    // Level meters.
    RefreshTick audioStatusTimer{kAudioStatusInterval};
    // Set by the participant controls while one of them is being dragged on;
    // the output grid does not scroll while it is true.
    Observable<bool> disableGridScroll{false};
};

} // namespace mivo::ui
