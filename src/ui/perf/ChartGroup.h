#pragma once
// A timeline scrubber over a set of charts that share its visible window:
// one output's six charts, or the System page's. The group resolves the
// window, thins each chart's points to it and hands them over, once per
// refresh.

#include "perf/ChartSampling.h"
#include "perf/PerformanceTimeline.h"

#include "ui/perf/PerformanceLineChart.h"
#include "ui/perf/TimelineScrubber.h"

#include <functional>
#include <vector>

namespace mivo::ui::perf {

struct ChartFeed {
    PerformanceLineChart* chart = nullptr;
    // All points of the metric, in time order.
    std::function<std::vector<mivo::perf::PerformanceChartPoint>()> points;
};

// Resolves `selection` in `full`, tells the scrubber and fills every chart.
void refreshChartGroup(TimelineScrubber* scrubber, const mivo::perf::DateRange& full,
                       const mivo::perf::Selection& selection, const std::vector<ChartFeed>& charts);

} // namespace mivo::ui::perf
