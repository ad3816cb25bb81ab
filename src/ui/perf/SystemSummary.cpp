/*
 * Puts the latest processor, memory, disk and network figures into six labels, stacks them over
 * the button for the details window, and offers the switch that hides both. The figures are pulled
 * afresh from the shared sampler on every sample and every show, while show and hide events
 * register and release the view as a sampler observer. Stack and switch never call each other:
 * they meet in one shared setting, which the switch writes and the stack observes. Turning that
 * setting off takes a detour through a confirmation while a capture runs.
 */
#include "ui/perf/SystemSummary.h"

#include "ui/perf/PerfWidgets.h"
#include "ui/perf/PerformanceWindow.h"
#include "ui/perf/SystemPage.h"
#include "ui/shell/ControlBindings.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/ViewGuard.h"

#include "perf/PerformanceCaptureController.h"
#include "perf/SystemResourceMonitor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivo::ui::perf {

using namespace mivo::perf;

// --- SystemResourcesView --------------------------------------------------------

SystemResourcesView::SystemResourcesView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SystemResourcesView"));
    setFixedWidth(300);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    for (int i = 0; i < 6; ++i) {
        labels_[i] = new QLabel(this);
        labels_[i]->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
        // Fills row by row: index 3 lands in row 1, column 1. The texts built in refresh() rely on
        // this order.
        grid->addWidget(labels_[i], i / 2, i % 2, Qt::AlignLeft);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    samples_ = SystemResourceMonitor::shared().observeSamples(whileAlive(this, [this](const ResourceSample&) { refresh(); }));
    // Fills the labels at once, so they are not blank until the first sample arrives.
    refresh();
}

// A widget destroyed while visible does not get its own hideEvent() override called from the base
// destructor, so the observer is released here. After an ordinary hide this does nothing.
SystemResourcesView::~SystemResourcesView() { setObserving(false); }

// Keeps the calls to addObserver() and removeObserver() paired: a repeated show or hide returns
// early, so this view holds at most one registration.
void SystemResourcesView::setObserving(bool on)
{
    if (on == observing_)
        return;
    observing_ = on;
    // Asks first whether the shared sampler exists, so that a late hide or destruction does not
    // reach for one that is absent. The flag has already changed by then.
    if (!SystemResourceMonitor::hasShared())
        return;
    if (on)
        SystemResourceMonitor::shared().addObserver();
    else
        SystemResourceMonitor::shared().removeObserver();
}

void SystemResourcesView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    setObserving(true);
    // The labels may date from before the view was hidden, so they are brought up to date without
    // waiting for the next sample.
    refresh();
}

void SystemResourcesView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    setObserving(false);
}

QStringList SystemResourcesView::texts() const
{
    QStringList out;
    for (QLabel* l : labels_)
        out << l->text();
    return out;
}

void SystemResourcesView::refresh()
{
    const auto& m = SystemResourceMonitor::shared();
    const auto newest = m.newest();
    // Before the first sample there is no newest one, and these three figures read as 0.
    const double cpu = newest ? newest->cpu : 0, gpu = newest ? newest->gpu : 0, ram = newest ? newest->ram : 0;
    // Must stay in the order of labels_: even indexes form the left column, odd ones the right.
    // Memory keeps one decimal, so 7.96 of 16 shows as "8.0/16.0 GB", while the other figures are
    // rounded to whole numbers.
    const QString texts[6] = {
        QStringLiteral("CPU: ") + QString::asprintf("%.0f%%", cpu),
        QStringLiteral("Disk write: ") + QString::asprintf("%.0fMbps", m.currentDiskMbps()),
        QStringLiteral("GPU: ") + QString::asprintf("%.0f%%", gpu),
        QStringLiteral("Network out: ") + QString::asprintf("%.0fMbps", m.currentNetTxMbps()),
        QStringLiteral("RAM: ") + QString::asprintf("%.1f/%.1f GB", ram, m.physicalMemoryGB()),
        QStringLiteral("Network in: ") + QString::asprintf("%.0fMbps", m.currentNetRxMbps()),
    };
    // Touches a label just when its text differs, which spares layout and repaint work on samples
    // that round to the same figures.
    for (int i = 0; i < 6; ++i)
        if (labels_[i]->text() != texts[i])
            labels_[i]->setText(texts[i]);
    QStringList tip;
    if (const QString cores = processorDetailsTooltip(m); !cores.isEmpty())
        tip << cores;
    for (SystemMetric metric : {SystemMetric::gpu, SystemMetric::diskWrite})
        if (const QString missing = missingSourceTooltip(metric, m); !missing.isEmpty())
            tip << systemMetricTitle(metric) + QStringLiteral(": ") + missing;
    // Parts that are empty were left out above, so the tooltip has no blank lines, and with
    // nothing to report it is empty.
    const QString joined = tip.join(QLatin1Char('\n'));
    if (toolTip() != joined)
        setToolTip(joined);
}

