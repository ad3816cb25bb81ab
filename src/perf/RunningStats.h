#pragma once
// The system metrics and their running minimum, average and maximum since
// launch (or since the System page's reset), whether a capture runs or not.

#include "perf/PerfTypes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace mivo::perf {

enum class SystemMetric { cpu, gpu, ram, diskWrite, networkOut, networkIn };
inline constexpr std::array<SystemMetric, 6> kSystemMetrics{SystemMetric::cpu,       SystemMetric::gpu,
                                                            SystemMetric::ram,       SystemMetric::diskWrite,
                                                            SystemMetric::networkOut, SystemMetric::networkIn};

// "cpu", "gpu", ... and back (an unknown text gives none).
QString systemMetricRawValue(SystemMetric m);
std::optional<SystemMetric> systemMetricFromRawValue(const QString& raw);
// "CPU", "GPU", "RAM", "Disk write", "Network out", "Network in".
QString systemMetricTitle(SystemMetric m);
bool systemMetricIsPercentage(SystemMetric m);
// 0xRRGGBB of the metric's named system colour (its card's dot and its chart).
std::uint32_t systemMetricColor(SystemMetric m);
// The metric's value in one sample: percents for cpu, gpu and ram (of the
// machine's memory, within 0..100), megabits per second for the others.
double systemMetricValue(SystemMetric m, const ResourceSample& s, double physicalGB);
// "%.0f" and "%" or " Mbps": 42.4 → "42%", 12.6 → "13 Mbps".
QString systemMetricFormatted(SystemMetric m, double value);

struct RunningMetricStats {
    std::optional<double> minimum;
    std::optional<double> maximum;
    double sum = 0;
    long long count = 0;
    std::optional<double> average() const { return count > 0 ? std::optional<double>(sum / double(count)) : std::nullopt; }
};

struct RunningPerformanceStats {
    std::map<SystemMetric, RunningMetricStats> statsByMetric;
    std::optional<PerfTime> lastSampleDate;
    // A sample carrying the date of the last one recorded is ignored.
    void record(const ResourceSample& sample, double physicalGB);
};

} // namespace mivo::perf
