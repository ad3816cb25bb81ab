/*
 * Collects dated system and output samples into bounded series between a start and a stop, and
 * feeds running statistics that carry on across sessions. System samples enter through the
 * subscription made in startCapture or through a direct call to recordSystemSample; output samples
 * enter through recordOutputSamples and are stored as compact records. Those records hold only
 * indices into texts_, so series and pool are emptied together. Observers learn of changes through
 * a rising revision number, and of a new or cleared session through a fresh session id.
 */
#include "perf/PerformanceCaptureController.h"

#include "perf/SystemResourceMonitor.h"

#include "core/Clock.h"

namespace mivo::perf {


PerformanceCaptureController::PerformanceCaptureController(std::function<SystemResourceMonitor&()> monitor)
    : monitor_(std::move(monitor))
{
}

PerformanceCaptureController::~PerformanceCaptureController()
{
    // The subscription's callback captures `this`, so it ends first. The monitor may have been
    // destroyed before this object, so observed_ is dereferenced only after it proves to be the
    // current shared instance; comparing the pointers is harmless even then.
    sampler_.reset();
    if (observed_ && SystemResourceMonitor::hasShared() && observed_ == &SystemResourceMonitor::shared())
        observed_->removeObserver();
}

SystemResourceMonitor& PerformanceCaptureController::monitor() const
{
    // Resolved at each call rather than stored by the constructor, so creating a controller does
    // not yet touch a monitor.
    return monitor_ ? monitor_() : SystemResourceMonitor::shared();
}

double PerformanceCaptureController::physicalMemoryGB() const
{
    return physicalGB_ ? physicalGB_() : monitor().physicalMemoryGB();
}

void PerformanceCaptureController::changed() { revision_.set(revision_.get() + 1); }

Subscription PerformanceCaptureController::observe(std::function<void()> fn)
{
    return revision_.observe([fn = std::move(fn)](std::uint64_t, std::uint64_t) { fn(); });
}

Subscription PerformanceCaptureController::observeSession(std::function<void()> fn)
{
    return sessionID_.observe([fn = std::move(fn)](const QUuid&, const QUuid&) { fn(); });
}

void PerformanceCaptureController::startCapture()
{
    // A second start would register a second observer that no stop removes.
    if (isCapturing_)
        return;
    // Taken before the monitor is observed: samples dated earlier than this are refused by the
    // record methods.
    const PerfTime t = perfNow();
    outputs_.clear();
    systemSamples_.clear();
    texts_ = TextPool{};
    thinned_ = false;
    sessionStartDate_ = t;
    sessionEndDate_.reset();
    // recordSystemSample keeps a sample only when this flag and the start date are set, so both
    // are in place before the subscription can deliver one.
    isCapturing_ = true;
    SystemResourceMonitor& m = monitor();
    // Remembered so that the stop takes its observer off the same object that startCapture added
    // it to, even if monitor() would by then return another.
    observed_ = &m;
    m.addObserver();
    sampler_ = m.observeSamples([this](const ResourceSample& s) { recordSystemSample(s); });
    // Assigned once the series are empty and the capture is running, so an observer of the id
    // finds the new session already in place.
    sessionID_ = QUuid::createUuid();
    changed();
}

void PerformanceCaptureController::stopCapture()
{
    if (!isCapturing_)
        return;
    // Only the end date is added here. Series, texts and the thinned flag stay readable until the
    // next start or clear.
    sessionEndDate_ = perfNow();
    isCapturing_ = false;
    sampler_.reset();
    if (observed_)
        observed_->removeObserver();
    observed_ = nullptr;
    changed();
}

void PerformanceCaptureController::clearCapture()
{
    // Kept because the flag is reset before the observer is removed; a clear after a stop must not
    // remove an observer a second time.
    const bool wasCapturing = isCapturing_;
    isCapturing_ = false;
    sessionStartDate_.reset();
    sessionEndDate_.reset();
    outputs_.clear();
    systemSamples_.clear();
    texts_ = TextPool{};
    thinned_ = false;
    sampler_.reset();
    if (wasCapturing && observed_)
        observed_->removeObserver();
    observed_ = nullptr;
    sessionID_ = QUuid::createUuid();
    changed();
}

void PerformanceCaptureController::setSystemRunningStats(RunningPerformanceStats stats)
{
    stats_ = std::move(stats);
    changed();
}

void PerformanceCaptureController::recordSystemSample(const ResourceSample& sample)
{
    // record() ignores a repeated date, so comparing the date before and after tells whether the
    // statistics took the sample.
    const auto lastRecorded = stats_.lastSampleDate;
    stats_.record(sample, physicalMemoryGB());
    bool appended = false;
    if (isCapturing_ && sessionStartDate_ && sample.date >= *sessionStartDate_ &&
        (systemSamples_.empty() || systemSamples_.back().date != sample.date)) {
        thinned_ |= appendBounded(systemSamples_, sample);
        appended = true;
    }
    // Either store may take a sample the other refuses. If the statistics saw date 5000 just
    // before a capture began at 5000, a second delivery is new to the empty series only, and
    // observers still have to be told.
    if (appended || lastRecorded != stats_.lastSampleDate)
        changed();
}

void PerformanceCaptureController::recordOutputSamples(const std::vector<std::pair<QUuid, OutputPerformanceSample>>& samples)
{
    if (!isCapturing_ || !sessionStartDate_)
        return;
    bool any = false;
    for (const auto& [id, sample] : samples) {
        if (sample.date < *sessionStartDate_)
            continue;
        OutputSeries* series = nullptr;
        // Looked up afresh for each sample, because adding a series can reallocate outputs_ and
        // leave earlier pointers dangling.
        for (OutputSeries& s : outputs_)
            if (s.id == id)
                series = &s;
        if (!series) {
            outputs_.push_back({id, {}});
            series = &outputs_.back();
        }
        // The `|=` keeps the flag set once any series was thinned, although later appends return
        // false.
        thinned_ |= appendBounded(series->records, toRecord(sample, texts_));
        any = true;
    }
    if (any)
        changed();
}

PerfTime PerformanceCaptureController::timelineEndDate() const
{
    if (isCapturing_)
        return perfNow();
    if (sessionEndDate_)
        return *sessionEndDate_;
    if (sessionStartDate_)
        return *sessionStartDate_;
    return perfNow();
}

const OutputSeries* PerformanceCaptureController::outputSeries(const QUuid& id) const
{
    for (const OutputSeries& s : outputs_)
        if (s.id == id)
            return &s;
    return nullptr;
}

std::vector<OutputPerformanceSample> PerformanceCaptureController::outputSamples(const QUuid& id) const
{
    std::vector<OutputPerformanceSample> out;
    if (const OutputSeries* s = outputSeries(id)) {
        out.reserve(s->records.size());
        for (const OutputRecord& r : s->records)
            out.push_back(fromRecord(r, texts_));
    }
    return out;
}

std::size_t PerformanceCaptureController::memoryBytes() const
{
    // Counts capacity, not size, since reserved room is occupied too: a series growing from 64 to
    // 65 samples already has room for at least 128.
    std::size_t bytes = systemSamples_.capacity() * sizeof(ResourceSample) + outputs_.capacity() * sizeof(OutputSeries);
    for (const OutputSeries& s : outputs_)
        bytes += s.records.capacity() * sizeof(OutputRecord);
    for (std::uint32_t i = 0; i < texts_.size(); ++i)
        bytes += sizeof(QString) + std::size_t(texts_.text(i).capacity()) * sizeof(QChar) + 32;
    return bytes;
}

CaptureSnapshot PerformanceCaptureController::snapshot() const
{
    // The pool is copied along with the records, whose text indices mean nothing without it.
    return CaptureSnapshot{systemSamples_, outputs_, texts_, physicalMemoryGB()};
}

} // namespace mivo::perf

#include "perf/PerformanceTimeline.h"

namespace mivo::perf {

QString captureStatusText(const PerformanceCaptureController& capture)
{
    QString text;
    const auto start = capture.sessionStartDate();
    if (!start)
        return QStringLiteral("Performance log capture is stopped");
    if (capture.isCapturing())
        text = QStringLiteral("Capturing since ") + PerformanceTimeline::clockText(*start);
    else if (const auto end = capture.sessionEndDate())
        text = QStringLiteral("Captured ") + PerformanceTimeline::clockText(*start) + QStringLiteral(" - ") +
               PerformanceTimeline::clockText(*end);
    else
        return QStringLiteral("Performance log capture is stopped");
    if (capture.thinned())
        text += QStringLiteral(" (over 12 h: older samples thinned)");
    return text;
}

} // namespace mivo::perf
