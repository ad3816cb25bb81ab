#pragma once
// The sampler's own thread: takes one dated request at a time, reads the
// counters and hands the result to the main thread. A request that finds the
// previous one still waiting replaces it (and is counted as skipped), so a
// stuck file costs samples, never a queue.

#include "perf/PerfTypes.h"

#include "core/Clock.h"

#include "system/SystemCounters.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mivo::perf {

class SystemResourceMonitor;

class SamplerThread {
public:
    // `owner` is reached on the main thread only, while it still exists.
    SamplerThread(SystemCounterRoots roots, SystemCounters::DiagnosticSink sink,
                  std::weak_ptr<SystemResourceMonitor*> owner);
    ~SamplerThread();

    // Main thread. False when a waiting request was replaced.
    bool request(PerfTime date, TimePoint monotonic);
    // The next reading starts afresh (no previous counters).
    void forgetPrevious();
    std::uint64_t skipped() const { return skipped_.load(std::memory_order_relaxed); }

private:
    void run();

    SystemCounters counters_;
    std::weak_ptr<SystemResourceMonitor*> owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::pair<PerfTime, TimePoint>> pending_;
    bool forget_ = false;
    bool stop_ = false;
    std::atomic<std::uint64_t> skipped_{0};
    std::thread thread_;
};

} // namespace mivo::perf
