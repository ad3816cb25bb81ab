// The performance window offscreen: one window kept for the process, its
// state over closing and reopening, the toolbar, and each page's charts or
// placeholders before, during and after a capture.

#include "PerfViewsTestSupport.h"

#include "perf/PerformanceCSV.h"
#include "ui/perf/CaptureToolbar.h"
#include "ui/perf/OutputsPage.h"
#include "ui/perf/SystemPage.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/WindowPlacement.h"

#include "support/Rfc4180.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace mivo::test {
namespace {

using namespace mivo::perf;
using ui::perf::PerformanceDetailsWindowController;
using ui::perf::PerformanceDetailsView;

// Opens the one performance window of the process, switches between its Outputs and System pages,
// and checks rows, cards, charts and toolbar as figures arrive. Output figures come from the
// fixture's fake source and system figures from its file tree; tick() moves the virtual clock by a
// second, waits for the reading and lets the views refresh, so results are read after it. Capture
// state lives in a shared controller, which the tests drive directly or through the toolbar. The
// fixture's teardown destroys the window, so each test begins without one.
class PerformanceWindowTest : public PerfViewsFixture {
protected:
    // Also used to reopen: the controller keeps its window, so a view pointer from an earlier call
    // stays valid over closing. The controller owns the view, and the tests must not delete it.
    PerformanceDetailsView* open()
    {
        PerformanceDetailsWindowController::show();
        drainMainThread();
        return PerformanceDetailsWindowController::view();
    }
    void selectOutputs(PerformanceDetailsView* v)
    {
        v->toolbar()->navigation()->segment(0)->click();
        drainMainThread();
    }
};

TEST_F(PerformanceWindowTest, OneWindowKeptWithItsStateOverCloseAndReopen)
{
    PerformanceDetailsWindowController::closeIfOpen();
    EXPECT_EQ(PerformanceDetailsWindowController::window(), nullptr) << "closing before opening creates nothing";

    // The screen lookup is a replaceable function. A fixed 1920 x 1080 area stands in during the
    // first opening, so the expected size does not depend on the machine. The usual lookup is put
    // back before the ASSERT, which could otherwise leave the test with the substitute still
    // installed.
    const auto usual = ui::screenAreaOf();
    ui::screenAreaOf() = [](const QWidget*) { return QRect(0, 0, 1920, 1080); };
    PerformanceDetailsView* v = open();
    ui::screenAreaOf() = usual;
    ASSERT_NE(v, nullptr);
    QWidget* w = PerformanceDetailsWindowController::window();
    EXPECT_EQ(w->windowTitle(), "Performance Details");
    EXPECT_EQ(w->size(), QSize(1340, 910));
    EXPECT_EQ(w->minimumSize(), QSize(1160, 420));
    w->resize(600, 200);
    EXPECT_EQ(w->size(), QSize(1160, 420)) << "no smaller than its minimum";
    PerformanceDetailsWindowController::show();
    EXPECT_EQ(PerformanceDetailsWindowController::window(), w) << "a second opening brings the same window";
    EXPECT_TRUE(v->systemPage()->isVisible()) << "opens on the System page";
    EXPECT_EQ(v->toolbar()->navigation()->segment(0)->text(), "Outputs");
    EXPECT_EQ(v->toolbar()->navigation()->segment(1)->text(), "System");

    // Added while the System page shows; the rows are expected once the Outputs page is selected.
    outputs->add("Cam 1");
    outputs->add("Cam 2");
    selectOutputs(v);
    EXPECT_TRUE(v->outputsPage()->isVisible());
    EXPECT_TRUE(OutputPerformanceMonitor::shared().isRunning()) << "the monitor runs while the Outputs page shows";
    ASSERT_EQ(v->outputsPage()->rows().size(), 2);
    // The id is kept because the unfolded state is stored by output id, not by row position.
    const QUuid first = v->outputsPage()->rows()[0]->id();
    v->outputsPage()->rows()[0]->disclosure()->click();
    drainMainThread();

    // Closing only hides the window, so w and v can still be used below; the page and the unfolded
    // row are kept with it.
    PerformanceDetailsWindowController::closeIfOpen();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(OutputPerformanceMonitor::shared().isRunning());
    open();
    EXPECT_EQ(PerformanceDetailsWindowController::window(), w);
    EXPECT_TRUE(v->outputsPage()->isVisible());
    EXPECT_TRUE(v->state().expandedOutputIDs.contains(first));
    EXPECT_TRUE(OutputPerformanceMonitor::shared().isRunning());

    // A new session shows every chart group over its whole timeline; unfolded rows stay.
    v->state().outputVisibleRange(first) = PerformanceTimelineSelection::live(10);
    // Both ranges are narrowed first, so that finding them empty after the start shows that the
    // new session reset them. No drain is needed: the reset happens within startCapture().
    v->state().systemVisibleRange = PerformanceTimelineSelection::start(10);
    capture().startCapture();
    EXPECT_FALSE(v->state().outputVisibleRange(first).get());
    EXPECT_FALSE(v->state().systemVisibleRange.get());
    EXPECT_TRUE(v->state().expandedOutputIDs.contains(first));
    capture().clearCapture();
}

TEST_F(PerformanceWindowTest, TheBannerIsDismissedAndComesBackWithItsSwitch)
{
    const QString key = QString::fromLatin1(ui::keys::performanceDetailsExperimentalWarning);
    PerformanceDetailsView* v = open();
    EXPECT_TRUE(v->banner()->isVisible());
    EXPECT_EQ(v->banner()->text(), "This feature is experimental");
    v->banner()->closeButton()->click();
    drainMainThread();
    EXPECT_FALSE(v->banner()->isVisible());
    // The fallback is true, so false can only come from the stored value that the close button
    // wrote.
    EXPECT_FALSE(ui::defaultBool(key, true));
    // Nothing is called on the view here: it has to notice the changed setting by itself and show
    // the banner again.
    ui::setDefaultBool(key, true);
    drainMainThread();
    EXPECT_TRUE(v->banner()->isVisible());
}

// The banner takes its own place above the toolbar: the Outputs/System
// switch and the capture buttons stay in reach while it shows.
TEST_F(PerformanceWindowTest, TheBannerLeavesEveryToolbarControlInReach)
{
    PerformanceDetailsView* v = open();
    ASSERT_TRUE(v->banner()->isVisible());
    auto* bar = v->toolbar();
    // The controls have different types, and a braced list in a range-for needs a single one,
    // hence the casts to QWidget.
    for (QWidget* control : {static_cast<QWidget*>(bar->navigation()->segment(0)),
                             static_cast<QWidget*>(bar->navigation()->segment(1)),
                             static_cast<QWidget*>(bar->startStopButton()), static_cast<QWidget*>(bar->clearButton()),
                             static_cast<QWidget*>(bar->exportButton())}) {
        // Control and banner are both mapped into the view's coordinates, since their own
        // positions are relative to different parents.
        const QRect place(control->mapTo(v, QPoint(0, 0)), control->size());
        EXPECT_FALSE(place.intersects(QRect(v->banner()->mapTo(v, QPoint(0, 0)), v->banner()->size())))
            << control->metaObject()->className();
        // childAt() gives the innermost widget at the point, which may be a child of the control,
        // so a descendant counts as a hit too. An overlapping widget, or none at all, fails the
        // check.
        QWidget* hit = v->childAt(place.center());
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit)) << "a click on it reaches it";
    }
    v->toolbar()->navigation()->segment(0)->click();
    drainMainThread();
    EXPECT_TRUE(v->outputsPage()->isVisible());
}

