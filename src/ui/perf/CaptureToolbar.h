#pragma once
// The strip at the top of the performance window: the capture's status, the
// page control and Start/Stop, Clear and Export Data. The export writes what
// the capture holds at that moment, on a worker, to the place the operator
// picks; a running capture goes on.

#include "ui/perf/PerfWidgets.h"
#include "ui/perf/PerformanceDetailsState.h"

#include "core/Observable.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace mivo::ui::perf {

class PerformanceCaptureToolbar : public QWidget {
    Q_OBJECT
public:
    // Asks where to save; an empty answer cancels. Replaceable (tests).
    using SaveLocationChooser = std::function<QString(QWidget* parent, const QString& defaultName)>;
    static void setSaveLocationChooser(SaveLocationChooser chooser);

    PerformanceCaptureToolbar(PerformanceDetailsState& state, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }
    QPushButton* startStopButton() const { return startStop_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* exportButton() const { return export_; }
    PerformanceSectionNavigationControl* navigation() const { return navigation_; }
    void exportData();
    // An export on its way (tests wait for it).
    bool exporting() const { return exporting_; }

private:
    void refresh();

    PerformanceDetailsState& state_;
    QLabel* status_ = nullptr;
    PerformanceSectionNavigationControl* navigation_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* export_ = nullptr;
    bool exporting_ = false;
    Subscription capture_;
};

} // namespace mivo::ui::perf
