#pragma once
// What the performance window's two pages share and keep while the window
// is closed or the page changes: the page shown, the unfolded outputs and
// each chart group's visible window. Not saved.

#include "perf/OutputMetric.h"
#include "perf/PerformanceTimeline.h"

#include "core/Observable.h"

#include <QSet>
#include <QUuid>

#include <map>
#include <memory>

namespace mivo::ui::perf {

struct PerformanceDetailsState {
    Observable<mivo::perf::PerformanceDetailsSection> selectedSection{mivo::perf::PerformanceDetailsSection::system};
    QSet<QUuid> expandedOutputIDs;
    // Each chart group's visible window, bound to its scrubber: the system
    // page's, and one per output, made when first asked for and kept while
    // the window lives (a scrubber bound to it never outlives it).
    Observable<mivo::perf::Selection> systemVisibleRange;
    Observable<mivo::perf::Selection>& outputVisibleRange(const QUuid& id)
    {
        auto& range = outputVisibleRanges_[id];
        if (!range)
            range = std::make_unique<Observable<mivo::perf::Selection>>();
        return *range;
    }
    // Every chart group over its whole timeline again.
    void resetVisibleRanges()
    {
        systemVisibleRange = mivo::perf::Selection{};
        for (auto& [id, range] : outputVisibleRanges_)
            range->set(mivo::perf::Selection{});
    }

    // Told after every change made through `changed()` (the page shown tells its own).
    Observable<std::uint64_t> revision{0, NotifyPolicy::OnEveryAssignment};
    void changed() { revision.set(revision.get() + 1); }

private:
    std::map<QUuid, std::unique_ptr<Observable<mivo::perf::Selection>>> outputVisibleRanges_;
};

} // namespace mivo::ui::perf
