#pragma once
// Background work that someone waits for: each task runs on a thread of
// its own that the owner keeps track of (never a detached thread), so that
// a quit can wait for all of it within a bound, and so that every thread
// ends joined.
//
//   workers.start([r] { r->stopRecordingSync(); });   // a file being finished
//   workers.waitAll(35s);                              // quit: within the bound
//
// Threads that have ended are joined by the next `start` or `waitAll`. The
// destructor waits for every task within the bound given at construction;
// a task still running after it (a disk that never answers) is let go with
// the process rather than holding the quit forever. Free of Qt.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mivo {

class TrackedWorkers {
public:
    explicit TrackedWorkers(std::chrono::nanoseconds destructionBound = std::chrono::seconds(35));
    ~TrackedWorkers();
    TrackedWorkers(const TrackedWorkers&) = delete;
    TrackedWorkers& operator=(const TrackedWorkers&) = delete;

    // Any thread: runs `task` on a new tracked thread.
    void start(std::function<void()> task);
    // Waits until every task started so far has ended, or `bound` has
    // passed; returns how many still run.
    std::size_t waitAll(std::chrono::nanoseconds bound);
    // Tasks started and not ended yet.
    std::size_t running() const;
    // Tasks let go unfinished by a destructor, over the process (for the quit's report).
    static std::size_t abandoned();

private:
    struct Shared;
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    void reapLocked(std::list<Worker>& done);

    std::shared_ptr<Shared> shared_;
    std::chrono::nanoseconds destructionBound_;
};

} // namespace mivo