// Closed, the window costs nothing: no page keeps the sampler going or
// redraws; opened again, it shows the capture that went on meanwhile.
TEST_F(PerformanceWindowTest, AClosedWindowLetsTheSamplerRestAndRedrawsNothingUntilOpenedAgain)
{
    outputs->add("Cam 1");
    PerformanceDetailsView* v = open();
    selectOutputs(v);
    v->toolbar()->navigation()->segment(1)->click(); // back to System: both pages were shown
    tick();
    PerformanceDetailsWindowController::closeIfOpen();
    drainMainThread();
    // Both pages have been shown by now, so a hold on the sampler left behind by either would keep
    // this count above zero.
    EXPECT_EQ(monitor().observerCount(), 0) << "nothing of the closed window holds the sampler";
    EXPECT_FALSE(monitor().isSampling());

    capture().startCapture(); // from elsewhere: a controller, the summary
    for (int i = 0; i < 3; ++i)
        tick();
    ui::perf::SystemPerformanceDetailsView* page = v->systemPage();
    // The capture has run for three ticks, yet the page has no chart. A null chart here means the
    // page still stands as it was when the window closed.
    EXPECT_EQ(page->chart(SystemMetric::cpu), nullptr) << "the closed page was not redrawn";
    open();
    ASSERT_NE(page->chart(SystemMetric::cpu), nullptr);
    // One point for each of the three ticks is the least it must show; opening may add a further
    // reading.
    EXPECT_GE(page->chart(SystemMetric::cpu)->pointCount(), 3) << "opened, it shows what was captured meanwhile";
    capture().stopCapture();
}

