/*
 * Gives a scrubber and its charts one common time window; the scrubber may be null.
 */
#include "ui/perf/ChartGroup.h"

namespace mivo::ui::perf {

void refreshChartGroup(TimelineScrubber* scrubber, const mivo::perf::DateRange& full,
                       const mivo::perf::Selection& selection, const std::vector<ChartFeed>& charts)
{
    if (scrubber)
        scrubber->setFullRange(full);
    const auto visible = mivo::perf::PerformanceTimeline::resolvedVisibleRange(selection, full);
    // Each points function must be set by now, since calling an empty std::function throws.
    for (const ChartFeed& f : charts)
        f.chart->setData(mivo::perf::PerformanceChartSampler::downsampleForRendering(f.points(), visible), visible);
}

} // namespace mivo::ui::perf
