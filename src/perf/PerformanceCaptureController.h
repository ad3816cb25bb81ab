#pragma once
// A capture session: between a start and a stop it keeps every system sample
// and every per-output sample that reaches it, for the performance window's
// charts and for the CSV export; beside it, running statistics per system
// metric that no session touches.
//
// While capturing the controller is an observer of the system sampler and
// takes each new sample from it itself, so a capture records the machine
// whether the performance window is open or not (the window forwards samples
// too; the date check counts each once). Output samples come from the output
// monitor, which runs only while the window's Outputs page is shown.
//
// Memory is bounded: each series (the system's, each output's) holds at
// most kMaxSamplesPerSeries samples (12 hours at one a second); beyond that
// its older half is thinned to every second sample, and `thinned()` says so.
// Main thread only.

#include "perf/PerfTypes.h"
#include "perf/RunningStats.h"
#include "perf/SampleStore.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace mivo::perf {

class SystemResourceMonitor;

struct OutputSeries {
    QUuid id;
    std::vector<OutputRecord> records; // in arrival order
};

// A copy of what a capture holds, for a worker (the CSV export).
struct CaptureSnapshot {
    std::vector<ResourceSample> systemSamples;
    std::vector<OutputSeries> outputs; // in first-seen order
    TextPool texts;
    double physicalMemoryGB = 0;
};

class PerformanceCaptureController : public SharedInstance<PerformanceCaptureController> {
public:
    // Samples taken from `SystemResourceMonitor::shared()` unless given another.
    explicit PerformanceCaptureController(std::function<SystemResourceMonitor&()> monitor = {});
    ~PerformanceCaptureController();

    bool isCapturing() const { return isCapturing_; }
    std::optional<PerfTime> sessionStartDate() const { return sessionStartDate_; }
    std::optional<PerfTime> sessionEndDate() const { return sessionEndDate_; }
    QUuid sessionID() const { return sessionID_.get(); }

    // Begins a session (does nothing while one runs).
    void startCapture();
    void stopCapture();
    void clearCapture();

    void recordSystemSample(const ResourceSample& sample);
    void recordOutputSamples(const std::vector<std::pair<QUuid, OutputPerformanceSample>>& samples);

    // Now while capturing, else the end, else the start, else now.
    PerfTime timelineEndDate() const;

    const std::vector<ResourceSample>& systemSamples() const { return systemSamples_; }
    // Output ids in the order their first sample arrived.
    const std::vector<OutputSeries>& outputSeries() const { return outputs_; }
    const OutputSeries* outputSeries(const QUuid& id) const;
    const TextPool& texts() const { return texts_; }
    // Expanded samples of one output (empty when it has none).
    std::vector<OutputPerformanceSample> outputSamples(const QUuid& id) const;
    // A series reached its bound and its older samples were thinned.
    bool thinned() const { return thinned_; }

    const RunningPerformanceStats& systemRunningStats() const { return stats_; }
    void setSystemRunningStats(RunningPerformanceStats stats);

    double physicalMemoryGB() const;
    // The physical memory the statistics and the export use (tests).
    void setPhysicalMemoryProvider(std::function<double()> gb) { physicalGB_ = std::move(gb); }

    CaptureSnapshot snapshot() const;
    // Bytes the captured samples hold (series capacity and pooled texts).
    std::size_t memoryBytes() const;

    // Told after every change (session state, samples, statistics).
    [[nodiscard]] Subscription observe(std::function<void()> fn);
    // Told when a session starts or is cleared.
    [[nodiscard]] Subscription observeSession(std::function<void()> fn);

private:
    void changed();
    SystemResourceMonitor& monitor() const;

    std::function<SystemResourceMonitor&()> monitor_;
    std::function<double()> physicalGB_;
    bool isCapturing_ = false;
    std::optional<PerfTime> sessionStartDate_;
    std::optional<PerfTime> sessionEndDate_;
    Observable<QUuid> sessionID_{QUuid::createUuid()};
    std::vector<ResourceSample> systemSamples_;
    std::vector<OutputSeries> outputs_;
    TextPool texts_;
    bool thinned_ = false;
    RunningPerformanceStats stats_;
    Subscription sampler_;
    SystemResourceMonitor* observed_ = nullptr;
    Observable<std::uint64_t> revision_{0, NotifyPolicy::OnEveryAssignment};
};

} // namespace mivo::perf

namespace mivo::perf {
// The capture toolbar's status line: "Performance log capture is stopped",
// "Capturing since 09:00:00" or "Captured 09:00:00 - 10:00:00", followed by
// a note once long series were thinned.
QString captureStatusText(const PerformanceCaptureController& capture);
} // namespace mivo::perf