TEST_F(PerformanceWindowTest, OutputRowsShowThePlaceholderOrTheChartsOfTheCapture)
{
    // The reference points into the source's vector. Adding another output could move the elements
    // and leave it dangling, so it is used before any further add().
    auto& cam = outputs->add("Cam 1");
    cam.drops = {{"superseded by a newer frame", 4}};
    PerformanceDetailsView* v = open();
    selectOutputs(v);
    // value(0) yields a null pointer for an empty list, which the ASSERT then reports, where an
    // index would go out of bounds.
    ui::perf::OutputPerformanceRow* row = v->outputsPage()->rows().value(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->cells()[0]->fullText(), "Cam 1");
    EXPECT_EQ(row->cells()[3]->fullText(), "2.5 ms/cyc");
    EXPECT_EQ(row->toolTip(), "4 dropped: superseded by a newer frame");
    EXPECT_EQ(row->charts().size(), 0) << "no charts for folded rows";

    // Unfolding without a capture gives the placeholder; charts need both an unfolded row and a
    // session.
    row->disclosure()->click();
    drainMainThread();
    ASSERT_NE(row->placeholder(), nullptr);
    EXPECT_EQ(row->placeholder()->height(), 330);
    EXPECT_EQ(row->charts().size(), 0);

    capture().startCapture();
    drainMainThread();
    for (int i = 0; i < 20; ++i)
        tick();
    // The row pointer was taken before the capture began. The row is updated in place and swaps
    // its placeholder for the scrubber and charts, so the pointer stays good through all the
    // ticks.
    EXPECT_EQ(row->placeholder(), nullptr);
    ASSERT_NE(row->scrubber(), nullptr);
    const auto charts = row->charts();
    ASSERT_EQ(charts.size(), 6);
    QStringList titles;
    for (auto* c : charts) {
        titles << c->spec().title;
        EXPECT_GE(c->pointCount(), 20);
    }
    EXPECT_EQ(titles, QStringList({"Incoming Resolution", "Incoming frame rate", "Engine cycle time", "Engine latency",
                                   "Outgoing Resolution", "Outgoing frame rate"}));
    // Indexes follow the title order checked above: 0 is the incoming resolution and 5 the
    // outgoing frame rate. Both axes are labelled with fixed steps, so the second starts at 23.98
    // and not at 0.
    EXPECT_EQ(charts[0]->yAxisLabels(), QStringList({"0", "90", "180", "360", "480", "720", "1080"}));
    EXPECT_EQ(charts[5]->yAxisLabels().first(), "23.98 fps");
    saveScreenshot(*PerformanceDetailsWindowController::window(), QStringLiteral("performance-outputs-offscreen"));

    capture().clearCapture();
    drainMainThread();
    // Clearing does not fold the row, so the placeholder returns without another click.
    EXPECT_NE(row->placeholder(), nullptr);
    EXPECT_EQ(row->charts().size(), 0);
}

