#pragma once
// One object's delegate, delivered to under the callback contract of the SDK
// interface (MivoSDK.h):
//  - deliveries are serialised: at most one runs at a time, on any thread;
//    one that starts inside another on the same thread runs at once;
//  - `set` returns only when no delivery to the previous delegate runs on
//    another thread, and none starts after it;
//  - a delivery may remove or replace its own delegate (the same thread):
//    `set` does not wait for the delivery it is called from.
//
// A delivery waiting for its turn gives up when the delegate is removed, so
// that a thread removing delegates and then joining a delivering thread
// cannot deadlock.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace mivosdk::sim {

template <class Delegate>
class DelegateSlot {
public:
    DelegateSlot() = default;
    DelegateSlot(const DelegateSlot&) = delete;
    DelegateSlot& operator=(const DelegateSlot&) = delete;

    // Installs `delegate` (null removes it).
    void set(Delegate* delegate)
    {
        const auto me = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        delegate_ = delegate;
        const std::uint64_t installed = ++generation_;
        // Deliveries waiting for their turn read the new delegate.
        changed_.notify_all();
        // Wait for a delivery that took the previous delegate; a delivery
        // that started later took this one and need not be waited for.
        changed_.wait(lock, [&] { return depth_ == 0 || owner_ == me || running_ >= installed; });
    }

    // Calls `fn(delegate)` when a delegate is installed; returns whether it ran.
    template <class Fn>
    bool deliver(Fn&& fn)
    {
        const auto me = std::this_thread::get_id();
        Delegate* delegate = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return depth_ == 0 || owner_ == me || !delegate_; });
            if (!delegate_)
                return false;
            delegate = delegate_;
            if (depth_++ == 0) {
                owner_ = me;
                running_ = generation_;
            }
        }
        struct Leave {
            DelegateSlot& slot;
            ~Leave()
            {
                std::lock_guard lock(slot.mutex_);
                if (--slot.depth_ == 0) {
                    slot.owner_ = std::thread::id();
                    slot.changed_.notify_all();
                }
            }
        } leave{*this};
        fn(*delegate);
        return true;
    }

    bool installed() const
    {
        std::lock_guard lock(mutex_);
        return delegate_ != nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Delegate* delegate_ = nullptr;
    std::uint64_t generation_ = 0; // counts installations
    std::uint64_t running_ = 0;    // generation taken by the outermost running delivery
    std::thread::id owner_;        // thread of the running delivery
    int depth_ = 0;                // nesting of deliveries on that thread
};

} // namespace mivosdk::sim
