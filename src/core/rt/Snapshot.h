#pragma once
// An immutable value published by the main thread and read by media threads.
//
//   Snapshot<RouteTable> routes;                        // owned by a manager
//   routes.publish(std::make_shared<const RouteTable>(table));   // main thread
//   auto table = routes.load();                          // a frame or audio thread, once per frame or block
//
// A reader keeps what it loaded for as long as it holds the pointer, however
// often the main thread publishes meanwhile. A value that has been replaced
// is retired to the release pool, so its destructor runs on the main thread,
// never on the reader that happens to drop it last.
//
// `load` never allocates and waits at most for another thread's pointer
// copy; `publish` is for one thread at a time (normally the pool's owner:
// a value replaced elsewhere still dies on the owner, at its next collect).

#include "core/rt/AtomicSharedPtr.h"
#include "core/rt/ReleasePool.h"

#include <memory>
#include <utility>

namespace mivo {

template <class T>
class Snapshot {
public:
    using Ptr = std::shared_ptr<const T>;

    explicit Snapshot(Ptr initial = nullptr, ReleasePool& pool = ReleasePool::shared())
        : pool_(pool), current_(std::move(initial))
    {
    }
    explicit Snapshot(ReleasePool& pool) : Snapshot(nullptr, pool) {}
    ~Snapshot() { pool_.retire(current_.exchange(nullptr)); }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Any thread: the value published last (null before the first).
    Ptr load() const noexcept { return current_.load(); }

    // Publishing thread: makes `next` current and retires the previous value.
    void publish(Ptr next) { pool_.retire(current_.exchange(std::move(next))); }

    // Publishing thread: builds the next value in place and publishes it.
    template <class... Args>
    void emplace(Args&&... args)
    {
        publish(std::make_shared<const T>(std::forward<Args>(args)...));
    }

private:
    ReleasePool& pool_;
    AtomicSharedPtr<const T> current_;
};

} // namespace mivo
