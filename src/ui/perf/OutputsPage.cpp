/*
 * Shows the outputs' figures as a table whose rows unfold to charts. The monitor's notifications
 * lead to syncRows(), which creates missing rows and updates the texts; changes of the capture or
 * of the shared page state lead to scheduleCharts(), which refreshes the rows' charts in one
 * deferred pass. Which rows are unfolded is kept in the page state by output id, so a click on a
 * disclosure button edits that state and the row follows on the next pass. The monitor is started
 * when the page is shown and stopped when it is hidden.
 */
#include "ui/perf/OutputsPage.h"

#include "perf/PerformanceCaptureController.h"

#include "ui/shell/ViewGuard.h"

#include "core/Clock.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivo::ui::perf {

using namespace mivo::perf;

namespace {

constexpr int kChartMinWidth = 320;
constexpr int kChartSpacing = 12;


// A layout item does not own its widget, so the widget is deleted first and the item after it.
// QPointers to these widgets turn null by themselves, but raw pointers, such as those in a row's
// feeds_, must be dropped by the caller.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
}

// Uses the same widths, side margins and zero spacing as OutputPerformanceRow, so that titles
// stand over their cells. The first title is empty because the disclosure button sits below it.
class HeaderRow : public QWidget {
public:
    explicit HeaderRow(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("outputHeader"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(0);
        const char* titles[] = {"",
                                "Output name",
                                "Incoming resolution",
                                "Incoming frame rate",
                                "Engine cycle time",
                                "Engine latency",
                                "Outgoing resolution",
                                "Outgoing frame rate"};
        for (int i = 0; i < 8; ++i)
            row->addWidget(new PerformanceTableCell(QString::fromLatin1(titles[i]), OutputsPerformanceDetailsView::kWidths[i],
                                                    Qt::AlignLeft, i == 0 ? QFont::Normal : QFont::DemiBold, this));
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The alpha is int(255 * 0.08) = 20, a faint white over the table's background.
        p.fillRect(rect(), QColor(255, 255, 255, int(255 * 0.08)));
    }
};

// The table's scroll view: "table-bg", corners of 10.
class TableFrame : public QScrollArea {
public:
    explicit TableFrame(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setStyleSheet(QStringLiteral("QScrollArea { background: %1; border-radius: 10px; }").arg(namedColor("table-bg").name()));
        // The viewport must not fill itself, or it would cover the rounded background set by the
        // style sheet.
        viewport()->setAutoFillBackground(false);
    }
};

} // namespace

// --- OutputPerformanceRow ---------------------------------------------------

