/*
 * Prepares a chart in two independent halves. The sampler cuts the points to the window, spaces
 * them out and, if too many remain, takes every n-th one. The scale finds the y range, places
 * round marks on it and words their labels; where labelled steps are given, they decide both range
 * and labels.
 */
#include "perf/ChartSampling.h"

#include <algorithm>
#include <cmath>

namespace mivo::perf {

// Expects points in ascending date order, since each is measured against the last one kept. Fewer
// than three visible points come back unthinned, however close they are.
std::vector<PerformanceChartPoint> PerformanceChartSampler::downsampleForRendering(
    const std::vector<PerformanceChartPoint>& points, const DateRange& visibleRange)
{
    std::vector<PerformanceChartPoint> visible;
    for (const PerformanceChartPoint& p : points)
        if (p.date >= visibleRange.lower && p.date <= visibleRange.upper)
            visible.push_back(p);
    if (visible.size() < 3)
        return visible;
    std::vector<PerformanceChartPoint> kept;
    kept.reserve(std::min(visible.size(), std::size_t(visibleRange.seconds()) + 2));
    kept.push_back(visible.front());
    // Dates are in milliseconds. For 0, 400, 1000, 1900 and 2100 this keeps 0, 1000 and 2100.
    for (std::size_t i = 1; i < visible.size(); ++i)
        if (double(visible[i].date - kept.back().date) / 1000.0 >= kMinimumSpacing)
            kept.push_back(visible[i]);
    if (kept.size() <= kMaxPoints)
        return kept;
    const std::size_t n = kept.size();
    // For 1500 points the stride is 3, giving 500 points; index 1499 is not among them, so it is
    // appended and the line still reaches the newest value. Hence the one extra place reserved.
    const auto stride = std::size_t(std::ceil(double(n) / double(kMaxPoints)));
    std::vector<PerformanceChartPoint> out;
    out.reserve(kMaxPoints + 1);
    for (std::size_t i = 0; i < n; i += stride)
        out.push_back(kept[i]);
    if ((n - 1) % stride != 0)
        out.push_back(kept.back());
    return out;
}

PerformanceChartScale::Domain PerformanceChartScale::yDomain(const std::vector<PerformanceChartPoint>& points,
                                                             bool isPercentage, const ChartSteps* steps)
{
    // Steps win over the percentage flag and must be sorted by position; an empty list counts as
    // no steps here.
    if (steps && !steps->empty())
        return {steps->front().position, steps->back().position};
    if (isPercentage)
        return {0, 100};
    double top = 1;
    if (!points.empty()) {
        double largest = points.front().value;
        for (const PerformanceChartPoint& p : points)
            largest = std::max(largest, p.value);
        // A largest value of 40 gives a top of 46. The floor of 1 keeps the range from collapsing
        // when all values are zero.
        top = std::max(1.15 * largest, 1.0);
    }
    return {0, top};
}

std::optional<QString> PerformanceChartScale::yAxisLabel(double value, const ChartSteps* steps, const QString& suffix)
{
    const QString tail = suffix.isEmpty() ? QString() : QLatin1Char(' ') + suffix;
    // Unlike in yDomain, an empty step list still counts as steps here, so no value gets a label.
    if (steps) {
        for (const PerformanceChartStep& s : *steps)
            if (std::fabs(s.position - value) < 0.001)
                return s.label + tail;
        return std::nullopt;
    }
    // Below 10 a mark shows the digits it has (0.25 is not "0.3"), up to three.
    int decimals = 0;
    if (std::fabs(value) < 10)
        while (decimals < 3 && std::fabs(value * std::pow(10.0, decimals) - std::round(value * std::pow(10.0, decimals))) > 1e-6)
            ++decimals;
    return QString::number(value, 'f', decimals) + tail;
}

std::vector<double> PerformanceChartScale::automaticMarks(const Domain& domain, int desired)
{
    const double span = domain.upper - domain.lower;
    // Written as a negation so that a NaN span also ends here, with a single mark.
    if (!(span > 0) || !std::isfinite(span) || desired < 1)
        return {domain.lower};
    // For 0 to 46 and five marks, raw is 9.2 and magnitude 1, so the step becomes 10 and the marks
    // are 0, 10, 20, 30 and 40.
    const double raw = span / desired;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude * 10;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    std::vector<double> marks;
    // The small tolerance keeps the last mark despite rounding from repeated addition, and values
    // next to zero become exactly 0.
    for (double v = std::ceil(domain.lower / step) * step; v <= domain.upper + step * 1e-9; v += step)
        marks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return marks;
}

} // namespace mivo::perf
