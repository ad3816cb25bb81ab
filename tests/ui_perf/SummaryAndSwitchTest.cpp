// The bottom bar's summary and its switch on the General page, offscreen.

#include "PerfViewsTestSupport.h"

#include "ui/outputs/BottomBar.h"
#include "ui/perf/PerfViews.h"
#include "ui/perf/SystemSummary.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/MainShell.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

namespace mivo::test {
namespace {

using namespace mivo::perf;
using namespace mivo::ui::perf;

// Checks that the performance views cost nothing while unseen and that hiding them cannot silently
// end a log capture. A summary view counts as an observer of the sampler while it is shown, so the
// tests read observerCount() around each show, hide and destruction. The setting
// showSystemPerformanceSummary is the shared state: the bottom bar's stack follows it at once, and
// the General page's switch writes it, asking first when a capture runs. The views have to be
// installed before a bar or page is built, since both take their performance widgets from that
// registration.
class SummaryAndSwitchTest : public PerfViewsFixture {
protected:
    ui::InterfaceSettings& settings() { return ui::InterfaceSettings::shared(); }
};

TEST_F(SummaryAndSwitchTest, TheSummaryObservesTheSamplerWhileShownAndReadsZeroWithoutHistory)
{
    auto view = std::make_unique<SystemResourcesView>();
    // Taken from the monitor because the RAM text names the total even before a first sample,
    // while the used part still reads 0.0.
    const QString memory = QString::asprintf("%.1f", monitor().physicalMemoryGB());
    EXPECT_EQ(view->texts(), QStringList({"CPU: 0%", "Disk write: 0Mbps", "GPU: 0%", "Network out: 0Mbps",
                                          "RAM: 0.0/" + memory + " GB", "Network in: 0Mbps"}));
    EXPECT_EQ(view->width(), 300);
    // Building the view and reading its texts must not register it; only showing it does.
    EXPECT_EQ(monitor().observerCount(), 0);
    view->show();
    EXPECT_EQ(monitor().observerCount(), 1);
    tick();
    // A rate needs two readings of a counter. The next tick finds eth0 at zero, and the one after
    // it measures the growth from there.
    tree.interface("eth0", 0, 0);
    tick();
    tree.interface("eth0", 12400000, 0); // 12,400,000 bytes in one second
    tick();
    // 12,400,000 bytes × 8 = 99,200,000 bits in the second, which is 99.2 Mbps and shows as 99.
    EXPECT_EQ(view->texts()[3], "Network out: 99Mbps");
    EXPECT_EQ(view->texts()[4], "RAM: 16.0/32.0 GB");
    EXPECT_TRUE(view->toolTip().contains("GPU: No source on this machine")) << view->toolTip().toStdString();
    view->hide();
    EXPECT_EQ(monitor().observerCount(), 0);
    // Shown again so that the view is destroyed while registered; the destructor path is tested
    // apart from hide().
    view->show();
    view.reset();
    EXPECT_EQ(monitor().observerCount(), 0) << "a view that goes away while shown unregisters";
}

TEST_F(SummaryAndSwitchTest, TheStackFollowsTheSettingInTheBottomBar)
{
    installPerformanceViews();
    ui::ShellScreens::registerBottomBar([](QWidget* parent) -> QWidget* { return new ui::BottomBar(parent); });
    QWidget root;
    QWidget* bar = ui::ShellScreens::makeBottomBar(&root);
    auto* stack = bar->findChild<PerformanceSummaryStack*>();
    ASSERT_NE(stack, nullptr);
    ASSERT_NE(stack->findChild<QPushButton*>("PerformanceDetailsButton"), nullptr);
    EXPECT_EQ(stack->findChild<QPushButton*>("PerformanceDetailsButton")->text(), "Open Performance Details");
    root.show();
    EXPECT_TRUE(stack->isVisible());
    EXPECT_EQ(monitor().observerCount(), 1);
    // Assigning the setting notifies the stack directly, so visibility and observer count are
    // checked without draining the main thread.
    settings().showSystemPerformanceSummary = false;
    EXPECT_FALSE(stack->isVisible());
    EXPECT_EQ(monitor().observerCount(), 0);
    settings().showSystemPerformanceSummary = true;
    EXPECT_EQ(monitor().observerCount(), 1);
    stack->findChild<QPushButton*>("PerformanceDetailsButton")->click();
    ASSERT_NE(PerformanceDetailsWindowController::window(), nullptr);
    EXPECT_TRUE(PerformanceDetailsWindowController::window()->isVisible());
}

TEST_F(SummaryAndSwitchTest, SwitchingOffWhileCapturingAsksFirst)
{
    installPerformanceViews();
    ui::GeneralSettings page;
    auto* row = page.findChild<ShowSystemPerformanceSummary*>();
    ASSERT_NE(row, nullptr) << "the real switch replaces the shell's own";
    page.show();
    PerformanceDetailsWindowController::show();

    // No capture: off at once, and the window closes.
    row->toggle()->click();
    EXPECT_FALSE(settings().showSystemPerformanceSummary.get());
    EXPECT_FALSE(PerformanceDetailsWindowController::window()->isVisible());
    row->toggle()->click(); // on: never asks
    EXPECT_TRUE(settings().showSystemPerformanceSummary.get());
    EXPECT_EQ(row->captureAlert(), nullptr);

    PerformanceDetailsWindowController::show();
    // From here the same click that worked at once above must open the alert instead.
    capture().startCapture();
    row->toggle()->click();
    QMessageBox* alert = row->captureAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Performance Logs Being Captured");
    EXPECT_EQ(alert->text(), "Are you sure you want to hide the system performance summary? Hiding the system performance "
                             "summary will stop system logs from being captured.");
    // Until the alert is answered nothing has changed: the toggle is back to checked and the
    // setting still on.
    EXPECT_TRUE(row->toggle()->isChecked());
    EXPECT_TRUE(settings().showSystemPerformanceSummary.get());
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == "Cancel")
            b->click();
    // Runs what the answer left queued, so the checks below see its final effect.
    drainMainThread();
    EXPECT_TRUE(capture().isCapturing());
    EXPECT_TRUE(settings().showSystemPerformanceSummary.get());

    row->toggle()->click();
    // Fetched again, because the earlier pointer belongs to the alert already answered.
    alert = row->captureAlert();
    ASSERT_NE(alert, nullptr);
    QStringList buttons;
    for (QAbstractButton* b : alert->buttons())
        buttons << b->text();
    EXPECT_TRUE(buttons.contains("Hide and Stop Capture"));
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == "Hide and Stop Capture")
            b->click();
    drainMainThread();
    // One answer has four effects to keep together: the capture ends with its end date set, the
    // details window closes, the setting goes off and the toggle follows.
    EXPECT_FALSE(capture().isCapturing());
    EXPECT_TRUE(capture().sessionEndDate().has_value());
    EXPECT_FALSE(PerformanceDetailsWindowController::window()->isVisible());
    EXPECT_FALSE(settings().showSystemPerformanceSummary.get());
    EXPECT_FALSE(row->toggle()->isChecked());
}

} // namespace
} // namespace mivo::test
