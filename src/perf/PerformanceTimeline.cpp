/*
 * Turns a capture's dates and a scrubber selection into the time window to show, and turns drags
 * back into a selection. fullRange gives the outer bounds, resolvedVisibleRange cuts the selected
 * window out of them, and xOf and secondsFor convert between time and track points. The drag
 * functions give fixed dates while the moved edge stays inside the full range; at a bound they
 * switch to a start or live selection, or to none when the window would cover everything.
 */
#include "perf/PerformanceTimeline.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace mivo::perf::PerformanceTimeline {

namespace {
// Rounds to whole milliseconds; negative seconds go back in time.
PerfTime plus(PerfTime t, double seconds) { return t + PerfTime(std::llround(seconds * 1000.0)); }
} // namespace

DateRange fullRange(PerfTime startDate, PerfTime endDate, const std::vector<PerfTime>& dates)
{
    PerfTime lower = startDate;
    PerfTime upper = endDate;
    if (!dates.empty()) {
        // The dates need not be sorted, and samples outside start and end widen the range.
        const auto [lo, hi] = std::minmax_element(dates.begin(), dates.end());
        lower = std::min(startDate, *lo);
        upper = std::max(endDate, *hi);
    }
    if (double(upper - lower) / 1000.0 >= kMinimumSpan)
        return {lower, upper};
    // A capture that starts and ends at 10000 becomes 10000 to 11000, so the range never has zero
    // length.
    return {lower, plus(lower, kMinimumSpan)};
}

DateRange resolvedVisibleRange(const Selection& selection, const DateRange& full)
{
    if (!selection)
        return full;
    const double span = full.seconds();
    switch (selection->kind) {
    case PerformanceTimelineSelection::Kind::start: {
        const double w = std::max(selection->duration, kMinimumWindow);
        if (span > w)
            return {full.lower, std::min(plus(full.lower, w), full.upper)};
        return full;
    }
    case PerformanceTimelineSelection::Kind::fixed: {
        const double w = std::max(selection->range.seconds(), kMinimumWindow);
        // Past this point the full range is longer than the window, so the window can be slid
        // inside it without being cut.
        if (!(span > w))
            return full;
        PerfTime s = std::max(full.lower, selection->range.lower);
        PerfTime e = plus(s, w);
        // Slides the window back instead of shortening it. With a full range of 0 to 60 s, fixed
        // dates of 50 to 70 s resolve to 40 to 60 s.
        if (e > full.upper) {
            e = full.upper;
            s = plus(e, -w);
        }
        return {s, e};
    }
    case PerformanceTimelineSelection::Kind::live: {
        const double w = std::max(selection->duration, kMinimumWindow);
        // Measured back from the upper end, so the window moves along as the full range grows.
        if (span > w)
            return {std::max(plus(full.upper, -w), full.lower), full.upper};
        return full;
    }
    }
    return full;
}

QString clockText(PerfTime t)
{
    return QDateTime::fromMSecsSinceEpoch(t).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

double xOf(PerfTime t, const DateRange& full, double width)
{
    // Keeps a track of no width from giving an empty clamp range. On 600 points for 60 s, a time
    // 15 s in lies at 150.
    const double w = std::max(width, 1.0);
    const double x = w * (double(t - full.lower) / 1000.0) / std::max(full.seconds(), kMinimumSpan);
    return std::clamp(x, 0.0, w);
}

double secondsFor(double points, const DateRange& full, double width)
{
    return points / std::max(width, 1.0) * std::max(full.seconds(), kMinimumSpan);
}

Selection shiftedRangeOrLiveLatch(const DateRange& r, double delta, const DateRange& full)
{
    const double w = r.seconds();
    if (!(w < full.seconds()))
        return std::nullopt;
    const PerfTime nl = plus(r.lower, delta);
    const PerfTime nu = plus(r.upper, delta);
    // In a full range of 0 to 100 s, a window of 20 to 40 s moved by -30 s becomes start(20), and
    // moved by 70 s becomes live(20).
    if (!(nl > full.lower))
        return PerformanceTimelineSelection::start(w);
    if (nu < full.upper)
        return PerformanceTimelineSelection::fixed({nl, nu});
    return PerformanceTimelineSelection::live(w);
}

Selection resizedLeftRangeOrStartLatch(const DateRange& r, double delta, const DateRange& full)
{
    const double span = full.seconds();
    if (span <= kMinimumWindow)
        return std::nullopt;
    const PerfTime g = plus(r.lower, delta);
    // The right edge stays put, and the left one stops 5 s before it.
    if (g > full.lower)
        return PerformanceTimelineSelection::fixed({std::min(g, plus(r.upper, -kMinimumWindow)), r.upper});
    // The window now reaches from the full range's start to the unmoved right edge, so that
    // distance becomes the duration.
    const double o = double(r.upper - full.lower) / 1000.0;
    if (span <= o)
        return std::nullopt;
    return PerformanceTimelineSelection::start(o);
}

Selection resizedRightRangeOrFullScopeLatch(const DateRange& r, double delta, const DateRange& full)
{
    const double span = full.seconds();
    if (span <= kMinimumWindow)
        return std::nullopt;
    const PerfTime h = plus(r.upper, delta);
    if (h < full.upper)
        return PerformanceTimelineSelection::fixed({r.lower, std::max(h, plus(r.lower, kMinimumWindow))});
    // Mirrors the left handle: the distance from the unmoved left edge to the newest end becomes
    // the live duration, at least 5 s.
    const double u = std::max(double(full.upper - r.lower) / 1000.0, kMinimumWindow);
    if (span <= u)
        return std::nullopt;
    return PerformanceTimelineSelection::live(u);
}

} // namespace mivo::perf::PerformanceTimeline
