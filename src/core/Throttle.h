#pragma once
// Rate limits for main-thread work driven by bursts of signals, on the
// program's clock (tests drive it with a VirtualClock).
//
// Throttle: at most one delivery per interval. The first signal of a quiet
// period arms the interval, later signals within it change nothing, and the
// delivery at its end runs `fn`, which reads the newest state itself: the
// last value of a burst always arrives.
//
// Debounce: one delivery `interval` after the last signal of a burst.
//
// Both are for the main thread; destroying one cancels a pending delivery.

#include "core/Clock.h"

#include <cstdint>
#include <functional>

namespace mivo {

// What both share: a one-shot delivery on the clock, and its count.
class TimedDelivery {
public:
    TimedDelivery(Duration interval, std::function<void()> fn) : interval_(interval), fn_(std::move(fn)) {}
    virtual ~TimedDelivery() = default;
    std::uint64_t deliveries() const { return deliveries_; }

protected:
    void arm(Duration delay) { timer_.start(delay, false, [this] { due(); }); }
    bool armed() const { return timer_.isActive(); }
    Duration interval() const { return interval_; }
    // The armed delay has passed.
    virtual void due() { deliver(); }
    void deliver()
    {
        ++deliveries_;
        fn_();
    }

private:
    Duration interval_;
    std::function<void()> fn_;
    Timer timer_;
    std::uint64_t deliveries_ = 0;
};

class Throttle : public TimedDelivery {
public:
    using TimedDelivery::TimedDelivery;
    void signal()
    {
        if (!armed())
            arm(interval());
    }
};

// A burst of signals arms the timer once, not once per signal (a drag sends
// one per pointer step): the time of the last signal is kept, and a delivery
// that comes due before `interval` has passed since then waits out the rest.
class Debounce : public TimedDelivery {
public:
    using TimedDelivery::TimedDelivery;
    void signal()
    {
        last_ = Clock::currentTime();
        if (!armed())
            arm(interval());
    }

protected:
    void due() override
    {
        const Duration left = last_ + interval() - Clock::currentTime();
        if (left > Duration::zero())
            arm(left);
        else
            deliver();
    }

private:
    TimePoint last_{};
};

} // namespace mivo
