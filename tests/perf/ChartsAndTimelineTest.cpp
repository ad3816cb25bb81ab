// The timeline's ranges and drag rules, the charts' thinning, scales and
// labels, and the output charts' step axes. Pure functions: tables of cases.

#include "perf/ChartSampling.h"
#include "perf/OutputMetric.h"
#include "perf/PerformanceTimeline.h"

#include <gtest/gtest.h>

using namespace mivo::perf;
namespace TL = mivo::perf::PerformanceTimeline;
using Sel = PerformanceTimelineSelection;

namespace {

// Every moment here is a number of seconds from T0: at() turns it into whole milliseconds and
// range() pairs two of them. The timeline tests then follow a selection from the full range,
// through resolving and dragging, to positions on the track. The chart tests follow points through
// thinning, axis domains and labels, and the last test maps output figures onto stepped axes.
// Nothing is shared between tests but these helpers, so they can run in any order.
constexpr PerfTime T0 = 1767268800000; // 2026-01-01 12:00:00 UTC
// Rounding matters: 2.001 s times 1000 may not be exact in a double, and a plain cast could lose a
// millisecond. Negative seconds give moments before T0.
PerfTime at(double s) { return T0 + PerfTime(std::llround(s * 1000)); }
DateRange range(double a, double b) { return {at(a), at(b)}; }

TEST(PerformanceTimelineTest, FullRange)
{
    EXPECT_EQ(TL::fullRange(at(10), at(20), {}), range(10, 20));
    EXPECT_EQ(TL::fullRange(at(10), at(20), {at(5), at(12), at(25)}), range(5, 25)); // samples widen it
    EXPECT_EQ(TL::fullRange(at(10), at(10), {}), range(10, 11));                       // at least 1 s
    // An end before the start is treated like an empty range: the second is counted from the
    // start, giving 10 to 11 and not 8 to 9 or 9 to 10.
    EXPECT_EQ(TL::fullRange(at(10), at(9), {}), range(10, 11));
}

TEST(PerformanceTimelineTest, ResolvingSelections)
{
    const DateRange full = range(0, 40);
    struct Case {
        const char* what;
        Selection sel;
        DateRange full;
        DateRange expected;
    };
    // A window is never shorter than 5 s unless the full range is, and a fixed one that sticks out
    // is moved, not cropped: -5 to 5 keeps its 10 s and becomes 0 to 10, while 50 to 60 becomes 30
    // to 40. One that is too short grows at its end, so 10 to 11 becomes 10 to 15.
    const Case cases[] = {
        {"none", std::nullopt, full, full},
        {"start 3 → 5 s", Sel::start(3), full, range(0, 5)},
        {"live 3 → last 5 s", Sel::live(3), full, range(35, 40)},
        {"start 10", Sel::start(10), full, range(0, 10)},
        {"live 60 on 40 s", Sel::live(60), full, full},
        {"live 40 on 40 s (not strictly shorter)", Sel::live(40), full, full},
        {"any on 5 s", Sel::start(2), range(0, 5), range(0, 5)},
        {"fixed inside", Sel::fixed(range(10, 20)), full, range(10, 20)},
        {"fixed partly before", Sel::fixed(range(-5, 5)), full, range(0, 10)},
        {"fixed after", Sel::fixed(range(50, 60)), full, range(30, 40)},
        {"fixed longer than span", Sel::fixed(range(-10, 60)), full, full},
        {"fixed shorter than 5 s", Sel::fixed(range(10, 11)), full, range(10, 15)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TL::resolvedVisibleRange(k.sel, k.full), k.expected) << k.what;
}

TEST(PerformanceTimelineTest, DragRulesAndTheirLatches)
{
    const DateRange full = range(0, 100);
    struct Case {
        const char* what;
        // The three rules share one signature, so each row can name the rule it tries.
        Selection (*rule)(const DateRange&, double, const DateRange&);
        // The range the delta is applied to; the rule gets no other state, so the result depends
        // on these arguments alone.
        DateRange start;
        double delta;
        DateRange full;
        Selection expected;
    };
    // Touching an edge turns a fixed range into a latch that keeps its length: 40 to 50 moved by
    // 50 ends at 100 and becomes live(10). Resizing holds the other edge, so a left edge dragged
    // from 40 by 30 stops at 45, 5 s before 50. A range that covers everything becomes no
    // selection. In the last row the right edge reaches 100 with only 2 s selected, and the 5 s
    // minimum makes it live(5).
    const Case cases[] = {
        {"bar inside", TL::shiftedRangeOrLiveLatch, range(40, 50), 5, full, Sel::fixed(range(45, 55))},
        {"bar past the start", TL::shiftedRangeOrLiveLatch, range(40, 50), -45, full, Sel::start(10)},
        {"bar onto the start", TL::shiftedRangeOrLiveLatch, range(40, 50), -40, full, Sel::start(10)},
        {"bar to the end", TL::shiftedRangeOrLiveLatch, range(40, 50), 50, full, Sel::live(10)},
        {"bar back inside", TL::shiftedRangeOrLiveLatch, range(40, 50), 20, full, Sel::fixed(range(60, 70))},
        {"bar over everything", TL::shiftedRangeOrLiveLatch, full, 10, full, std::nullopt},
        {"left inside", TL::resizedLeftRangeOrStartLatch, range(40, 50), 2, full, Sel::fixed(range(42, 50))},
        {"left stops 5 s short", TL::resizedLeftRangeOrStartLatch, range(40, 50), 30, full, Sel::fixed(range(45, 50))},
        {"left to the start", TL::resizedLeftRangeOrStartLatch, range(40, 50), -60, full, Sel::start(50)},
        {"left to the start, ending at the end", TL::resizedLeftRangeOrStartLatch, range(40, 100), -60, full, std::nullopt},
        {"left on a 5 s span", TL::resizedLeftRangeOrStartLatch, range(0, 5), 1, range(0, 5), std::nullopt},
        {"right inside", TL::resizedRightRangeOrFullScopeLatch, range(40, 50), 5, full, Sel::fixed(range(40, 55))},
        {"right stops 5 s past the start", TL::resizedRightRangeOrFullScopeLatch, range(40, 50), -30, full,
         Sel::fixed(range(40, 45))},
        {"right to the end", TL::resizedRightRangeOrFullScopeLatch, range(40, 50), 60, full, Sel::live(60)},
        {"right to the end, from the start", TL::resizedRightRangeOrFullScopeLatch, range(0, 50), 60, full, std::nullopt},
        {"right to the end, 2 s before it", TL::resizedRightRangeOrFullScopeLatch, range(98, 99), 5, full, Sel::live(5)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.rule(k.start, k.delta, k.full), k.expected) << k.what;
}

TEST(PerformanceTimelineTest, TrackGeometry)
{
    const DateRange full = range(0, 100);
    EXPECT_DOUBLE_EQ(TL::xOf(at(50), full, 200), 100);
    // Moments outside the full range are held at the ends of the track, so a mark can't be placed
    // beyond it.
    EXPECT_DOUBLE_EQ(TL::xOf(at(-5), full, 200), 0);
    EXPECT_DOUBLE_EQ(TL::xOf(at(500), full, 200), 200);
    EXPECT_DOUBLE_EQ(TL::secondsFor(20, full, 200), 10);
    // Widths under 1 count as 1; dividing by 0.5 would give 200 s, twice the span.
    EXPECT_DOUBLE_EQ(TL::secondsFor(1, full, 0.5), 100); // a 1-point track: one point is the whole span
}

// Each value is the point's index, so a test can tell from the values which points survived.
std::vector<PerformanceChartPoint> pointsEvery(double seconds, int n)
{
    std::vector<PerformanceChartPoint> p;
    for (int i = 0; i < n; ++i)
        p.push_back({at(i * seconds), double(i)});
    return p;
}

TEST(ChartSamplerTest, Thinning)
{
    using PerformanceChartSampler::downsampleForRendering;
    // Starts before the first point and ends long after the last, so the window removes nothing
    // and only the thinning shows.
    const DateRange wide = range(-1, 100000);
    struct Case {
        const char* what;
        std::vector<PerformanceChartPoint> points;
        std::size_t size;
        double lastValue;
    };
    // Two points pass untouched, but from three on, points closer than a second are thinned: at
    // 0.4 s apart, indices 0, 3 and 6 stay. Over 600 points a stride applies and the last point is
    // kept as well: 1200 gives 0, 2, ... 1198, which is 600 points, plus 1199. With 601 the stride
    // already lands on 600, so it isn't added twice.
    const Case cases[] = {
        {"two 0.2 s apart", pointsEvery(0.2, 2), 2, 1},
        {"three 0.2 s apart", pointsEvery(0.2, 3), 1, 0},
        {"0.4 s apart keep every third", pointsEvery(0.4, 7), 3, 6},
        {"600 unchanged", pointsEvery(1, 600), 600, 599},
        {"1200 → 601", pointsEvery(1, 1200), 601, 1199},
        {"601 → 301", pointsEvery(1, 601), 301, 600},
    };
    for (const Case& k : cases) {
        const auto out = downsampleForRendering(k.points, wide);
        // Must stop the test on a mismatch, as back() on an empty result is undefined.
        ASSERT_EQ(out.size(), k.size) << k.what;
        EXPECT_EQ(out.back().value, k.lastValue) << k.what;
    }
    const auto thinned = downsampleForRendering(pointsEvery(1, 1200), wide);
    EXPECT_EQ(thinned[1].value, 2);
    EXPECT_EQ(thinned[599].value, 1198);
    // Ends of the window are inside; a moment outside is not.
    const auto edge = downsampleForRendering(pointsEvery(1, 10), {at(2), at(5)});
    ASSERT_EQ(edge.size(), 4u);
    EXPECT_EQ(edge.front().value, 2);
    EXPECT_EQ(edge.back().value, 5);
    // The window lies between the samples at 2 and 3 s, so nothing is left, and no neighbour is
    // borrowed to fill it.
    EXPECT_TRUE(downsampleForRendering(pointsEvery(1, 10), {at(2.001), at(2.999)}).empty());
}

TEST(ChartScaleTest, DomainsAndLabels)
{
    using namespace PerformanceChartScale;
    const ChartSteps steps{{0, 0, "zero"}, {1, 1, "one"}, {2, 2, "two"}};
    EXPECT_EQ(yDomain({}, false, nullptr), (Domain{0, 1}));
    EXPECT_EQ(yDomain({{0, 0.5}}, false, nullptr), (Domain{0, 1}));
    // The highest value gets 15 % of headroom: 80 * 1.15 = 92. The comparison is loose because the
    // product may not be exact.
    EXPECT_NEAR(yDomain({{0, 80}, {1, 10}}, false, nullptr).upper, 92, 1e-9);
    // With the flag set the domain is fixed at 0 to 100, even for a value of 300.
    EXPECT_EQ(yDomain({{0, 0.1}, {1, 300}}, true, nullptr), (Domain{0, 100}));
    // Steps win over the flag: the domain ends at the last step's position.
    EXPECT_EQ(yDomain({{0, 0.1}}, true, &steps), (Domain{0, 2}));

    // A mark needs to be near a step, not exactly on it: 0.0004 away still gets the label, 0.002
    // away gets none.
    EXPECT_EQ(yAxisLabel(1.0004, &steps, {}), QString("one"));
    EXPECT_FALSE(yAxisLabel(1.002, &steps, {}));
    EXPECT_EQ(yAxisLabel(2, &steps, "fps"), QString("two fps"));
    struct Case {
        double v;
        const char* label;
    };
    // A mark is labelled with the digits it has: 0.25 is not "0.3".
    for (const Case& k : {Case{2.5, "2.5 ms"}, Case{3, "3 ms"}, Case{10, "10 ms"}, Case{12.4, "12 ms"}, Case{-2.5, "-2.5 ms"},
                          Case{0.25, "0.25 ms"}, Case{0.75, "0.75 ms"}, Case{0.5, "0.5 ms"}, Case{1.25, "1.25 ms"},
                          Case{0.05, "0.05 ms"}, Case{0.025, "0.025 ms"}})
        EXPECT_EQ(yAxisLabel(k.v, nullptr, "ms"), QString::fromUtf8(k.label)) << k.v;
    // Without a suffix there is no trailing space either.
    EXPECT_EQ(yAxisLabel(7.3, nullptr, {}), QString("7.3"));
}

TEST(OutputMetricTest, StepAxesAndChartValues)
{
    using namespace OutputMetrics;
    const ChartSteps incoming = resolutionSteps(false);
    const ChartSteps outgoing = resolutionSteps(true);
    ASSERT_EQ(incoming.size(), 7u);
    ASSERT_EQ(outgoing.size(), 6u);
    EXPECT_EQ(incoming.back().label, "1080");
    EXPECT_EQ(outgoing.back().label, "2160");
    EXPECT_EQ(frameRateSteps()[3].label, "29.97");
    EXPECT_EQ(incomingFrameRateAxisSteps().back().position, 90);

    struct Case {
        const char* what;
        double x;
        // A pointer, so the step tables must outlive the cases. Taking the address of
        // frameRateSteps() works only because it returns a reference.
        const ChartSteps* steps;
        bool clipped;
        std::optional<double> expected;
    };
    const ChartSteps none;
    // Results are positions on the axis, not pixels or frame rates: 720 is at 5 on the incoming
    // axis. NaN doesn't fail in either function, but they differ: the clipped one gives the last
    // step, the other the first. An empty table gives no position at all.
    const Case cases[] = {
        {"720 in", 720, &incoming, true, 5},
        {"2160 in clipped to 1080", 2160, &incoming, true, 6},
        {"135 in: tie goes lower", 135, &incoming, true, 1},
        {"-5 in", -5, &incoming, true, 0},
        {"NaN in: last", NAN, &incoming, true, 6},
        {"2160 out", 2160, &outgoing, false, 5},
        {"1000 out", 1000, &outgoing, false, 4},
        {"600 out: tie goes lower", 600, &outgoing, false, 2},
        {"NaN out: first", NAN, &outgoing, false, 0},
        {"29.97 fps", 29.97, &frameRateSteps(), false, 3},
        {"59.94 fps", 59.94, &frameRateSteps(), false, 6},
        {"15 fps", 15, &frameRateSteps(), false, 0},
        {"no steps", 3, &none, false, std::nullopt},
        {"no steps, clipped", 3, &none, true, std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.clipped ? clippedStepPosition(k.x, *k.steps) : closestStepPosition(k.x, *k.steps), k.expected) << k.what;

    OutputPerformanceSample s;
    EXPECT_EQ(chartValue(OutputMetric::incomingResolution, s), 0); // no incoming picture
    EXPECT_EQ(chartValue(OutputMetric::incomingFrameRate, s), 0);
    // This axis is positioned by value, so 120 is held at its top step, 90, and a negative rate at
    // 0.
    s.incomingFrameRate = 120;
    EXPECT_EQ(chartValue(OutputMetric::incomingFrameRate, s), 90);
    s.incomingFrameRate = -1;
    EXPECT_EQ(chartValue(OutputMetric::incomingFrameRate, s), 0);
    s.engineLatency = 12;
    EXPECT_EQ(chartValue(OutputMetric::engineLatency, s), 12);
    EXPECT_EQ(title(OutputMetric::incomingResolution), "Incoming Resolution");
    EXPECT_EQ(yAxisValueSuffix(OutputMetric::engineCycleTime), "ms");
    EXPECT_EQ(sectionFromRawValue("outputs"), PerformanceDetailsSection::outputs);
    // Raw values are matched with their case, so the displayed title is not accepted as one.
    EXPECT_FALSE(sectionFromRawValue("Outputs"));
    EXPECT_EQ(sectionTitle(kPerformanceDetailsSections[0]), "Outputs");
}

} // namespace
