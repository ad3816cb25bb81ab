#pragma once
// The Outputs page: one row per ISO output with its incoming, engine and
// outgoing figures (the output monitor's rows, which it refreshes once a
// second while this page is on screen), each unfoldable to a scrubber and
// six charts of the output's captured samples. A row's tooltip lists the
// last second's drops by cause.

#include "perf/OutputPerformanceMonitor.h"

#include "ui/perf/ChartGroup.h"
#include "ui/perf/PerfWidgets.h"
#include "ui/perf/PerformanceDetailsState.h"

#include "core/Observable.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QToolButton;
class QVBoxLayout;

namespace mivo::ui::perf {

// One output's row: disclosure button, seven cells and, unfolded, its charts.
class OutputPerformanceRow : public QWidget {
    Q_OBJECT
public:
    OutputPerformanceRow(const QUuid& id, PerformanceDetailsState& state, QWidget* parent = nullptr);
    const QUuid& id() const { return id_; }
    void setRow(const mivo::perf::PerformanceDetailsRow& row);
    // Rebuilds the unfolded part for the current capture and fills its charts.
    void refreshCharts();
    QToolButton* disclosure() const { return disclosure_; }
    QList<PerformanceTableCell*> cells() const { return cells_; }
    TimelineScrubber* scrubber() const { return scrubber_; }
    QList<PerformanceLineChart*> charts() const;
    QWidget* placeholder() const { return placeholder_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutCharts();

    QUuid id_;
    PerformanceDetailsState& state_;
    QToolButton* disclosure_ = nullptr;
    QList<PerformanceTableCell*> cells_;
    QWidget* expanded_ = nullptr;
    QVBoxLayout* expandedLayout_ = nullptr;
    QPointer<QWidget> placeholder_;
    QPointer<TimelineScrubber> scrubber_;
    QPointer<QWidget> grid_;
    std::vector<ChartFeed> feeds_;
    int columns_ = 0;
};

class OutputsPerformanceDetailsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidths[8] = {30, 170, 145, 145, 135, 120, 145, 145};

    OutputsPerformanceDetailsView(PerformanceDetailsState& state, QWidget* parent = nullptr);
    QList<OutputPerformanceRow*> rows() const;
    OutputPerformanceRow* row(const QUuid& id) const;
    QWidget* header() const { return header_; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void syncRows();
    void scheduleCharts();

    PerformanceDetailsState& state_;
    QWidget* header_ = nullptr;
    QVBoxLayout* table_ = nullptr;
    QHash<QUuid, OutputPerformanceRow*> rows_;
    QList<OutputPerformanceRow*> order_;
    bool chartsPending_ = false;
    Subscription monitor_, capture_, stateChanges_;
};

} // namespace mivo::ui::perf
