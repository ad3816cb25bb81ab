#pragma once
// The system summary of the main window's bottom bar (processor, graphics
// processor, memory, disk writes and network traffic, refreshed once a
// second), the stack of that summary over the button that opens the
// performance window, and the General page's switch that shows or hides them.
//
// The summary is an observer of the system sampler exactly while it is on
// screen.

#include "core/Observable.h"

#include <QPointer>
#include <QWidget>

class QLabel;
#include <QMessageBox>

namespace mivo::ui {
class ToggleSwitch;
}

namespace mivo::ui::perf {

class SystemResourcesView : public QWidget {
    Q_OBJECT
public:
    explicit SystemResourcesView(QWidget* parent = nullptr);
    ~SystemResourcesView() override;
    // Row by row, first column then second.
    QStringList texts() const;
    bool isObserving() const { return observing_; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void refresh();
    void setObserving(bool on);

    QLabel* labels_[6] = {};
    bool observing_ = false;
    Subscription samples_;
};

// The summary above "Open Performance Details", 16 points apart, shown
// while "showSystemPerformanceSummary" is on. Self-contained, so any bar can hold it.
class PerformanceSummaryStack : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceSummaryStack(QWidget* parent = nullptr);
    SystemResourcesView* summary() const { return summary_; }

private:
    SystemResourcesView* summary_ = nullptr;
    Subscription setting_;
};

// "Show system performance summary": asks before hiding the summary stops a running capture.
class ShowSystemPerformanceSummary : public QWidget {
    Q_OBJECT
public:
    explicit ShowSystemPerformanceSummary(QWidget* parent = nullptr);
    ToggleSwitch* toggle() const { return toggle_; }
    // The open confirmation, or null.
    QMessageBox* captureAlert() const { return alert_.data(); }

private:
    void write(bool on, ObservableBinding<bool>& setting);
    ToggleSwitch* toggle_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace mivo::ui::perf