OutputPerformanceRow::OutputPerformanceRow(const QUuid& id, PerformanceDetailsState& state, QWidget* parent)
    : QWidget(parent), id_(id), state_(state)
{
    setObjectName(QStringLiteral("outputRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(0);
    disclosure_ = new QToolButton(line);
    disclosure_->setObjectName(QStringLiteral("disclosure"));
    disclosure_->setAutoRaise(true);
    disclosure_->setFixedWidth(OutputsPerformanceDetailsView::kWidths[0]);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setIconSize(QSize(11, 11));
    row->addWidget(disclosure_);
    // Column 0 belongs to the disclosure button, so the cell of column i is cells_[i - 1].
    for (int i = 1; i < 8; ++i) {
        auto* cell = new PerformanceTableCell({}, OutputsPerformanceDetailsView::kWidths[i], Qt::AlignLeft, QFont::Normal, line);
        cells_ << cell;
        row->addWidget(cell);
    }
    row->addStretch(1);
    column->addWidget(line);
    expanded_ = new QWidget(this);
    expanded_->setObjectName(QStringLiteral("expandedOutputCharts"));
    expandedLayout_ = new QVBoxLayout(expanded_);
    // layoutCharts() subtracts the same side margins, 40 and 12, from the row's width; change both
    // together.
    expandedLayout_->setContentsMargins(40, 0, 12, 12);
    expandedLayout_->setSpacing(8);
    expanded_->hide();
    column->addWidget(expanded_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    column->addWidget(divider);

    // The click changes only the shared state. The arrow and the charts follow in refreshCharts(),
    // which the page runs after changed() has notified it.
    connect(disclosure_, &QToolButton::clicked, this, [this] {
        if (state_.expandedOutputIDs.contains(id_))
            state_.expandedOutputIDs.remove(id_);
        else
            state_.expandedOutputIDs.insert(id_);
        state_.changed();
    });
}

void OutputPerformanceRow::setRow(const PerformanceDetailsRow& r)
{
    // The order must match the header's titles from "Output name" on, because texts are assigned
    // to cells by position.
    const QString texts[] = {r.outputName,    r.incomingResolution, r.incomingFrameRate, r.engineCycleTime,
                             r.engineLatency, r.outgoingResolution, r.outgoingFrameRate};
    for (int i = 0; i < 7; ++i)
        cells_[i]->setFullText(texts[i]);
    const QString tip = r.dropsText.isEmpty() ? QStringLiteral("No frames dropped in the last second") : r.dropsText;
    if (toolTip() != tip)
        setToolTip(tip);
}

QList<PerformanceLineChart*> OutputPerformanceRow::charts() const
{
    return grid_ ? grid_->findChildren<PerformanceLineChart*>() : QList<PerformanceLineChart*>{};
}

// Brings the row to one of three forms: folded, unfolded with a placeholder, or unfolded with
// charts. Widgets of the wrong form are deleted first and those of the right one are made only if
// absent, so repeated calls on an unchanged form just supply new data.
void OutputPerformanceRow::refreshCharts()
{
    const bool expanded = state_.expandedOutputIDs.contains(id_);
    disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    const auto& capture = PerformanceCaptureController::shared();
    // A placeholder has to go once there is a capture to plot, and the charts have to go once the
    // capture has been cleared; both cases are caught by comparing plot with the widgets that
    // exist.
    const bool plot = expanded && capture.sessionStartDate().has_value();
    // Charts exist only while their row is unfolded and a capture exists.
    if (!expanded || (plot && placeholder_) || (!plot && scrubber_)) {
        // Deleting the widgets nulls placeholder_, scrubber_ and grid_, which lets the code below
        // build them again. feeds_ holds raw chart pointers and must be emptied here, and columns_
        // = 0 makes layoutCharts() place the next charts even if the column count is the same as
        // before.
        clearLayout(expandedLayout_);
        feeds_.clear();
        columns_ = 0;
    }
    expanded_->setVisible(expanded);
    if (!expanded)
        return;
    if (!plot) {
        if (!placeholder_) {
            placeholder_ = new PerformanceInactiveGraphPlaceholder(330, expanded_);
            expandedLayout_->addWidget(placeholder_);
        }
        return;
    }
    if (!scrubber_) {
        // The visible window is kept in state_ under the output's id, not in this row, so it
        // outlasts the scrubber when the row is folded.
        scrubber_ = new TimelineScrubber(state_.outputVisibleRange(id_), [this] { state_.changed(); }, expanded_);
        expandedLayout_->addWidget(scrubber_);
        grid_ = new QWidget(expanded_);
        grid_->setObjectName(QStringLiteral("OutputMetricCharts"));
        auto* g = new QGridLayout(grid_);
        g->setContentsMargins(0, 4, 0, 0);
        g->setSpacing(kChartSpacing);
        expandedLayout_->addWidget(grid_);
        for (OutputMetric m : kOutputMetrics) {
            auto* chart = new PerformanceLineChart({OutputMetrics::title(m), OutputMetrics::color(m), false,
                                                    OutputMetrics::yAxisSteps(m), OutputMetrics::yAxisValueSuffix(m), 150,
                                                    std::nullopt, true},
                                                   grid_);
            chart->setObjectName(OutputMetrics::rawValue(m));
            // The points function stays empty here; it is filled on every refresh, before
            // refreshChartGroup() calls it.
            feeds_.push_back({chart, {}});
        }
        layoutCharts();
    }
    // The samples are copied out of the capture once, and the points functions share that copy
    // through the shared_ptr instead of holding one each.
    auto samples = std::make_shared<std::vector<OutputPerformanceSample>>(capture.outputSamples(id_));
    std::vector<PerfTime> dates;
    dates.reserve(samples->size());
    for (const auto& s : *samples)
        dates.push_back(s.date);
    const DateRange full = PerformanceTimeline::fullRange(capture.sessionStartDate().value_or(perfNow()),
                                                          capture.timelineEndDate(), dates);
    // feeds_[i] belongs to kOutputMetrics[i] because the charts were created in that order.
    for (std::size_t i = 0; i < feeds_.size(); ++i) {
        const OutputMetric m = kOutputMetrics[i];
        feeds_[i].points = [samples, m] { return OutputMetrics::points(m, *samples); };
    }
    refreshChartGroup(scrubber_, full, state_.outputVisibleRange(id_).get(), feeds_);
}

void OutputPerformanceRow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutCharts();
}

// Picks as many columns as fit at the minimum chart width and moves the charts only when that
// number changes. It does nothing before the charts exist, which matters because resize events
// also reach folded rows.
void OutputPerformanceRow::layoutCharts()
{
    if (!grid_ || feeds_.empty())
        return;
    const int available = std::max(1, width() - 40 - 12);
    // n columns need n * 320 + (n - 1) * 12 pixels, so one spacing is added before dividing. A
    // width of 1100 leaves 1048, and (1048 + 12) / 332 gives 3 columns.
    const int columns = std::max(1, (available + kChartSpacing) / (kChartMinWidth + kChartSpacing));
    if (columns == columns_)
        return;
    columns_ = columns;
    auto* g = static_cast<QGridLayout*>(grid_->layout());
    // removeWidget only takes a chart out of the grid; it remains a child of grid_.
    for (std::size_t i = 0; i < feeds_.size(); ++i)
        g->removeWidget(feeds_[i].chart);
    // Columns no longer used go back to stretch 0, otherwise an empty column would keep its share
    // of the width.
    for (int c = 0; c < 6; ++c)
        g->setColumnStretch(c, c < columns ? 1 : 0);
    // Fills row by row: with 3 columns, chart 4 lands in row 1, column 1.
    for (std::size_t i = 0; i < feeds_.size(); ++i)
        g->addWidget(feeds_[i].chart, int(i) / columns, int(i) % columns);
}

// --- OutputsPerformanceDetailsView -----------------------------------------

OutputsPerformanceDetailsView::OutputsPerformanceDetailsView(PerformanceDetailsState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("OutputsPerformanceDetailsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* scroll = new TableFrame(this);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    table_ = new QVBoxLayout(content);
    table_->setContentsMargins(0, 0, 0, 0);
    table_->setSpacing(0);
    header_ = new HeaderRow(content);
    table_->addWidget(header_);
    // This stretch stays the last item and keeps the rows at the top; syncRows() inserts above it.
    table_->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll);

    auto& monitor = OutputPerformanceMonitor::shared();
    monitor_ = monitor.observeRows(whileAlive(this, [this] { syncRows(); }));
    capture_ = PerformanceCaptureController::shared().observe(whileAlive(this, [this] { scheduleCharts(); }));
    stateChanges_ = state_.revision.observe(whileAlive(this, [this](std::uint64_t, std::uint64_t) { scheduleCharts(); }));
    // Shows the rows the monitor already has, without waiting for its next notification.
    syncRows();
}

void OutputsPerformanceDetailsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    OutputPerformanceMonitor::shared().start();
    scheduleCharts(); // what was captured while hidden
}

void OutputsPerformanceDetailsView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (OutputPerformanceMonitor::hasShared()) // not made again while the program goes down
        OutputPerformanceMonitor::shared().stop();
}

