#pragma once
// The "Performance Details" window: the experimental banner, the capture
// toolbar and under it the System or Outputs page. Made once, at
// the first opening, and kept for the rest of the process: closing only
// hides it, so its page, unfolded outputs and chart windows are there again
// at the next opening. While open it hands every new system sample to the
// capture controller's running statistics; a new capture session resets the
// chart windows.

#include "ui/perf/PerformanceDetailsState.h"

#include "core/Observable.h"

#include <QPushButton>
#include <QWidget>

class QStackedWidget;

namespace mivo::ui {
class ExperimentalWarning;
}

namespace mivo::ui::perf {

class PerformanceCaptureToolbar;
class OutputsPerformanceDetailsView;
class SystemPerformanceDetailsView;

class PerformanceDetailsView : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceDetailsView(QWidget* parent = nullptr);
    PerformanceDetailsState& state() { return state_; }
    PerformanceCaptureToolbar* toolbar() const { return toolbar_; }
    OutputsPerformanceDetailsView* outputsPage() const { return outputs_; }
    SystemPerformanceDetailsView* systemPage() const { return system_; }
    ExperimentalWarning* banner() const { return banner_; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void showSection();
    void forward();

    PerformanceDetailsState state_;
    PerformanceCaptureToolbar* toolbar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    OutputsPerformanceDetailsView* outputs_ = nullptr;
    SystemPerformanceDetailsView* system_ = nullptr;
    QWidget* bannerRow_ = nullptr;
    ExperimentalWarning* banner_ = nullptr;
    Subscription samples_, session_, stateChanges_, sectionChanges_;
};

class PerformanceDetailsWindowController {
public:
    static constexpr int kWidth = 1340;
    static constexpr int kHeight = 910;
    static constexpr int kMinimumWidth = 1160;
    static constexpr int kMinimumHeight = 420;

    // Opens the window (made at the first call) and brings it to the front.
    static void show();
    // Closes the window when it was ever opened; nothing else.
    static void closeIfOpen();
    // The window, or null before the first opening.
    static QWidget* window();
    static PerformanceDetailsView* view();
    // Drops the window (quit, tests).
    static void destroy();
};

// "Open Performance Details", under the system summary.
class PerformanceDetailsButton : public QPushButton {
    Q_OBJECT
public:
    explicit PerformanceDetailsButton(QWidget* parent = nullptr);
};

} // namespace mivo::ui::perf
