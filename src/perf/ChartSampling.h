#pragma once
// What a performance chart draws: its points thinned to the visible window
// (at least 1 s apart, at most about 600), its y scale and its y labels.
// Pure functions.

#include "perf/PerformanceTimeline.h"

#include <QString>

#include <optional>
#include <vector>

namespace mivo::perf {

struct PerformanceChartPoint {
    PerfTime date = 0;
    double value = 0;
    bool operator==(const PerformanceChartPoint&) const = default;
};

// One labelled mark of an ordinal y axis (resolutions, frame-rate classes).
struct PerformanceChartStep {
    double position = 0;
    double rawValue = 0;
    QString label;
    bool operator==(const PerformanceChartStep&) const = default;
};
using ChartSteps = std::vector<PerformanceChartStep>;

namespace PerformanceChartSampler {
inline constexpr double kMinimumSpacing = 1.0;
inline constexpr std::size_t kMaxPoints = 600;
std::vector<PerformanceChartPoint> downsampleForRendering(const std::vector<PerformanceChartPoint>& points,
                                                          const DateRange& visibleRange);
} // namespace PerformanceChartSampler

namespace PerformanceChartScale {
struct Domain {
    double lower = 0;
    double upper = 1;
    bool operator==(const Domain&) const = default;
};
// Steps: first to last position; percent: 0..100; else 0..max(1.15 × largest, 1).
Domain yDomain(const std::vector<PerformanceChartPoint>& points, bool isPercentage, const ChartSteps* steps);
// The label of a y mark at `value`: a step's label within 0.001 (plus " suffix"),
// or none; without steps, "%.1f" below 10 when not whole, else "%.0f", plus " suffix".
std::optional<QString> yAxisLabel(double value, const ChartSteps* steps, const QString& suffix);
// Evenly spaced round marks over a domain (steps of 1, 2, 2.5 or 5 times a
// power of ten, about five of them), as a chart framework places them.
std::vector<double> automaticMarks(const Domain& domain, int desired = 5);
} // namespace PerformanceChartScale

} // namespace mivo::perf
