#pragma once
// Samples the whole machine once per poll interval while anybody watches,
// and keeps the newest 60 samples.
//
// Observers register and unregister (the bottom-bar summary while shown, a
// running capture); the first registration starts the timer, the last
// unregistration stops it and drops the previous counters, so the first
// sample after a pause reads 0 for rates and loads like the first of the
// process. Each firing is dated on the main thread and handed to the sampler
// thread, which reads /proc and /sys (a slow sysfs file never stalls the
// event loop); the sample is appended on the main thread, in firing order.

#include "perf/PerfTypes.h"

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include "system/SystemCounters.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo::perf {

class SamplerThread;

class SystemResourceMonitor : public SharedInstance<SystemResourceMonitor> {
public:
    static constexpr std::size_t kHistory = 60;
    static constexpr double kMaxDiskMbps = 5000;

    // This machine, one sample a second.
    SystemResourceMonitor();
    // Other roots (fixture trees) or interval; diagnostics to `sink` when given.
    explicit SystemResourceMonitor(SystemCounterRoots roots, double pollInterval = 1.0,
                                   SystemCounters::DiagnosticSink sink = {});
    ~SystemResourceMonitor();
    SystemResourceMonitor(const SystemResourceMonitor&) = delete;
    SystemResourceMonitor& operator=(const SystemResourceMonitor&) = delete;

    void addObserver();
    // Never below 0.
    void removeObserver();
    int observerCount() const { return observerCount_; }
    bool isSampling() const { return timer_.isActive(); }
    double pollInterval() const { return pollInterval_; }

    // Oldest first, at most kHistory.
    const std::deque<ResourceSample>& samples() const { return samples_; }
    std::optional<ResourceSample> newest() const;
    // Tooltip figures of the newest sample.
    const ResourceDetails& newestDetails() const { return details_; }

    double currentDiskMbps() const;
    double currentNetTxMbps() const;
    double currentNetRxMbps() const;
    double maxDiskMbps() const { return kMaxDiskMbps; }
    // The machine's memory in GB: the newest reading's, else this machine's.
    double physicalMemoryGB() const;

    // Told each appended sample (main thread).
    [[nodiscard]] Subscription observeSamples(std::function<void(const ResourceSample&)> fn);
    // Readings asked for and not appended yet (tests wait for them).
    int readingsInFlight() const { return inFlight_; }
    // Firings skipped because the previous reading had not finished.
    std::uint64_t skippedReadings() const;

private:
    friend class SamplerThread;
    void fire();
    void append(const ResourceSample& sample, const ResourceDetails& details, double physicalBytes);

    double pollInterval_;
    int observerCount_ = 0;
    int inFlight_ = 0;
    Timer timer_;
    std::deque<ResourceSample> samples_;
    ResourceDetails details_;
    double physicalBytes_ = 0;
    Observable<std::uint64_t> appended_{0, NotifyPolicy::OnEveryAssignment};
    std::unique_ptr<SamplerThread> thread_;
    std::shared_ptr<SystemResourceMonitor*> self_;
};

} // namespace mivo::perf
