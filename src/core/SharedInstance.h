#pragma once
// Process-wide services that the composition root creates and tests replace.
//
// Every manager is reached through `shared()`. The program's composition
// root creates each one (`create()`) in start-up order and drops them all,
// in reverse order, inside the quit sequence (ServiceRegistry::resetAll).
// A test installs its own instance (`setShared`) or drops the current one
// (`resetShared`); code that asks before an instance exists gets one made
// on first use.
//
// Threads. `shared()` gives a plain reference: use it on the main thread,
// where the instance cannot be replaced during the call. Any other thread
// takes `sharedPtr()`, which holds the instance for as long as the pointer
// lives. A replaced instance is retired to the release pool, so its
// destructor runs on the main thread once no other thread holds it.

#include "core/ServiceRegistry.h"
#include "core/rt/AtomicSharedPtr.h"
#include "core/rt/ReleasePool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace mivo {

// `Default` is the type made on first use (a concrete class for an abstract T).
template <class T, class Default = T>
class SharedInstance {
public:
    // The current instance, made on first use. Main thread (one atomic load).
    static T& shared()
    {
        if (T* p = slot().fast.load(std::memory_order_acquire))
            return *p;
        return *sharedPtr();
    }

    // The current instance, held by the caller. Any thread.
    static std::shared_ptr<T> sharedPtr()
    {
        Slot& s = slot();
        if (auto p = s.owner.load())
            return p;
        std::lock_guard lock(s.mutex);
        if (auto p = s.owner.load())
            return p;
        auto made = std::make_shared<Default>();
        install(s, made);
        return made;
    }

    // Makes the default instance unless one is installed (the composition
    // root calls this in start-up order); returns the current instance.
    static T& create() { return *sharedPtr(); }

    // Installs `instance` (null drops the current one: the next `shared()`
    // makes a new one). The previous instance is retired to the release pool.
    static void setShared(std::shared_ptr<T> instance)
    {
        std::shared_ptr<T> old;
        {
            Slot& s = slot();
            std::lock_guard lock(s.mutex);
            old = install(s, std::move(instance));
        }
        // Outside the lock: the old instance's destructor may ask for a service.
        ReleasePool::shared().retire(std::move(old));
    }

    static void resetShared() { setShared(nullptr); }

    static bool hasShared() { return slot().fast.load(std::memory_order_acquire) != nullptr; }

private:
    struct Slot {
        std::mutex mutex;
        AtomicSharedPtr<T> owner;
        std::atomic<T*> fast{nullptr};
    };
    static Slot& slot()
    {
        static Slot s;
        return s;
    }
    // With the slot's mutex held; returns the previous instance.
    static std::shared_ptr<T> install(Slot& s, std::shared_ptr<T> instance)
    {
        T* raw = instance.get();
        std::shared_ptr<T> old = s.owner.exchange(std::move(instance));
        s.fast.store(raw, std::memory_order_release);
        if (raw)
            ServiceRegistry::noteInstalled(&s, typeid(T), [] {
                const bool had = hasShared();
                resetShared();
                return had;
            });
        else if (old)
            ServiceRegistry::noteRemoved(&s);
        return old;
    }
};

} // namespace mivo
