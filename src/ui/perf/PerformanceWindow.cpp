/*
 * Builds and keeps the single performance window and feeds the running statistics while it is on
 * screen. The controller's static slot owns the view; closing hides it, and only destroy() or the
 * end of the process deletes it. The view owns the shared state and hands it to the toolbar and
 * both pages, so a change of section or revision made anywhere comes back to showSection().
 * Showing the window subscribes to the system sampler and hiding it ends that, so the capture
 * controller gets samples from here only in between.
 */
#include "ui/perf/PerformanceWindow.h"

#include "ui/perf/CaptureToolbar.h"
#include "ui/perf/OutputsPage.h"
#include "ui/perf/PerfWidgets.h"
#include "ui/perf/SystemPage.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"
#include "ui/shell/WindowPlacement.h"

#include "perf/PerformanceCaptureController.h"
#include "perf/SystemResourceMonitor.h"

#include "core/ServiceRegistry.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace mivo::ui::perf {

using namespace mivo::perf;

namespace {

// The sole owner of the window, which has no parent widget to delete it. Being a function's
// static, it is made at first use and does not hang on the order in which files are initialised.
std::unique_ptr<QWidget>& windowSlot()
{
    static std::unique_ptr<QWidget> w;
    return w;
}

// Its value is never read; the constant exists so that the registration runs during static
// initialisation.
[[maybe_unused]] const bool kWindowReset =
    ServiceRegistry::registerStateReset("performance window", [] { PerformanceDetailsWindowController::destroy(); });

} // namespace

// --- PerformanceDetailsView ----------------------------------------------------

PerformanceDetailsView::PerformanceDetailsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PerformanceDetailsView"));
    setMinimumSize(PerformanceDetailsWindowController::kMinimumWidth, PerformanceDetailsWindowController::kMinimumHeight);
    // A window of its own: the program's dark look whatever the caller's palette.
    setPalette(Theme::darkPalette());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The banner has a row of its own above the toolbar: lying over it, it
    // hid the Outputs/System switch until dismissed for good.
    bannerRow_ = new QWidget(this);
    auto* bannerLine = new QHBoxLayout(bannerRow_);
    bannerLine->setContentsMargins(0, 6, 0, 0);
    banner_ = new ExperimentalWarning(true, false,
                                      defaultBoolProperty(QString::fromLatin1(keys::performanceDetailsExperimentalWarning), true),
                                      bannerRow_);
    bannerLine->addWidget(banner_, 0, Qt::AlignHCenter);
    banner_->installEventFilter(this);
    // Asks isHidden() and not isVisible(): before the window is first shown nothing in it is
    // visible, while isHidden() tells only whether the banner itself was hidden.
    bannerRow_->setVisible(!banner_->isHidden());
    column->addWidget(bannerRow_);
    toolbar_ = new PerformanceCaptureToolbar(state_, this);
    column->addWidget(toolbar_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    column->addWidget(divider);
    auto* pageArea = new QWidget(this);
    auto* padded = new QVBoxLayout(pageArea);
    padded->setContentsMargins(16, 16, 16, 16);
    pages_ = new QStackedWidget(pageArea);
    system_ = new SystemPerformanceDetailsView(state_, pages_);
    outputs_ = new OutputsPerformanceDetailsView(state_, pages_);
    pages_->addWidget(system_);
    pages_->addWidget(outputs_);
    padded->addWidget(pages_);
    column->addWidget(pageArea, 1);


    // Every new session shows all charts over their whole timeline again.
    session_ = PerformanceCaptureController::shared().observeSession(whileAlive(this, [this] {
        // The ranges go back first and the revision moves after, so whoever the revision wakes
        // finds them already reset.
        state_.resetVisibleRanges();
        state_.changed();
    }));
    stateChanges_ = state_.revision.observe(whileAlive(this, [this](std::uint64_t, std::uint64_t) { showSection(); }));
    sectionChanges_ = state_.selectedSection.observe(
        whileAlive(this, [this](PerformanceDetailsSection, PerformanceDetailsSection) { showSection(); }));
    showSection();
}

// Changing the stack's page sends hide and show events to the pages. The system page starts and
// stops its own sampling on those, so the switch also decides whether it redraws.
void PerformanceDetailsView::showSection()
{
    QWidget* page = state_.selectedSection.get() == PerformanceDetailsSection::system ? static_cast<QWidget*>(system_)
                                                                               : static_cast<QWidget*>(outputs_);
    if (pages_->currentWidget() != page)
        pages_->setCurrentWidget(page);
}

// Reads the monitor's newest sample instead of taking one as an argument, so the first call at
// show time and the later calls per sample share one path. Before the first sample it does
// nothing.
void PerformanceDetailsView::forward()
{
    if (const auto newest = SystemResourceMonitor::shared().newest())
        PerformanceCaptureController::shared().recordSystemSample(*newest);
}

void PerformanceDetailsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    forward(); // the newest one at once; the date check counts it once
    samples_ = SystemResourceMonitor::shared().observeSamples(whileAlive(this, [this](const ResourceSample&) { forward(); }));
}

void PerformanceDetailsView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Closing the window also ends here, since it only hides; a closed window therefore forwards
    // no samples though the view lives on.
    samples_.reset();
}

// Watches the ToParent events because they tell of the banner's own showing and hiding. Plain Hide
// events also reach it when the whole window closes, and would take the row away with it.
bool PerformanceDetailsView::eventFilter(QObject* watched, QEvent* e)
{
    // The banner's row goes and comes with it.
    if (watched == banner_ && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
        bannerRow_->setVisible(e->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, e);
}

void PerformanceDetailsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), namedColor("window-bg"));
}

// --- PerformanceDetailsWindowController -------------------------------------------

void PerformanceDetailsWindowController::show()
{
    auto& slot = windowSlot();
    if (!slot) {
        auto* view = new PerformanceDetailsView;
        // The slot owns the view from here on, before the rest of the setup runs.
        slot.reset(view);
        view->setWindowTitle(QStringLiteral("Performance Details"));
        view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                             Qt::WindowMaximizeButtonHint);
        // Deletion on close would leave the slot holding a dead pointer, which the next show()
        // would use.
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        // Within the screen: on a 1350 x 700 display it would reach past the
        // bottom and hide Clear and Export Data past the right edge.
        placeOnScreen(view, QSize(kWidth, kHeight), QPoint(150, 150));
    }
    slot->show();
    // show() changes nothing for a window already open behind others, so it is also raised and
    // given the focus.
    slot->raise();
    slot->activateWindow();
}

void PerformanceDetailsWindowController::closeIfOpen()
{
    if (auto& slot = windowSlot())
        slot->close();
}

QWidget* PerformanceDetailsWindowController::window() { return windowSlot().get(); }

PerformanceDetailsView* PerformanceDetailsWindowController::view()
{
    // The cast holds because show() alone fills the slot, with this very type; an empty slot gives
    // null.
    return static_cast<PerformanceDetailsView*>(windowSlot().get());
}

// Page, unfolded outputs and chart ranges go with the view, so the next show() starts from a fresh
// state.
void PerformanceDetailsWindowController::destroy() { windowSlot().reset(); }

// --- PerformanceDetailsButton ---------------------------------------------------------

PerformanceDetailsButton::PerformanceDetailsButton(QWidget* parent)
    : QPushButton(QStringLiteral("Open Performance Details"), parent)
{
    setObjectName(QStringLiteral("PerformanceDetailsButton"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,150); padding: 2px 10px; }"));
    connect(this, &QPushButton::clicked, this, [] { PerformanceDetailsWindowController::show(); });
}

} // namespace mivo::ui::perf
