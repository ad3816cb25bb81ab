/*
 * Packs output samples into small records and expands them again, replacing texts by pool indices
 * and absent numbers by NaN. A record must be expanded with the pool that packed it, or a copy of
 * that pool. Figures pass through float, so they come back with float precision.
 */
#include "perf/SampleStore.h"

#include "core/Clock.h"

namespace mivo::perf {

std::uint32_t TextPool::intern(const QString& text)
{
    const auto it = ids_.constFind(text);
    if (it != ids_.constEnd())
        return *it;
    // The index the text is about to take, so it is read before the append. Texts are never
    // removed singly, which keeps handed-out ids valid: "A", "B", "A" give 0, 1, 0.
    const auto id = std::uint32_t(texts_.size());
    texts_.push_back(text);
    ids_.insert(text, id);
    return id;
}

namespace {
// A present value that is itself NaN also comes back as absent.
float optionalToFloat(const std::optional<double>& v) { return v ? float(*v) : NAN; }
std::optional<double> floatToOptional(float v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); }
} // namespace

OutputRecord toRecord(const OutputPerformanceSample& s, TextPool& pool)
{
    OutputRecord r;
    r.date = s.date;
    r.name = pool.intern(s.outputName);
    r.incomingResolution = pool.intern(s.incomingResolution);
    r.outgoingResolution = pool.intern(s.outgoingResolution);
    r.incomingWidth = optionalToFloat(s.incomingWidth);
    r.incomingHeight = optionalToFloat(s.incomingHeight);
    r.incomingFrameRate = optionalToFloat(s.incomingFrameRate);
    r.engineCycleTime = float(s.engineCycleTime);
    r.engineLatency = float(s.engineLatency);
    r.outgoingWidth = float(s.outgoingWidth);
    r.outgoingHeight = float(s.outgoingHeight);
    r.outgoingFrameRate = float(s.outgoingFrameRate);
    return r;
}

OutputPerformanceSample fromRecord(const OutputRecord& r, const TextPool& pool)
{
    OutputPerformanceSample s;
    s.date = r.date;
    s.outputName = pool.text(r.name);
    s.incomingResolution = pool.text(r.incomingResolution);
    s.outgoingResolution = pool.text(r.outgoingResolution);
    s.incomingWidth = floatToOptional(r.incomingWidth);
    s.incomingHeight = floatToOptional(r.incomingHeight);
    s.incomingFrameRate = floatToOptional(r.incomingFrameRate);
    s.engineCycleTime = r.engineCycleTime;
    s.engineLatency = r.engineLatency;
    s.outgoingWidth = r.outgoingWidth;
    s.outgoingHeight = r.outgoingHeight;
    s.outgoingFrameRate = r.outgoingFrameRate;
    return s;
}

PerfTime perfNow() { return Clock::shared().currentDateTime().toMSecsSinceEpoch(); }

double ramPercent(double ramGB, double physicalGB)
{
    // Written as a negation so that NaN, which fails every comparison, gives 0 as well.
    if (!(physicalGB > 0))
        return 0;
    const double v = ramGB / physicalGB * 100.0;
    if (!(v > 0))
        return 0;
    // 8 of 32 GB gives 25; 40 of 32 GB would give 125 and is capped at 100.
    return v > 100 ? 100 : v;
}

} // namespace mivo::perf
