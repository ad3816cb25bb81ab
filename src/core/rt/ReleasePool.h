#pragma once
// Deferred destruction for objects that other threads may still hold.
//
// The main thread retires an object (a replaced service, a superseded
// snapshot, a removed output) instead of dropping its last reference while a
// worker may be inside it. The pool keeps one reference; `collect()`, run on
// the pool's owner thread, destroys every retired object that nobody else
// holds any more. A worker that drops its copy afterwards therefore never
// runs a destructor: the pool's reference is always the last one, and it is
// released on the owner thread.
//
// Objects retired here must not be reachable from other threads through a
// weak_ptr: a lock() racing with collect() could take the last reference
// away from the owner thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo {

class ReleasePool {
public:
    // The owner is the thread that destroys retired objects.
    explicit ReleasePool(std::thread::id owner = std::this_thread::get_id());
    // Destroys what is left, whoever still holds it (the last user of the pool).
    ~ReleasePool();
    ReleasePool(const ReleasePool&) = delete;
    ReleasePool& operator=(const ReleasePool&) = delete;

    // The process-wide pool. Its owner is the thread that first asks for it:
    // the program's main and the test main ask before any other thread runs.
    // It is never destroyed (services retire into it until the process ends).
    static ReleasePool& shared();

    // Any thread. Takes over `object`; on the owner thread, everything that
    // nobody else holds is destroyed at once (so an object no worker holds
    // goes away inside this call, as if it had simply been dropped).
    template <class T>
    void retire(std::shared_ptr<T> object)
    {
        if (object)
            retireErased(std::shared_ptr<const void>(std::move(object)));
    }

    // Owner thread: destroys every retired object that nobody else holds,
    // including those that destructors retire on the way. Returns how many
    // were destroyed; anywhere else it destroys nothing and returns 0.
    std::size_t collect();

    // Retired objects not destroyed yet.
    std::size_t pending() const;

    bool isOwnerThread() const { return std::this_thread::get_id() == owner_; }
    std::thread::id ownerThread() const { return owner_; }

private:
    void retireErased(std::shared_ptr<const void> object);

    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const void>> retired_;
};

} // namespace mivo
