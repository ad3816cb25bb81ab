/*
 * Hooks the performance views into the rest of the program: a row in the general settings, the
 * summary in the bottom bar, two stops of the layout tour and a screenshot scene. The factories
 * and callbacks registered here build or open something only when they are called. The tour stops
 * and the scene share one performance window and choose its page through the window's state.
 */
#include "ui/perf/PerfViews.h"

#include "ui/perf/OutputsPage.h"
#include "ui/perf/PerformanceWindow.h"
#include "ui/perf/SystemSummary.h"
#include "ui/outputs/BottomBar.h"
#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/LayoutTour.h"
#include "ui/shell/MainShell.h"

#include "perf/PerformanceCaptureController.h"

#include "core/MainThread.h"

#include <QCoreApplication>
#include <QToolButton>

namespace mivo::ui::perf {

void installPerformanceViews()
{
    GeneralSettingsRows::registerRow(QStringLiteral("ShowSystemPerformanceSummary"),
                                     [](QWidget* parent) -> QWidget* { return new ShowSystemPerformanceSummary(parent); });
    // The summary over its button, in the performance place of the bottom bar.
    BottomBarSlots::registerPerformanceSummary([](QWidget* parent) -> QWidget* { return new PerformanceSummaryStack(parent); });

    // The layout tour looks at both pages.
    for (const auto section : {mivo::perf::PerformanceDetailsSection::system, mivo::perf::PerformanceDetailsSection::outputs})
        registerLayoutTourStop({section == mivo::perf::PerformanceDetailsSection::system ? QStringLiteral("performance-system")
                                                                                         : QStringLiteral("performance-outputs"),
                                [section](QWidget*) -> QWidget* {
                                    // The window is opened first because the next line uses its
                                    // view without a null check. Only the outputs stop, the second
                                    // one registered, has a closing step, so the window can stay
                                    // open between the two stops.
                                    PerformanceDetailsWindowController::show();
                                    PerformanceDetailsState& state = PerformanceDetailsWindowController::view()->state();
                                    state.selectedSection = section;
                                    return PerformanceDetailsWindowController::window();
                                },
                                section == mivo::perf::PerformanceDetailsSection::outputs
                                    ? std::function<void()>([] { PerformanceDetailsWindowController::closeIfOpen(); })
                                    : std::function<void()>()});

    // The window on its Outputs page with a capture running, the first two
    // outputs unfolded when the picture is taken.
    registerScreenshotScene(
        QStringLiteral("performance"),
        {[] {
             PerformanceDetailsWindowController::show();
             PerformanceDetailsState& state = PerformanceDetailsWindowController::view()->state();
             state.selectedSection = mivo::perf::PerformanceDetailsSection::outputs;
             // The capture must have begun before the rows are unfolded, since without one they
             // show a placeholder instead of charts.
             mivo::perf::PerformanceCaptureController::shared().startCapture();
         },
         []() -> QWidget* {
             PerformanceDetailsView* view = PerformanceDetailsWindowController::view();
             if (!view)
                 return nullptr;
             const auto rows = view->outputsPage()->rows();
             // A click toggles, so rows that are already unfolded are skipped; clicking them would
             // fold them.
             for (int i = 0; i < rows.size() && i < 2; ++i)
                 if (!view->state().expandedOutputIDs.contains(rows[i]->id()))
                     rows[i]->disclosure()->click();
             // What the picture should show, for whoever checks it.
             QCoreApplication::processEvents();
             // The clicks only schedule the chart refresh on a zero timer. The event pass above
             // lets it run, so the charts can be counted here: two unfolded rows with six charts
             // each give 12.
             int charts = 0;
             for (auto* row : rows)
                 charts += int(row->charts().size());
             printLine(qUtf8Printable(QStringLiteral("[Performance] screenshot scene: %1 output rows, %2 charts, %3 system samples")
                                          .arg(QString::number(rows.size()), QString::number(charts),
                                               QString::number(mivo::perf::PerformanceCaptureController::shared().systemSamples().size()))));
             return view;
         }});
}

} // namespace mivo::ui::perf
