#pragma once
// One timer services every output's run a few times a second. A timer per
// output woke the main thread once per output per period (sixteen outputs:
// 160 wake-ups a second for work that takes microseconds); one timer wakes
// it once per period and services them all in that turn.
//
// Runs join and leave from any thread; the ticks run on the main thread. A
// run that leaves during a tick (an output freed by the release pool while
// another is serviced) is skipped from then on.

#include "core/Clock.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mivo {

class MISOLibOutputServiceTicker {
public:
    static constexpr auto kInterval = std::chrono::milliseconds(100);

    // The program's ticker.
    static MISOLibOutputServiceTicker& shared();

    MISOLibOutputServiceTicker() = default;
    ~MISOLibOutputServiceTicker();
    MISOLibOutputServiceTicker(const MISOLibOutputServiceTicker&) = delete;
    MISOLibOutputServiceTicker& operator=(const MISOLibOutputServiceTicker&) = delete;

    // `service` runs on every tick from the next one on, until `leave(key)`;
    // the timer runs while anyone has joined, on the clock installed when
    // the first joined (or when one joins after the clock was replaced).
    void join(const void* key, std::function<void()> service);
    // After it returns, `key`'s service does not start again; one running
    // on this thread (the caller's own) finishes.
    void leave(const void* key);
    std::size_t joined() const;

    // One tick: every joined service once, in the order they joined.
    void tick();

private:
    struct Entry {
        const void* key = nullptr; // null: left during a tick, removed after it
        std::function<void()> service;
    };
    void arm();

    mutable std::recursive_mutex mutex_;
    std::deque<Entry> entries_; // a join during a tick moves no entry
    bool ticking_ = false;
    Timer timer_;
    std::weak_ptr<Clock> armedOn_;
};

} // namespace mivo
