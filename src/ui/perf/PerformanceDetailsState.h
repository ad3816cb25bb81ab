#pragma once
// What the performance window's two pages share and keep while the window
// is closed or the page changes: the page shown, the unfolded outputs and
// each chart group's visible window. Not saved.

#include "perf/OutputMetric.h"
#include "perf/PerformanceTimeline.h"

#include "core/Observable.h"

#include <QHash>
#include <QSet>
#include <QUuid>

namespace mivo::ui::perf {

struct PerformanceDetailsState {
    Observable<mivo::perf::PerformanceDetailsSection> selectedSection{mivo::perf::PerformanceDetailsSection::system};
    QSet<QUuid> expandedOutputIDs;
    QHash<QUuid, mivo::perf::PerformanceTimelineSelection> outputVisibleRanges;
    mivo::perf::Selection systemVisibleRange;

    // Told after every change made through `changed()` (the page shown tells its own).
    Observable<std::uint64_t> revision{0, NotifyPolicy::OnEveryAssignment};
    void changed() { revision.set(revision.get() + 1); }
};

} // namespace mivo::ui::perf
