#pragma once
// Process-wide singletons that tests can replace or reset.
//
// Every manager is reached through `shared()`: it is made on first use and
// kept until exit, but a test may install its own instance (`setShared`) or
// drop the current one (`resetShared`) so that no state outlives a test.

#include <atomic>
#include <memory>
#include <mutex>

namespace mivo {

// `Default` is the type made on first use (a concrete class for an abstract T).
template <class T, class Default = T>
class SharedInstance {
public:
    // The current instance, made on first use. Safe from any thread; the
    // fast path is one atomic load.
    static T& shared()
    {
        if (T* p = fast().load(std::memory_order_acquire))
            return *p;
        std::lock_guard lock(mutex());
        if (!owner())
            install(std::make_shared<Default>());
        return *owner();
    }

    static std::shared_ptr<T> sharedPtr()
    {
        shared();
        std::lock_guard lock(mutex());
        return owner();
    }

    // Installs `instance` (null resets: the next `shared()` makes a new one).
    static void setShared(std::shared_ptr<T> instance)
    {
        std::lock_guard lock(mutex());
        install(std::move(instance));
    }

    static void resetShared() { setShared(nullptr); }

    static bool hasShared() { return fast().load(std::memory_order_acquire) != nullptr; }

private:
    static void install(std::shared_ptr<T> instance)
    {
        // Keep the old instance alive while the pointer is swapped, then drop it.
        std::shared_ptr<T> old = std::move(owner());
        owner() = std::move(instance);
        fast().store(owner().get(), std::memory_order_release);
        old.reset();
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::shared_ptr<T>& owner()
    {
        static std::shared_ptr<T> p;
        return p;
    }
    static std::atomic<T*>& fast()
    {
        static std::atomic<T*> p{nullptr};
        return p;
    }
};

} // namespace mivo
