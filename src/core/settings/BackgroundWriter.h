#pragma once
// One worker thread for the settings document's periodic writes, so that a
// slow disk (a flush can take half a second) never holds up the main thread.
// At most one job runs and one waits: a newer job replaces the waiting one,
// since only the latest document matters.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mivo {

class BackgroundWriter {
public:
    BackgroundWriter();
    ~BackgroundWriter(); // finishes the running and waiting jobs
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Runs `job` on the worker, replacing a job still waiting.
    void submit(std::function<void()> job);
    // Returns once no job runs or waits (for a synchronous write that must
    // not race an older one to the same file).
    void drain();

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::function<void()> waiting_;
    bool running_ = false;
    std::jthread thread_; // last: started once the rest exists
};

} // namespace mivo
