#pragma once
// Compact storage of captured samples. Texts that repeat from sample to
// sample (output names, resolutions) are kept once in a pool; a series holds
// at most `kMaxSamples` records: when full, its older half is thinned to
// every second record, so memory stays bounded however long a capture runs
// (12 hours at one sample a second fill a series once).

#include "perf/PerfTypes.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mivo::perf {

class TextPool {
public:
    std::uint32_t intern(const QString& text);
    const QString& text(std::uint32_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::vector<QString> texts_;
    QHash<QString, std::uint32_t> ids_;
};

// One output sample without its texts.
struct OutputRecord {
    PerfTime date = 0;
    std::uint32_t name = 0;
    std::uint32_t incomingResolution = 0;
    std::uint32_t outgoingResolution = 0;
    float incomingWidth = NAN; // NaN: absent
    float incomingHeight = NAN;
    float incomingFrameRate = NAN;
    float engineCycleTime = 0;
    float engineLatency = 0;
    float outgoingWidth = 0;
    float outgoingHeight = 0;
    float outgoingFrameRate = 0;
};

inline constexpr std::size_t kMaxSamplesPerSeries = 43200;

// Appends `value`; a full series first drops every second record of its
// older half. Returns whether it thinned.
template <class T>
bool appendBounded(std::vector<T>& series, T value, std::size_t maxSamples = kMaxSamplesPerSeries)
{
    bool thinned = false;
    if (series.size() >= maxSamples && maxSamples >= 2) {
        const std::size_t half = series.size() / 2;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < half; i += 2)
            series[kept++] = series[i];
        for (std::size_t i = half; i < series.size(); ++i)
            series[kept++] = series[i];
        series.resize(kept);
        thinned = true;
    }
    // Grow by doubling, but never past the bound.
    if (series.size() == series.capacity() && series.capacity() < maxSamples)
        series.reserve(std::min(maxSamples, std::max<std::size_t>(64, series.capacity() * 2)));
    series.push_back(std::move(value));
    return thinned;
}

OutputRecord toRecord(const OutputPerformanceSample& s, TextPool& pool);
OutputPerformanceSample fromRecord(const OutputRecord& r, const TextPool& pool);

} // namespace mivo::perf
