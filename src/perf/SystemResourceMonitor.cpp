/*
 * Keeps a short history of machine resource samples while at least one observer is registered. The
 * timer's firing hands a dated request to the sampler thread, and append takes the finished
 * reading back, trims the history and raises a counter that wakes the sample observers. The rate
 * getters answer from the newest stored sample and give 0 before the first one arrives.
 */
#include "perf/SystemResourceMonitor.h"

#include "perf/SamplerThread.h"

#include "core/HardwareInfo.h"

namespace mivo::perf {

SystemResourceMonitor::SystemResourceMonitor() : SystemResourceMonitor(SystemCounterRoots{}) {}

// An interval that is not above 0 becomes one second. The sampler thread shares self_, so
// resetting it in the destructor ends the link back to this object.
SystemResourceMonitor::SystemResourceMonitor(SystemCounterRoots roots, double pollInterval,
                                             SystemCounters::DiagnosticSink sink)
    : pollInterval_(pollInterval > 0 ? pollInterval : 1.0), self_(std::make_shared<SystemResourceMonitor*>(this))
{
    thread_ = std::make_unique<SamplerThread>(std::move(roots), std::move(sink), self_);
}

SystemResourceMonitor::~SystemResourceMonitor()
{
    timer_.stop();
    self_.reset(); // readings still on their way are dropped
    thread_.reset();
}

void SystemResourceMonitor::addObserver()
{
    if (observerCount_++ > 0)
        return;
    // The first sample comes one interval after the first registration.
    timer_.start(secondsF(pollInterval_), true, [this] { fire(); });
}

void SystemResourceMonitor::removeObserver()
{
    if (observerCount_ == 0)
        return;
    if (--observerCount_ > 0)
        return;
    timer_.stop();
    // Rates after a pause would cover the whole pause: start afresh instead.
    thread_->forgetPrevious();
}

void SystemResourceMonitor::fire()
{
    Clock& clock = Clock::shared();
    const PerfTime date = clock.currentDateTime().toMSecsSinceEpoch();
    // A refused request is not counted, because no append would follow to bring inFlight_ down
    // again.
    if (thread_->request(date, clock.now()))
        ++inFlight_;
}

void SystemResourceMonitor::append(const ResourceSample& sample, const ResourceDetails& details, double physicalBytes)
{
    if (inFlight_ > 0)
        --inFlight_;
    samples_.push_back(sample);
    while (samples_.size() > kHistory)
        samples_.pop_front();
    details_ = details;
    // A reading without a memory size leaves the last known size in place.
    if (physicalBytes > 0)
        physicalBytes_ = physicalBytes;
    // Raised last, so an observer woken by it finds the sample and its details already stored.
    appended_.set(appended_.get() + 1);
}

std::optional<ResourceSample> SystemResourceMonitor::newest() const
{
    if (samples_.empty())
        return std::nullopt;
    return samples_.back();
}

double SystemResourceMonitor::currentDiskMbps() const { return samples_.empty() ? 0.0 : megabits(samples_.back().disk); }
double SystemResourceMonitor::currentNetTxMbps() const { return samples_.empty() ? 0.0 : megabits(samples_.back().netTx); }
double SystemResourceMonitor::currentNetRxMbps() const { return samples_.empty() ? 0.0 : megabits(samples_.back().netRx); }

double SystemResourceMonitor::physicalMemoryGB() const
{
    if (physicalBytes_ > 0)
        return physicalBytes_ / kGiB;
    return HardwareInfo::current().memoryGB;
}

Subscription SystemResourceMonitor::observeSamples(std::function<void(const ResourceSample&)> fn)
{
    return appended_.observe([this, fn = std::move(fn)](std::uint64_t, std::uint64_t) {
        if (!samples_.empty())
            fn(samples_.back());
    });
}

std::uint64_t SystemResourceMonitor::skippedReadings() const { return thread_->skipped(); }

} // namespace mivo::perf
