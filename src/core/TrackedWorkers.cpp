#include "core/TrackedWorkers.h"

#include <atomic>
#include <vector>

namespace mivo {

namespace {
std::atomic<std::size_t> gAbandoned{0};
}

struct TrackedWorkers::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    std::list<Worker> workers;
    std::size_t running = 0;
};

TrackedWorkers::TrackedWorkers(std::chrono::nanoseconds destructionBound)
    : shared_(std::make_shared<Shared>()), destructionBound_(destructionBound)
{
}

TrackedWorkers::~TrackedWorkers()
{
    waitAll(destructionBound_);
    std::lock_guard lock(shared_->mutex);
    for (Worker& w : shared_->workers)
        if (w.thread.joinable()) {
            // Past the bound: the task keeps its state (shared) and ends with the process.
            w.thread.detach();
            gAbandoned.fetch_add(1, std::memory_order_relaxed);
        }
}

std::size_t TrackedWorkers::abandoned() { return gAbandoned.load(std::memory_order_relaxed); }

void TrackedWorkers::reapLocked(std::list<Worker>& done)
{
    for (auto it = shared_->workers.begin(); it != shared_->workers.end();) {
        auto next = std::next(it);
        if (it->ended)
            done.splice(done.end(), shared_->workers, it);
        it = next;
    }
}

void TrackedWorkers::start(std::function<void()> task)
{
    std::list<Worker> done;
    {
        std::lock_guard lock(shared_->mutex);
        reapLocked(done);
        auto it = shared_->workers.emplace(shared_->workers.end());
        ++shared_->running;
        // The thread marks its own entry once the task is over; it waits for
        // this lock, so the entry is complete before it looks at it.
        it->thread = std::thread([shared = shared_, it, task = std::move(task)]() mutable {
            task();
            task = nullptr; // what the task held goes before the thread counts as ended
            std::lock_guard lock(shared->mutex);
            it->ended = true;
            --shared->running;
            shared->ended.notify_all();
        });
    }
    for (Worker& w : done)
        w.thread.join();
}

std::size_t TrackedWorkers::waitAll(std::chrono::nanoseconds bound)
{
    std::list<Worker> done;
    std::size_t left;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->ended.wait_for(lock, bound, [&] { return shared_->running == 0; });
        reapLocked(done);
        left = shared_->running;
    }
    for (Worker& w : done)
        w.thread.join();
    return left;
}

std::size_t TrackedWorkers::running() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

} // namespace mivo
