#pragma once
// A std::shared_ptr that threads load and replace atomically.
//
// The lock is a flag held only while one pointer pair is copied or swapped
// (a handful of instructions, never an allocation or a destructor: a value
// that is replaced leaves through the returned pointer, after the unlock).
// Unlock is a release and lock an acquire on both sides, so a reader's copy
// is ordered before the next writer's swap; the standard library's own
// atomic shared_ptr of this toolchain releases a reader's lock relaxed,
// which the thread sanitizer rightly reports.

#include "HolderWait.h"

#include <atomic>
#include <memory>
#include <utility>

namespace mivo {

template <class T>
class AtomicSharedPtr {
public:
    AtomicSharedPtr() = default;
    explicit AtomicSharedPtr(std::shared_ptr<T> value) : value_(std::move(value)) {}
    AtomicSharedPtr(const AtomicSharedPtr&) = delete;
    AtomicSharedPtr& operator=(const AtomicSharedPtr&) = delete;

    std::shared_ptr<T> load() const noexcept
    {
        lock();
        std::shared_ptr<T> copy = value_;
        unlock();
        return copy;
    }

    // Returns the previous value (the caller decides where it dies).
    std::shared_ptr<T> exchange(std::shared_ptr<T> next) noexcept
    {
        lock();
        value_.swap(next);
        unlock();
        return next;
    }

private:
    void lock() const noexcept
    {
        for (int spins = 0; flag_.exchange(true, std::memory_order_acquire);) {
            while (flag_.load(std::memory_order_relaxed))
                rt::waitForHolder(spins++); // the holder was preempted
        }
    }
    void unlock() const noexcept { flag_.store(false, std::memory_order_release); }

    mutable std::atomic<bool> flag_{false};
    std::shared_ptr<T> value_;
};

} // namespace mivo