TEST_F(PerformanceWindowTest, SystemPageCardsChartsAndReset)
{
    PerformanceDetailsView* v = open();
    ui::perf::SystemPerformanceDetailsView* page = v->systemPage();
    // Before the first reading the statistics show a dash, while the current values already read
    // as zero with their unit.
    for (SystemMetric m : kSystemMetrics) {
        ASSERT_NE(page->placeholder(m), nullptr);
        EXPECT_EQ(page->placeholder(m)->height(), 118);
        EXPECT_EQ(page->card(m)->valueText("Minimum"), "-");
    }
    EXPECT_EQ(page->card(SystemMetric::cpu)->valueText("Current"), "0%");
    EXPECT_EQ(page->card(SystemMetric::diskWrite)->valueText("Current"), "0 Mbps");
    EXPECT_FALSE(page->scrubber()->isVisible());

    // A hold on the sampler, paired with the removeObserver() that ends the test.
    monitor().addObserver(); // the bottom-bar summary, say
    tick();
    // The first tick has set the baseline and counted as 0%. The new counters make the second
    // reading 60%, hence a maximum of 60% and an average of (0 + 60) / 2 = 30%.
    tree.cpu(300, 200, 1000);
    tick();
    EXPECT_EQ(page->card(SystemMetric::ram)->valueText("Current"), "50%"); // 16 of 32 GB
    EXPECT_EQ(page->card(SystemMetric::ram)->valueText("Maximum"), "50%");
    EXPECT_EQ(page->card(SystemMetric::cpu)->valueText("Maximum"), "60%");
    EXPECT_EQ(page->card(SystemMetric::cpu)->valueText("Average"), "30%");
    EXPECT_TRUE(page->card(SystemMetric::cpu)->toolTip().contains("CPU 0: 60%")) << page->card(SystemMetric::cpu)->toolTip().toStdString();
    EXPECT_TRUE(page->card(SystemMetric::diskWrite)->toolTip().startsWith("No source on this machine"));

    // Reset drops the collected statistics but not the latest reading: the averages return to a
    // dash while the RAM card still shows 50%.
    page->resetButton()->click();
    drainMainThread();
    for (SystemMetric m : kSystemMetrics)
        EXPECT_EQ(page->card(m)->valueText("Average"), "-");
    EXPECT_EQ(page->card(SystemMetric::ram)->valueText("Current"), "50%");

    capture().startCapture();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE(page->scrubber()->isVisible());
    for (SystemMetric m : kSystemMetrics) {
        ASSERT_NE(page->chart(m), nullptr);
        // Exactly five: a session begins with its own start, so the two readings before it do not
        // enter the charts.
        EXPECT_EQ(page->chart(m)->pointCount(), 5);
    }
    EXPECT_EQ(page->chart(SystemMetric::cpu)->yDomain(), (PerformanceChartScale::Domain{0, 100}));
    // This metric has no source here, yet its axis keeps a height of 1, so the range never
    // collapses to zero.
    EXPECT_EQ(page->chart(SystemMetric::diskWrite)->yDomain(), (PerformanceChartScale::Domain{0, 1}));
    saveScreenshot(*PerformanceDetailsWindowController::window(), QStringLiteral("performance-system-offscreen"));
    capture().stopCapture();
    monitor().removeObserver();
}

TEST_F(PerformanceWindowTest, ToolbarButtonsStatusAndExport)
{
    PerformanceDetailsView* v = open();
    auto* bar = v->toolbar();
    EXPECT_EQ(bar->statusLabel()->text(), "Performance log capture is stopped");
    EXPECT_EQ(bar->startStopButton()->text(), "Start");
    EXPECT_FALSE(bar->clearButton()->isEnabled());
    EXPECT_FALSE(bar->exportButton()->isEnabled());

    // The button, the status text and the enabled states change within the click itself, so no
    // drain is needed before reading them.
    bar->startStopButton()->click();
    EXPECT_EQ(bar->startStopButton()->text(), "Stop");
    EXPECT_TRUE(bar->statusLabel()->text().startsWith("Capturing since "));
    EXPECT_TRUE(bar->clearButton()->isEnabled());
    EXPECT_TRUE(bar->exportButton()->isEnabled());
    tick();
    tick();

    QTemporaryDir dir;
    QString asked;
    // Takes the place of the save dialog. It notes the suggested name and returns a null string,
    // which stands for a cancelled dialog.
    ui::perf::PerformanceCaptureToolbar::setSaveLocationChooser([&](QWidget*, const QString& name) {
        asked = name;
        return QString();
    });
    bar->exportButton()->click();
    EXPECT_EQ(asked, "mivoiso-performance-data.csv");
    EXPECT_FALSE(bar->exporting()) << "a cancelled panel writes nothing";

    const QString path = dir.filePath("out.csv");
    ui::perf::PerformanceCaptureToolbar::setSaveLocationChooser([&](QWidget*, const QString&) { return path; });
    bar->exportButton()->click(); // while capturing
    // The export goes on after the click returns, so the file may be read only once exporting() is
    // false.
    ASSERT_TRUE(waitUntil([&] { return !bar->exporting(); }));
    EXPECT_TRUE(capture().isCapturing());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto rows = readRfc4180(QString::fromUtf8(f.readAll()));
    // A header and one system line for each of the two ticks; no outputs were added, so there are
    // no lines for them.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "system");

    // Stopping keeps the data and the status sums it up; only clearing brings back the text shown
    // before the first capture.
    bar->startStopButton()->click();
    EXPECT_TRUE(bar->statusLabel()->text().startsWith("Captured "));
    bar->clearButton()->click();
    EXPECT_EQ(bar->statusLabel()->text(), "Performance log capture is stopped");
    // The chooser is shared by all toolbars and refers to local variables of this test, so it is
    // removed before they go out of scope.
    ui::perf::PerformanceCaptureToolbar::setSaveLocationChooser({});
}

} // namespace
} // namespace mivo::test
