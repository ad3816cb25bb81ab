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
    std::uint64_t deliveries() const { return deliveries_; }

protected:
    void arm()
    {
        timer_.start(interval_, false, [this] {
            ++deliveries_;
            fn_();
        });
    }
    bool armed() const { return timer_.isActive(); }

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
            arm();
    }
};

class Debounce : public TimedDelivery {
public:
    using TimedDelivery::TimedDelivery;
    void signal() { arm(); }
};

} // namespace mivo