// --- PerformanceSummaryStack -------------------------------------------------------

PerformanceSummaryStack::PerformanceSummaryStack(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PerformanceSummaryStack"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    summary_ = new SystemResourcesView(this);
    column->addWidget(summary_, 0, Qt::AlignHCenter);
    column->addWidget(new PerformanceDetailsButton(this), 0, Qt::AlignHCenter);
    auto& settings = InterfaceSettings::shared();
    // The observer below reports later changes; the present value has to be applied here. Hiding
    // the stack also hides the summary inside it, whose hideEvent() then ends its sampling.
    setVisible(settings.showSystemPerformanceSummary.get());
    setting_ = settings.showSystemPerformanceSummary.observe(whileAlive(this, [this](bool on, bool) { setVisible(on); }));
}


// --- ShowSystemPerformanceSummary ------------------------------------------------------

ShowSystemPerformanceSummary::ShowSystemPerformanceSummary(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShowSystemPerformanceSummary"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    toggle_ = new ToggleSwitch;
    toggle_->setObjectName(QStringLiteral("showSystemPerformanceSummary"));
    const QString title = QStringLiteral("Show system performance summary");
    layout->addWidget(makeFormRow(title, toggle_, this));
    // The switch follows changes made elsewhere; the operator's change is
    // a request (hiding may need a confirmation first).
    bindToggle(toggle_, InterfaceSettings::shared().showSystemPerformanceSummary, title,
               [this](bool on, ObservableBinding<bool>& setting) { write(on, setting); });
}

// Showing takes effect at once, and so does hiding while no capture runs. During a capture the
// setting is left untouched and a dialog decides.
void ShowSystemPerformanceSummary::write(bool on, ObservableBinding<bool>& setting)
{
    if (on) {
        setting.set(true);
        return;
    }
    if (!PerformanceCaptureController::shared().isCapturing()) {
        setting.set(false);
        PerformanceDetailsWindowController::closeIfOpen();
        return;
    }
    // Hiding the summary would silently stop what a capture records: ask
    // (the switch stays on meanwhile).
    if (alert_)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Performance Logs Being Captured"),
                                QStringLiteral("Are you sure you want to hide the system performance summary? Hiding the "
                                               "system performance summary will stop system logs from being captured."),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("performanceCaptureAlert"));
    QPushButton* hide = box->addButton(QStringLiteral("Hide and Stop Capture"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Closing deletes the box, and the QPointer in alert_ then becomes null by itself, which lets
    // a later request ask again.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Any answer but the hide button leaves both setting and capture as they are. With this widget
    // as context, the connection ends if the widget goes first.
    connect(box, &QMessageBox::buttonClicked, this, [hide](QAbstractButton* clicked) {
        if (clicked != hide)
            return;
        // The capture is stopped before the setting changes, so the summary does not vanish while
        // a capture is still running.
        PerformanceCaptureController::shared().stopCapture();
        PerformanceDetailsWindowController::closeIfOpen();
        InterfaceSettings::shared().showSystemPerformanceSummary = false;
    });
    alert_ = box;
    // Returns without waiting for the answer, so write() ends with the setting still on.
    box->open();
}

} // namespace mivo::ui::perf
