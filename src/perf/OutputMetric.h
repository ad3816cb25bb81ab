#pragma once
// The six charts of one output: their titles, colours and y axes, and how a
// sample becomes a chart value (resolutions and frame rates as positions on
// labelled step axes). Also the window's two pages.

#include "perf/ChartSampling.h"
#include "perf/PerfTypes.h"

#include <cstdint>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace mivo::perf {

enum class OutputMetric { incomingResolution, incomingFrameRate, engineCycleTime, engineLatency, outgoingResolution, outgoingFrameRate };
inline constexpr std::array<OutputMetric, 6> kOutputMetrics{
    OutputMetric::incomingResolution, OutputMetric::incomingFrameRate,  OutputMetric::engineCycleTime,
    OutputMetric::engineLatency,      OutputMetric::outgoingResolution, OutputMetric::outgoingFrameRate};

namespace OutputMetrics {
QString rawValue(OutputMetric m);
QString title(OutputMetric m);
// 0xRRGGBB of the named system colour.
std::uint32_t color(OutputMetric m);
// The step axis, or none (engine cycle time and latency).
const ChartSteps* yAxisSteps(OutputMetric m);
// "fps", "ms" or empty.
QString yAxisValueSuffix(OutputMetric m);
std::optional<double> chartValue(OutputMetric m, const OutputPerformanceSample& s);
std::vector<PerformanceChartPoint> points(OutputMetric m, const std::vector<OutputPerformanceSample>& samples);

// Heights 0, 90, 180, 360, 480, 720, 1080 (incoming) or 0, 360, 480, 720, 1080, 2160 (outgoing).
ChartSteps resolutionSteps(bool include2160p);
const ChartSteps& frameRateSteps();
const ChartSteps& incomingFrameRateAxisSteps();
// The nearest step's position (the earlier on a tie); none without steps.
std::optional<double> closestStepPosition(double x, const ChartSteps& steps);
// The last step at or above it, the first at or below it, else the closest.
std::optional<double> clippedStepPosition(double x, const ChartSteps& steps);
} // namespace OutputMetrics

enum class PerformanceDetailsSection { outputs, system };
inline constexpr std::array<PerformanceDetailsSection, 2> kPerformanceDetailsSections{PerformanceDetailsSection::outputs,
                                                                                      PerformanceDetailsSection::system};
QString sectionRawValue(PerformanceDetailsSection s);
QString sectionTitle(PerformanceDetailsSection s);
std::optional<PerformanceDetailsSection> sectionFromRawValue(const QString& raw);


} // namespace mivo::perf
