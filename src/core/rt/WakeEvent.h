#pragma once
// Wakes one waiting thread without a lock on the notifying side: a media
// thread that has just pushed into an SpscRing tells the consumer (an
// encoder, a writer) that there is work, and goes on at once.
//
// The consumer takes a ticket before it looks at its queue and waits on that
// ticket; any notify after the ticket was taken ends the wait at once, so a
// push that lands between "queue empty" and "wait" is never slept through:
//
//   consumer:  auto t = wake.ticket(); if (!ring.tryPop(v)) wake.waitFor(t, 10ms);
//   producer:  ring.tryPush(v); wake.notify();
//
// notify() is an atomic increment, plus one futex wake only while somebody
// is actually asleep on it. Linux only, as is the program.

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mivo::rt {

class WakeEvent {
public:
    using Ticket = std::uint32_t;

    WakeEvent() = default;
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Any thread; never blocks, never allocates.
    void notify() noexcept
    {
        // Both sides use sequentially consistent operations on the two words,
        // so either the waiter sees the new count or the notifier sees the waiter.
        count_.fetch_add(1, std::memory_order_seq_cst);
        if (waiters_.load(std::memory_order_seq_cst) != 0)
            futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    }

    // Consumer: the ticket to wait on, taken before looking for work.
    Ticket ticket() const noexcept { return count_.load(std::memory_order_seq_cst); }

    // Consumer: sleeps until a notify after `seen` was taken, or `timeout`
    // has passed. False only when the whole time passed without a notify;
    // true may also be an early wake (a notify meant for an earlier ticket
    // arriving late): the caller looks for work again either way.
    bool waitFor(Ticket seen, std::chrono::nanoseconds timeout) noexcept
    {
        bool timedOut = false;
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        if (count_.load(std::memory_order_seq_cst) == seen) {
            if (timeout.count() <= 0) {
                timedOut = true;
            } else {
                const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
                timespec ts{static_cast<time_t>(secs.count()), static_cast<long>((timeout - secs).count())};
                // The kernel compares the word with `seen` itself: a notify
                // that slipped in since the check above returns at once.
                timedOut = futex(FUTEX_WAIT_PRIVATE, seen, &ts) == -1 && errno == ETIMEDOUT;
            }
        }
        waiters_.fetch_sub(1, std::memory_order_seq_cst);
        return !timedOut || count_.load(std::memory_order_acquire) != seen;
    }

private:
    long futex(int op, std::uint32_t value, const timespec* timeout) noexcept
    {
        static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
        return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&count_), op, value, timeout, nullptr, 0);
    }

    std::atomic<std::uint32_t> count_{0};
    std::atomic<std::uint32_t> waiters_{0};
};

} // namespace mivo::rt
