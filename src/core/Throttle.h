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

class Throttle {
public:
    Throttle(Duration interval, std::function<void()> fn) : interval_(interval), fn_(std::move(fn)) {}
    void signal()
    {
        if (timer_.isActive())
            return;
        timer_.start(interval_, false, [this] {
            ++deliveries_;
            fn_();
        });
    }
    std::uint64_t deliveries() const { return deliveries_; }

private:
    Duration interval_;
    std::function<void()> fn_;
    Timer timer_;
    std::uint64_t deliveries_ = 0;
};

class Debounce {
public:
    Debounce(Duration interval, std::function<void()> fn) : interval_(interval), fn_(std::move(fn)) {}
    void signal()
    {
        timer_.start(interval_, false, [this] {
            ++deliveries_;
            fn_();
        });
    }
    std::uint64_t deliveries() const { return deliveries_; }

private:
    Duration interval_;
    std::function<void()> fn_;
    Timer timer_;
    std::uint64_t deliveries_ = 0;
};

} // namespace mivo
