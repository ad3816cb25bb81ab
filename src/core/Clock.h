#pragma once
// The program's one source of time and timers.
//
// Everything that waits (autosave, retries, pacing, quit wait, watchdogs)
// asks `Clock::shared()`. The program runs on `SystemClock` (QTimer on the
// main thread); tests install a `VirtualClock` and advance time by hand, so
// no test sleeps for a delay of the program. Off the main thread, take the
// clock with `Clock::sharedPtr()` (or `Clock::currentTime()`), which holds it
// for the call while the main thread may replace it.

#include "SharedInstance.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace mivo {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;
using namespace std::chrono_literals;

inline constexpr Duration secondsF(double s)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

class SystemClock;

// `Clock::shared()` is the system clock unless a test installed another.
class Clock : public SharedInstance<Clock, SystemClock> {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Any thread: the current clock's monotonic time.
    static TimePoint currentTime() { return sharedPtr()->now(); }

    // Monotonic time.
    virtual TimePoint now() const = 0;
    // Wall-clock time, for time stamps shown to people.
    virtual QDateTime currentDateTime() const = 0;

    // Runs `fn` on the main thread once `delay` has passed, then every
    // `interval` while `interval` > 0. May be called from any thread.
    virtual TimerId schedule(Duration delay, Duration interval, std::function<void()> fn) = 0;
    // Stops a timer; unknown or finished ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Serves events for up to `d` (the quit wait turns the loop in slices).
    virtual void processEventsFor(Duration d) = 0;
};

// Real time: QTimer objects living on the main thread.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    TimePoint now() const override;
    QDateTime currentDateTime() const override;
    TimerId schedule(Duration delay, Duration interval, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void processEventsFor(Duration d) override;

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};

// Test time: nothing moves until `advance` is called. Due timers run in
// time order on the calling thread (the test's main thread).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime wallStart = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    TimePoint now() const override;
    QDateTime currentDateTime() const override;
    TimerId schedule(Duration delay, Duration interval, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    // Serves queued Qt events, then advances virtual time by `d`.
    void processEventsFor(Duration d) override;

    // Moves time forward by `d`, firing every timer that falls due on the way.
    void advance(Duration d);
    // Number of timers waiting to fire.
    std::size_t pendingTimers() const;
    // Time until the next timer fires, or -1ns when none waits.
    Duration nextDue() const;

private:
    struct Entry {
        TimePoint due;
        Duration interval;
        std::shared_ptr<std::function<void()>> fn;
    };
    mutable std::mutex mutex_;
    TimePoint now_;
    QDateTime wallStart_;
    TimerId nextId_ = 1;
    std::map<TimerId, Entry> timers_;
};

// A restartable timer owned by one object; stops itself when destroyed.
// Use it on the main thread. It stays on the clock it was armed on: stopping
// it cancels there, even when another clock has been installed meanwhile.
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // First run after `interval`; repeats every `interval` when `repeats`.
    void start(Duration interval, bool repeats, std::function<void()> fn);
    // First run after `delay`, then every `interval`.
    void startWithDelay(Duration delay, Duration interval, std::function<void()> fn);
    void stop();
    bool isActive() const { return id_ != 0; }

private:
    Clock::TimerId id_ = 0;
    std::weak_ptr<Clock> clock_; // a clock that is gone has no timer left to stop
    std::shared_ptr<bool> alive_;
};

// Runs `fn` once on the main thread after `delay`. Any thread.
void singleShot(Duration delay, std::function<void()> fn);

} // namespace mivo
