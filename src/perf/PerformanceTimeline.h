#pragma once
// The time line of a capture and the visible window of its charts: the full
// range from the capture's start and end and its samples' dates; the window
// chosen with the scrubber (none: everything; anchored at the start; fixed
// dates; or live, following the newest samples); and the three drag rules
// that turn a drag of the scrubber's bar or handles into a new window.
// Pure functions; times in milliseconds since 1970 (UTC), spans in seconds.

#include "perf/PerfTypes.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace mivo::perf {

struct DateRange {
    PerfTime lower = 0;
    PerfTime upper = 0;
    double seconds() const { return double(upper - lower) / 1000.0; }
    bool operator==(const DateRange&) const = default;
};

struct PerformanceTimelineSelection {
    enum class Kind { start, fixed, live };
    Kind kind = Kind::start;
    double duration = 0; // seconds, for start and live
    DateRange range;     // for fixed

    static PerformanceTimelineSelection start(double d) { return {Kind::start, d, {}}; }
    static PerformanceTimelineSelection fixed(DateRange r) { return {Kind::fixed, 0, r}; }
    static PerformanceTimelineSelection live(double d) { return {Kind::live, d, {}}; }
    bool operator==(const PerformanceTimelineSelection&) const = default;
};
using Selection = std::optional<PerformanceTimelineSelection>;

namespace PerformanceTimeline {

inline constexpr double kMinimumWindow = 5.0;
inline constexpr double kMinimumSpan = 1.0;

DateRange fullRange(PerfTime startDate, PerfTime endDate, const std::vector<PerfTime>& dates);
DateRange resolvedVisibleRange(const Selection& selection, const DateRange& full);
// "HH:mm:ss", local time.
QString clockText(PerfTime t);

// The scrubber's geometry: x of a time on a track `width` points wide.
double xOf(PerfTime t, const DateRange& full, double width);
// A horizontal drag of `points` as seconds.
double secondsFor(double points, const DateRange& full, double width);

// The drag rules, from the window at the start of the drag and the total shift.
Selection shiftedRangeOrLiveLatch(const DateRange& startRange, double delta, const DateRange& full);
Selection resizedLeftRangeOrStartLatch(const DateRange& startRange, double delta, const DateRange& full);
Selection resizedRightRangeOrFullScopeLatch(const DateRange& startRange, double delta, const DateRange& full);

} // namespace PerformanceTimeline

} // namespace mivo::perf
