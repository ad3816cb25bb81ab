/*
 * Lets the operator run the process-wide capture and save what it holds. A click on Start, Stop or
 * Clear only calls the shared capture controller; the labels and enabled states follow when the
 * controller notifies and refresh() reads it again. An export asks for a path, takes a snapshot
 * and hands both to an asynchronous writer, whose completion comes back to the toolbar if it still
 * exists.
 */
#include "ui/perf/CaptureToolbar.h"

#include "perf/PerformanceCSV.h"
#include "perf/PerformanceCaptureController.h"

#include "ui/shell/ViewGuard.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

namespace mivo::ui::perf {

using mivo::perf::PerformanceCaptureController;
namespace PerformanceCSV = mivo::perf::PerformanceCSV;

namespace {
// Returns an empty string when the dialog is cancelled, which exportData() takes as "do nothing".
QString askWhereToSave(QWidget* parent, const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export Data"), QDir(folder).filePath(name),
                                        QStringLiteral("Text (*.csv *.txt);;All files (*)"));
}
// Holds the replacement for the save dialog. While the function is empty, exportData() uses
// askWhereToSave(), so setting an empty chooser brings the normal dialog back.
PerformanceCaptureToolbar::SaveLocationChooser& replacedChooser()
{
    static PerformanceCaptureToolbar::SaveLocationChooser c;
    return c;
}
} // namespace

void PerformanceCaptureToolbar::setSaveLocationChooser(SaveLocationChooser c) { replacedChooser() = std::move(c); }

PerformanceCaptureToolbar::PerformanceCaptureToolbar(PerformanceDetailsState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("PerformanceCaptureToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("captureStatus"));
    QFont f = status_->font();
    f.setPixelSize(12);
    status_->setFont(f);
    status_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    // With the Ignored policy a long status text does not widen the toolbar. The stretch of 1 here
    // and on the buttons' layout shares the spare width evenly, which keeps the page control near
    // the middle.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(status_, 1);

    navigation_ = new PerformanceSectionNavigationControl(state_.selectedSection, this);
    row->addWidget(navigation_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    startStop_ = new QPushButton(this);
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    export_ = new QPushButton(QStringLiteral("Export Data"), this);
    for (QPushButton* b : {startStop_, clear_, export_}) {
        QFont bf = b->font();
        bf.setPixelSize(11);
        b->setFont(bf);
        buttons->addWidget(b);
    }
    row->addLayout(buttons, 1);

    connect(startStop_, &QPushButton::clicked, this, [] {
        // The choice depends on the controller's state at the click, not on the button's label.
        auto& c = PerformanceCaptureController::shared();
        if (c.isCapturing())
            c.stopCapture();
        else
            c.startCapture();
    });
    connect(clear_, &QPushButton::clicked, this, [] { PerformanceCaptureController::shared().clearCapture(); });
    connect(export_, &QPushButton::clicked, this, [this] { exportData(); });
    capture_ = PerformanceCaptureController::shared().observe(whileAlive(this, [this] { refresh(); }));
    refresh();
}

void PerformanceCaptureToolbar::refresh()
{
    const auto& c = PerformanceCaptureController::shared();
    const QString text = mivo::perf::captureStatusText(c);
    if (status_->text() != text)
        status_->setText(text);
    startStop_->setText(c.isCapturing() ? QStringLiteral("Stop") : QStringLiteral("Start"));
    // A running capture can be cleared even before it has a start date, while an export needs one.
    clear_->setEnabled(c.sessionStartDate().has_value() || c.isCapturing());
    export_->setEnabled(c.sessionStartDate().has_value());
}

void PerformanceCaptureToolbar::exportData()
{
    const QString name = QString::fromLatin1(PerformanceCSV::kDefaultName);
    const QString path = replacedChooser() ? replacedChooser()(window(), name) : askWhereToSave(window(), name);
    if (path.isEmpty())
        return;
    exporting_ = true;
    QPointer<PerformanceCaptureToolbar> self(this);
    // The snapshot is taken after the dialog closes, so samples captured while the operator was
    // choosing are included. The toolbar may be gone when the write ends; the QPointer is then
    // null and the result is dropped.
    PerformanceCSV::writeAsync(PerformanceCaptureController::shared().snapshot(), path, [self, path](const QString& error) {
        if (!self)
            return;
        // Reset before the message box, which blocks until dismissed, so exporting() is already
        // false while an error is shown.
        self->exporting_ = false;
        if (!error.isEmpty())
            QMessageBox::critical(self->window(), QStringLiteral("Export Failed"),
                                  QStringLiteral("The performance data could not be saved to %1: %2").arg(path, error));
    });
}

} // namespace mivo::ui::perf
