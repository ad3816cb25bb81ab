/*
 * Reads the system counters on a thread of its own and posts each result to the main thread.
 * request() fills a single slot, run() empties it and reads with the mutex released, so a slow
 * reading does not block callers. The mutex guards the slot and both flags; once the thread runs,
 * only that thread uses counters_.
 */
#include "perf/SamplerThread.h"

#include "perf/SystemResourceMonitor.h"

#include "core/MainThread.h"

namespace mivo::perf {

SamplerThread::SamplerThread(SystemCounterRoots roots, SystemCounters::DiagnosticSink sink,
                             std::weak_ptr<SystemResourceMonitor*> owner)
    : counters_(std::move(roots), std::move(sink)), owner_(std::move(owner))
{
    // Started in the body, when every member run() uses has been constructed.
    thread_ = std::thread([this] { run(); });
}

SamplerThread::~SamplerThread()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the worker cannot miss it between testing its condition and going
        // to sleep. A waiting request is dropped, but join() waits for a reading in progress.
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool SamplerThread::request(PerfTime date, TimePoint monotonic)
{
    bool replaced = false;
    {
        std::lock_guard lock(mutex_);
        replaced = pending_.has_value();
        pending_ = std::make_pair(date, monotonic);
    }
    if (replaced)
        skipped_.fetch_add(1, std::memory_order_relaxed);
    wake_.notify_one();
    return !replaced;
}

void SamplerThread::forgetPrevious()
{
    std::lock_guard lock(mutex_);
    // Only leaves a note, since counters_ belongs to the worker; it takes effect with the next
    // request.
    forget_ = true;
}

void SamplerThread::run()
{
    for (;;) {
        std::pair<PerfTime, TimePoint> job;
        bool forget = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_)
                return;
            job = *pending_;
            pending_.reset();
            forget = std::exchange(forget_, false);
        }
        if (forget)
            counters_.forgetPrevious();
        const SystemReading r = counters_.read(job.second);
        ResourceSample sample{job.first, r.cpu, r.gpu, r.ramGB, r.diskBytesPerSecond, r.netTxBytesPerSecond,
                              r.netRxBytesPerSecond};
        ResourceDetails details{r.coreLoads, r.processCpu, r.hottestZoneCelsius, r.hottestZone, r.gpuSourced,
                                r.diskSourced};
        const double physical = r.physicalMemoryBytes;
        // Captures a copy of the weak pointer instead of `this`, so the task can still run after
        // the sampler is gone.
        runOnMainThread([owner = owner_, sample, details = std::move(details), physical] {
            if (const auto o = owner.lock())
                (*o)->append(sample, details, physical);
        });
    }
}

} // namespace mivo::perf
