// The line chart's series, axes and labels, and the scrubber driven with
// real mouse events.

#include "PerfViewsTestSupport.h"

#include "perf/OutputMetric.h"
#include "ui/perf/ChartGroup.h"
#include "ui/perf/PerformanceLineChart.h"
#include "ui/perf/TimelineScrubber.h"

#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QScreen>
#include <QTest>

namespace mivo::test {
namespace {

using namespace mivo::perf;
using namespace mivo::ui::perf;
using Sel = PerformanceTimelineSelection;

// Feeds the line chart made-up points and checks its series, value range, axis labels and painted
// pixels, then drags the timeline scrubber with mouse events and reads the selection it writes.
// Every moment is counted in seconds from this fixed start through at(), so expected values can be
// worked out by hand. The scrubber and its tests share one observable selection: a test sets it to
// place the bar, and a drag changes it.
constexpr PerfTime T0 = 1767268800000;
// Rounds to whole milliseconds, so fractions of a second survive: at(40.5) is T0 + 40500.
PerfTime at(double s) { return T0 + PerfTime(std::llround(s * 1000)); }

// Values run 0 to 19 and start over, so from 20 points on the peak is 19 whatever the length; the
// range checks below rely on that.
std::vector<PerformanceChartPoint> ramp(int n, double step = 1.0)
{
    std::vector<PerformanceChartPoint> p;
    for (int i = 0; i < n; ++i)
        p.push_back({at(i * step), double(i % 20)});
    return p;
}

TEST(PerformanceLineChartTest, OneSeriesIsLineAndAreaEdgeOnAFourMarkDateAxis)
{
    PerformanceLineChart chart({"Engine latency", OutputMetrics::color(OutputMetric::engineLatency), false, nullptr, "ms", 150,
                                std::nullopt, true});
    chart.resize(400, 200);
    chart.setData(ramp(30), {at(0), at(29)});
    QChart* c = chart.chartView()->chart();
    EXPECT_EQ(c->animationOptions(), QChart::NoAnimation);
    const auto series = c->series();
    ASSERT_EQ(series.size(), 2);
    auto* area = qobject_cast<QAreaSeries*>(series[0]);
    auto* line = qobject_cast<QLineSeries*>(series[1]);
    ASSERT_TRUE(area && line);
    EXPECT_EQ(area->upperSeries(), line) << "the area's edge follows the line";
    EXPECT_EQ(line->count(), 30);
    EXPECT_EQ(line->pen().widthF(), 2.0);
    const auto xAxes = c->axes(Qt::Horizontal);
    ASSERT_EQ(xAxes.size(), 1);
    EXPECT_EQ(static_cast<QDateTimeAxis*>(xAxes[0])->tickCount(), 4);
    EXPECT_EQ(static_cast<QDateTimeAxis*>(xAxes[0])->min().toMSecsSinceEpoch(), at(0));
    // 0 … 1.15 × 19 with round marks, each "N ms".
    EXPECT_NEAR(chart.yDomain().upper, 21.85, 1e-9);
    // The marks are 5 apart; the next one, 25, would lie above the upper end of 21.85 and is left
    // out.
    EXPECT_EQ(chart.yAxisLabels(), QStringList({"0 ms", "5 ms", "10 ms", "15 ms", "20 ms"}));
    EXPECT_NE(chart.findChild<QLabel*>("chartTitle"), nullptr);
}

TEST(PerformanceLineChartTest, StepAxesPercentScalesAndThinning)
{
    // With fixed steps the axis counts step positions and not values: eight rates sit at 0 to 7,
    // evenly spaced, although 23.98 and 24 nearly coincide. This holds even with no points at all.
    PerformanceLineChart rate({"Outgoing frame rate", 0x66D4CF, false, OutputMetrics::yAxisSteps(OutputMetric::outgoingFrameRate),
                               "fps", 150, std::nullopt, true});
    rate.setData({}, {at(0), at(10)});
    EXPECT_EQ(rate.yDomain(), (PerformanceChartScale::Domain{0, 7}));
    EXPECT_EQ(rate.yAxisLabels(), QStringList({"23.98 fps", "24 fps", "25 fps", "29.97 fps", "30 fps", "50 fps",
                                               "59.94 fps", "60 fps"}));

    PerformanceLineChart cpu({"CPU", 0x0A84FF, true, nullptr, {}, 98, 118, false});
    EXPECT_EQ(cpu.height(), 118);
    EXPECT_EQ(cpu.findChild<QLabel*>("chartTitle"), nullptr);
    // Without a selection the chart gets the full range. The 1200 points are thinned to 601, which
    // is what every second point (600) plus the last one comes to.
    refreshChartGroup(nullptr, {at(0), at(1199)}, std::nullopt, {{&cpu, [] { return ramp(1200); }}});
    EXPECT_EQ(cpu.pointCount(), 601);
    // The percent scale stays at 0 to 100 although the data peaks at 19.
    EXPECT_EQ(cpu.yDomain(), (PerformanceChartScale::Domain{0, 100}));
    // The last 100 seconds run from 1099 to 1199 with both ends included: 101 points, few enough
    // to be drawn unthinned.
    refreshChartGroup(nullptr, {at(0), at(1199)}, Sel::live(100), {{&cpu, [] { return ramp(1200); }}});
    EXPECT_EQ(cpu.pointCount(), 101);
}

// Uses the fixture, unlike the plain tests above, because the chart is really shown here and has
// to be painted in the program's look.
class ChartLabelsTest : public PerfViewsFixture {};

// An auto-scaled axis relabels itself as its data grows and shrinks: the
// label column on screen is what a fresh drawing of the chart shows (no old
// label left under a new one), every label is whole inside the chart, and
// no two labels meet.
TEST_F(ChartLabelsTest, ARescaledAxisShowsItsNewLabelsAloneAndWhole)
{
    PerformanceLineChart chart({"Engine latency", OutputMetrics::color(OutputMetric::engineLatency), false, nullptr, "ms", 150,
                                std::nullopt, true});
    chart.resize(420, 220);
    chart.show();
    // A sawtooth that reaches exactly the given top at every tenth point: for 40, point 3 is 13.3
    // and point 9 is 40.
    const auto peak = [](double top) {
        std::vector<PerformanceChartPoint> p;
        for (int i = 0; i < 30; ++i)
            p.push_back({at(i), top * (i % 10) / 9.0});
        return p;
    };
    // The peaks fall and rise in turn on one chart, so each round must replace labels of another
    // scale left by the round before.
    for (double top : {40.0, 0.9, 7.0, 180.0}) {
        chart.setData(peak(top), {at(0), at(29)});
        // Several rounds, since handling one event can queue another, such as a repaint after a
        // new layout.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        SCOPED_TRACE(chart.yAxisLabels().join(QStringLiteral(", ")).toStdString());
        const auto rects = chart.yLabelRects();
        ASSERT_EQ(rects.size(), chart.yAxisLabels().size());
        for (int i = 0; i < rects.size(); ++i) {
            EXPECT_TRUE(QRectF(chart.chartView()->rect()).contains(rects[i])) << "label " << i << " cut";
            for (int j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
        }
        // What the window shows against a fresh drawing of the same chart, over the labels' column.
        const QImage shown = chart.screen()->grabWindow(chart.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // grab() renders the chart anew, while the screen image holds whatever was really painted
        // over time. Both are brought to one pixel format so that equal colours compare equal.
        const QImage fresh = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint origin = chart.chartView()->mapTo(&chart, QPoint(0, 0));
        // Ends 2 pixels short of the plot area, so that only the label column is compared and not
        // the plot.
        const int column = int(chart.chartView()->chart()->plotArea().left()) - 2;
        int differing = 0;
        for (int y = 0; y < chart.chartView()->height(); ++y)
            for (int x = 0; x < column; ++x)
                differing += shown.pixel(origin + QPoint(x, y)) != fresh.pixel(origin + QPoint(x, y));
        EXPECT_EQ(differing, 0) << "pixels of old labels beside the axis at top " << top;
    }
}

class ScrubberTest : public PerfViewsFixture {
protected:
    void SetUp() override
    {
        PerfViewsFixture::SetUp();
        scrubber = std::make_unique<TimelineScrubber>(selection);
        // With the 100-second range set below, the 1000-point track gives 10 points per second,
        // the factor x() relies on.
        scrubber->resize(62 + 8 + 1000 + 8 + 62, 28); // a 1000-point track
        scrubber->setFullRange({at(0), at(100)});
        scrubber->show();
    }
    // x of a moment on the track, in widget coordinates.
    int x(double seconds) const { return int(std::lround(scrubber->trackRect().left() + seconds * 10)); }
    // Keeps the height of the press throughout and releases at the last position, so the list must
    // not be empty when release is true. With release false the button stays down.
    void drag(QPoint from, std::initializer_list<int> tos, bool release = true)
    {
        QTest::mousePress(scrubber.get(), Qt::LeftButton, {}, from);
        for (int to : tos)
            QTest::mouseMove(scrubber.get(), QPoint(to, from.y()));
        if (release)
            QTest::mouseRelease(scrubber.get(), Qt::LeftButton, {}, QPoint(*(tos.end() - 1), from.y()));
    }

    // Declared before the scrubber, which writes to it: members are destroyed in reverse order, so
    // the selection outlives its user.
    Observable<Selection> selection;
    std::unique_ptr<TimelineScrubber> scrubber;
};

TEST_F(ScrubberTest, TheBarMovesAndLatchesToStartAndLiveWithinOneDrag)
{
    selection = Sel::fixed({at(40), at(50)});
    EXPECT_EQ(scrubber->startLabel(), PerformanceTimeline::clockText(at(40)));
    const QPoint bar(x(45), 14);
    EXPECT_EQ(scrubber->partAt(bar), TimelineScrubber::Part::bar);
    QTest::mousePress(scrubber.get(), Qt::LeftButton, {}, bar);
    EXPECT_EQ(selection.get(), Sel::fixed({at(40), at(50)})) << "the press is the first change, by nothing";
    // The bar is held at 45, so this moves it back by 45 s. The window would be -5 to 5; it stops
    // at the start with its length of 10 s.
    QTest::mouseMove(scrubber.get(), QPoint(x(0), 14));
    EXPECT_EQ(selection.get(), Sel::start(10));
    QTest::mouseMove(scrubber.get(), QPoint(x(100), 14));
    EXPECT_EQ(selection.get(), Sel::live(10));
    // The move is measured from the press and not from the latched place: 15 s past 45 turns 40–50
    // into 55–65, and the latch lets go.
    QTest::mouseMove(scrubber.get(), QPoint(x(60), 14));
    EXPECT_EQ(selection.get(), Sel::fixed({at(55), at(65)}));
    QTest::mouseRelease(scrubber.get(), Qt::LeftButton, {}, QPoint(x(60), 14));
    EXPECT_EQ(scrubber->endLabel(), PerformanceTimeline::clockText(at(65)));

    // Nothing selected: the bar covers everything and cannot move.
    selection = Selection{};
    drag(QPoint(x(50), 14), {x(30)});
    EXPECT_FALSE(selection.get());
}

TEST_F(ScrubberTest, HandlesResizeAndLatch)
{
    selection = Sel::fixed({at(40), at(50)});
    drag(QPoint(x(40), 14), {x(60)}); // the left handle past the right end
    EXPECT_EQ(selection.get(), Sel::fixed({at(45), at(50)})) << "stops 5 s short";

    selection = Sel::fixed({at(40), at(50)});
    // The second position lies left of the track. The handle stops at 0 while the right end stays
    // at 50, which leaves the first 50 s.
    drag(QPoint(x(40), 14), {x(20), x(-10)});
    EXPECT_EQ(selection.get(), Sel::start(50));

    selection = Sel::fixed({at(40), at(50)});
    // The left end stays at 40, so reaching the live end at 100 selects the last 60 s.
    drag(QPoint(x(50), 14), {x(100)});
    EXPECT_EQ(selection.get(), Sel::live(60));

    selection = Sel::start(50);
    drag(QPoint(x(50), 14), {x(100)});
    EXPECT_FALSE(selection.get()) << "from the start to the end: everything";

    // A window under 10 points is drawn 10 points wide from its start.
    selection = Sel::fixed({at(40), at(40.5)});
    // Now 1000 points cover 10000 s, so half a second would be 0.05 points wide. x() no longer
    // fits this range and is not used after it.
    scrubber->setFullRange({at(0), at(10000)});
    EXPECT_DOUBLE_EQ(scrubber->barRect().width(), 10);
}

} // namespace
} // namespace mivo::test