QList<OutputPerformanceRow*> OutputsPerformanceDetailsView::rows() const { return order_; }

OutputPerformanceRow* OutputsPerformanceDetailsView::row(const QUuid& id) const { return rows_.value(id, nullptr); }

// Rows are matched by output id. New ids are appended in the order they first appear, and a row
// once made is neither removed nor moved here.
void OutputsPerformanceDetailsView::syncRows()
{
    for (const PerformanceDetailsRow& r : OutputPerformanceMonitor::shared().rows()) {
        OutputPerformanceRow* w = rows_.value(r.id, nullptr);
        if (!w) {
            w = new OutputPerformanceRow(r.id, state_, table_->parentWidget());
            rows_.insert(r.id, w);
            order_ << w;
            // The last index is the stretch, so count() - 1 puts the row just above it. With only
            // header and stretch, count() is 2 and the first row goes to index 1.
            table_->insertWidget(table_->count() - 1, w);
            // The shared state may already list this output as unfolded, so a new row has to adopt
            // that at once.
            w->refreshCharts();
        }
        w->setRow(r);
    }
}

void OutputsPerformanceDetailsView::scheduleCharts()
{
    // One refresh for a burst of changes (a pass of sixteen outputs, a drag);
    // none while hidden: showing the page refreshes it.
    if (chartsPending_ || !isVisible())
        return;
    chartsPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the loop, so that a change made during the refresh can schedule another
        // pass.
        chartsPending_ = false;
        for (OutputPerformanceRow* r : order_)
            r->refreshCharts();
    });
}

} // namespace mivo::ui::perf
