#pragma once
// Retiring an output: the joins of its threads (up to a frame and an
// encoder step each) run on a tracked worker, never on the main thread, and
// a restart of the same output waits until they are done. Dropping every
// service (a quit, or a test between cases) waits for every retirement, and
// so does the process's exit (within `kBound`: past it a worker ends with
// the process).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace mivo {

class MISOLibOutputRetirement {
public:
    static constexpr auto kBound = std::chrono::seconds(5);

    // Main thread: runs `joins` on a worker; `busy` until it has returned.
    void start(std::function<void()> joins);
    // Returns once no retirement of this output joins its threads.
    void wait() const;
    bool busy() const;

    // Retirements of any output still joining their threads (the library's
    // teardown waits for them within its bound); returns how many are left.
    static std::size_t waitForRetirements(std::chrono::nanoseconds bound);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool busy = false;
    };
    // Shared with the worker, which may end after the output is gone.
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace mivo
