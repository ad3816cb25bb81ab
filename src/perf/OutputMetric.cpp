/*
 * Turns the samples of one output into points a chart can draw, and supplies each chart's texts,
 * colour and y axis. points() runs chartValue() over the samples, and chartValue() picks the field
 * that belongs to the metric. Resolutions and the outgoing frame rate are replaced by the position
 * of a step, so that unevenly spaced figures sit at equal distances. The incoming frame rate is
 * only held within its axis, and the two engine figures pass through in ms. An axis and its values
 * must come from the same step table, or the labels no longer match the line.
 */
#include "perf/OutputMetric.h"

#include <cmath>

namespace mivo::perf {

namespace OutputMetrics {

QString rawValue(OutputMetric m)
{
    switch (m) {
    case OutputMetric::incomingResolution: return QStringLiteral("incomingResolution");
    case OutputMetric::incomingFrameRate: return QStringLiteral("incomingFrameRate");
    case OutputMetric::engineCycleTime: return QStringLiteral("engineCycleTime");
    case OutputMetric::engineLatency: return QStringLiteral("engineLatency");
    case OutputMetric::outgoingResolution: return QStringLiteral("outgoingResolution");
    case OutputMetric::outgoingFrameRate: return QStringLiteral("outgoingFrameRate");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point here when a metric is added.
    return {};
}

QString title(OutputMetric m)
{
    switch (m) {
    case OutputMetric::incomingResolution: return QStringLiteral("Incoming Resolution");
    case OutputMetric::incomingFrameRate: return QStringLiteral("Incoming frame rate");
    case OutputMetric::engineCycleTime: return QStringLiteral("Engine cycle time");
    case OutputMetric::engineLatency: return QStringLiteral("Engine latency");
    case OutputMetric::outgoingResolution: return QStringLiteral("Outgoing Resolution");
    case OutputMetric::outgoingFrameRate: return QStringLiteral("Outgoing frame rate");
    }
    return {};
}

std::uint32_t color(OutputMetric m)
{
    switch (m) {
    case OutputMetric::incomingResolution: return 0x30D158; // green
    case OutputMetric::incomingFrameRate: return 0x64D2FF;  // cyan
    case OutputMetric::engineCycleTime: return 0x5E5CE6;    // indigo
    case OutputMetric::engineLatency: return 0xFF375F;      // pink
    case OutputMetric::outgoingResolution: return 0xBF5AF2; // purple
    case OutputMetric::outgoingFrameRate: return 0x66D4CF;  // mint
    }
    return 0x8E8E93;
}

// A step's position is its index in the list, so the same height sits elsewhere on each axis: 720
// is at 5 on the incoming axis and at 3 on the outgoing one.
ChartSteps resolutionSteps(bool include2160p)
{
    static const double incoming[] = {0, 90, 180, 360, 480, 720, 1080};
    static const double outgoing[] = {0, 360, 480, 720, 1080, 2160};
    ChartSteps steps;
    // Generic because the two arrays differ in length; taken by reference they stay arrays, which
    // the loop needs to find their end.
    const auto add = [&](const auto& heights) {
        int i = 0;
        for (double h : heights)
            steps.push_back({double(i++), h, QString::number(h, 'f', 0)});
    };
    if (include2160p)
        add(outgoing);
    else
        add(incoming);
    return steps;
}

// Positions are indexes here too: 29.97 is at 3 and 30 at 4, a full step apart, where a linear
// axis would draw them almost on one line.
const ChartSteps& frameRateSteps()
{
    static const ChartSteps steps = [] {
        const std::pair<double, const char*> rates[] = {{23.98, "23.98"}, {24, "24"},       {25, "25"}, {29.97, "29.97"},
                                                        {30, "30"},       {50, "50"},       {59.94, "59.94"}, {60, "60"}};
        ChartSteps s;
        int i = 0;
        for (const auto& [v, label] : rates)
            s.push_back({double(i++), v, QString::fromLatin1(label)});
        return s;
    }();
    return steps;
}

// Here position and value are the same number, 0 to 90 by 15, so a rate can be drawn as it is,
// without looking up a step.
const ChartSteps& incomingFrameRateAxisSteps()
{
    static const ChartSteps steps = [] {
        ChartSteps s;
        for (int r = 0; r <= 90; r += 15)
            s.push_back({double(r), double(r), QString::number(r)});
        return s;
    }();
    return steps;
}

// The pointers lead to function-local statics, so they stay valid and the caller must not delete
// them. Callers must expect null for the engine metrics; chartValue() dereferences the result only
// for the two resolutions, which have an axis.
const ChartSteps* yAxisSteps(OutputMetric m)
{
    static const ChartSteps incoming = resolutionSteps(false);
    static const ChartSteps outgoing = resolutionSteps(true);
    switch (m) {
    case OutputMetric::incomingResolution: return &incoming;
    case OutputMetric::incomingFrameRate: return &incomingFrameRateAxisSteps();
    case OutputMetric::outgoingResolution: return &outgoing;
    case OutputMetric::outgoingFrameRate: return &frameRateSteps();
    default: return nullptr;
    }
}

QString yAxisValueSuffix(OutputMetric m)
{
    switch (m) {
    case OutputMetric::incomingFrameRate:
    case OutputMetric::outgoingFrameRate: return QStringLiteral("fps");
    case OutputMetric::engineCycleTime:
    case OutputMetric::engineLatency: return QStringLiteral("ms");
    default: return {};
    }
}

std::optional<double> closestStepPosition(double x, const ChartSteps& steps)
{
    if (steps.empty())
        return std::nullopt;
    const PerformanceChartStep* best = &steps.front();
    // The strict comparison keeps the earlier step on a tie: 600 is 120 away from both 480 and 720
    // on the outgoing axis, so it gets position 2, that of 480. A NaN wins no comparison and
    // leaves the first step.
    for (const PerformanceChartStep& s : steps)
        if (std::fabs(s.rawValue - x) < std::fabs(best->rawValue - x))
            best = &s;
    return best->position;
}

std::optional<double> clippedStepPosition(double x, const ChartSteps& steps)
{
    if (steps.empty())
        return std::nullopt;
    // Written as a negation so that a NaN also ends here, at the last step, and does not reach the
    // search. On the incoming axis 1200 gives position 6, while 800 goes on to the closest step,
    // 720, at position 5.
    if (!(x < steps.back().rawValue))
        return steps.back().position;
    if (x > steps.front().rawValue)
        return closestStepPosition(x, steps);
    return steps.front().position;
}

std::optional<double> chartValue(OutputMetric m, const OutputPerformanceSample& s)
{
    switch (m) {
    case OutputMetric::incomingResolution:
        // Without an incoming picture the height counts as 0, so the chart shows the lowest step
        // and not a gap.
        return clippedStepPosition(s.incomingHeight.value_or(0), *yAxisSteps(m));
    case OutputMetric::incomingFrameRate: {
        const ChartSteps& steps = incomingFrameRateAxisSteps();
        if (steps.empty())
            return std::nullopt;
        double v = s.incomingFrameRate.value_or(0);
        // The negated test sends a NaN to the lowest step along with rates below it. With the
        // upper limit that follows, 120 fps is drawn at 90, and a missing rate at 0.
        if (!(v >= steps.front().rawValue))
            v = steps.front().rawValue;
        if (v > steps.back().rawValue)
            v = steps.back().rawValue;
        return v;
    }
    case OutputMetric::engineCycleTime: return s.engineCycleTime;
    case OutputMetric::engineLatency: return s.engineLatency;
    // Needs no clipping, since the closest step to a height beyond either end is the end step:
    // 4320 gives position 5, that of 2160.
    case OutputMetric::outgoingResolution: return closestStepPosition(s.outgoingHeight, *yAxisSteps(m));
    case OutputMetric::outgoingFrameRate: return closestStepPosition(s.outgoingFrameRate, frameRateSteps());
    }
    return std::nullopt;
}

std::vector<PerformanceChartPoint> points(OutputMetric m, const std::vector<OutputPerformanceSample>& samples)
{
    std::vector<PerformanceChartPoint> out;
    out.reserve(samples.size());
    // Order and dates are kept as they come; a sample for which chartValue() gives nothing is left
    // out, so positions in the result need not match those in the input.
    for (const OutputPerformanceSample& s : samples)
        if (const auto v = chartValue(m, s))
            out.push_back({s.date, *v});
    return out;
}

} // namespace OutputMetrics

QString sectionRawValue(PerformanceDetailsSection s)
{
    return s == PerformanceDetailsSection::outputs ? QStringLiteral("outputs") : QStringLiteral("system");
}

QString sectionTitle(PerformanceDetailsSection s)
{
    return s == PerformanceDetailsSection::outputs ? QStringLiteral("Outputs") : QStringLiteral("System");
}

// Searches the list by sectionRawValue(), so the two directions cannot drift apart. The comparison
// is case-sensitive: the title "Outputs" finds nothing, "outputs" does.
std::optional<PerformanceDetailsSection> sectionFromRawValue(const QString& raw)
{
    for (PerformanceDetailsSection s : kPerformanceDetailsSections)
        if (sectionRawValue(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace mivo::perf
