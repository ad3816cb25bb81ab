/*
 * Shows one row per system metric: a card of figures at the left and a chart or placeholder at the
 * right. The current figure comes from the resource monitor, the minimum, average and maximum from
 * the capture controller's running statistics, and the chart points from its recorded samples. New
 * samples, capture changes and state revisions all lead to scheduleRefresh(), which gathers them
 * into one refresh() per turn of the event loop. refresh() alone fills the cards, swaps charts and
 * placeholders and feeds the charts. A hidden page drops its sampler subscription and ignores
 * requests, then refreshes once when shown.
 */
#include "ui/perf/SystemPage.h"

#include "perf/PerformanceCaptureController.h"

#include "ui/perf/PerfWidgets.h"
#include "ui/shell/ViewGuard.h"

#include "core/Clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mivo::ui::perf {

using namespace mivo::perf;

namespace {
constexpr int kCardWidth = 230;
// Shared by card, row and placeholder. The chart is built with the same 118 as its panel height,
// of which 98 is left for the plot view after two margins of 10, so a change here must be made
// there too.
constexpr int kRowHeight = 118;
} // namespace

// Draws on two sources: the monitor for the current figure, the running statistics for the other
// three. Those three stay "-" until the statistics hold a value for the metric, as after a reset,
// whereas the current figure reads as a formatted zero before the first sample.
SystemPerformanceRow systemPerformanceRow(SystemMetric metric)
{
    const auto& monitor = SystemResourceMonitor::shared();
    const auto& capture = PerformanceCaptureController::shared();
    SystemPerformanceRow row{metric, systemMetricTitle(metric), {}, QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
    const auto newest = monitor.newest();
    row.currentUtilization =
        systemMetricFormatted(metric, newest ? systemMetricValue(metric, *newest, monitor.physicalMemoryGB()) : 0.0);
    const auto& stats = capture.systemRunningStats().statsByMetric;
    // find() and not operator[], since the statistics are const here and a metric without an entry
    // is an ordinary case.
    if (const auto it = stats.find(metric); it != stats.end()) {
        if (it->second.minimum)
            row.minimum = systemMetricFormatted(metric, *it->second.minimum);
        if (const auto avg = it->second.average())
            row.average = systemMetricFormatted(metric, *avg);
        if (it->second.maximum)
            row.maximum = systemMetricFormatted(metric, *it->second.maximum);
    }
    return row;
}

// One line per core, numbered from 0, then the process and the hottest sensor when they are known.
// Loads are rounded to whole numbers, so 37.4 on the first core reads "CPU 0: 37%". With none of
// these the result is empty.
QString processorDetailsTooltip(const SystemResourceMonitor& monitor)
{
    const ResourceDetails& d = monitor.newestDetails();
    QStringList lines;
    for (std::size_t i = 0; i < d.coreLoads.size(); ++i)
        lines << QStringLiteral("CPU %1: %2%").arg(QString::number(i), QString::number(d.coreLoads[i], 'f', 0));
    if (d.processCpu)
        lines << QStringLiteral("MivoISO: %1% of one core").arg(*d.processCpu, 0, 'f', 0);
    // Both values go in through one arg() call, which fills the markers in a single pass, so a
    // percent sign and digit in the sensor's name is not taken for a marker.
    if (d.hottestZoneCelsius)
        lines << QStringLiteral("Hottest sensor: %1 °C (%2)").arg(QString::number(*d.hottestZoneCelsius, 'f', 0),
                                                                  d.hottestZone);
    return lines.join(QLatin1Char('\n'));
}

// Tells a true zero from a metric that nothing measures, since both read 0 on the card. An empty
// result means there is nothing to explain, and clears an earlier tooltip.
QString missingSourceTooltip(SystemMetric metric, const SystemResourceMonitor& monitor)
{
    const ResourceDetails& d = monitor.newestDetails();
    if (metric == SystemMetric::gpu && !d.gpuSourced)
        return QStringLiteral("No source on this machine: no graphics card reports its load (reads 0)");
    if (metric == SystemMetric::diskWrite && !d.diskSourced)
        return QStringLiteral("No source on this machine: \"/\" is not on a block device (reads 0)");
    return {};
}

// --- SystemMetricCard ---------------------------------------------------------

SystemMetricCard::SystemMetricCard(SystemMetric metric, QWidget* parent) : QWidget(parent), metric_(metric)
{
    setObjectName(QStringLiteral("card_") + systemMetricRawValue(metric));
    setFixedSize(kCardWidth, kRowHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    auto* dot = new QWidget(this);
    dot->setFixedSize(8, 8);
    // name() gives the colour as #RRGGBB, the form a style sheet takes. A radius of 4 on a square
    // of 8 makes a full circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(metricColor(systemMetricColor(metric)).name()));
    title->addWidget(dot);
    auto* category = new QLabel(systemMetricTitle(metric), this);
    QFont f = category->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    category->setFont(f);
    title->addWidget(category);
    title->addStretch(1);
    column->addLayout(title);
    // These words are also the keys of values_, which setRow() looks up by the same spelling; the
    // lower-case form is the value label's object name.
    for (const char* label : {"Current", "Minimum", "Average", "Maximum"}) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        auto* l = new QLabel(QString::fromLatin1(label), this);
        QFont lf = l->font();
        lf.setPixelSize(12);
        l->setFont(lf);
        l->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
        line->addWidget(l);
        line->addStretch(1);
        auto* v = new QLabel(QStringLiteral("-"), this);
        v->setObjectName(QString::fromLatin1(label).toLower());
        QFont vf = v->font();
        vf.setPixelSize(12);
        vf.setWeight(QFont::Medium);
        v->setFont(vf);
        line->addWidget(v);
        values_[QString::fromLatin1(label)] = v;
        column->addLayout(line);
    }
    column->addStretch(1);
}

// Expects the four labels made by the constructor: at() throws for a key that is not there, so a
// label renamed in one place only fails at the first refresh.
void SystemMetricCard::setRow(const SystemPerformanceRow& row)
{
    const std::pair<const char*, QString> texts[] = {
        {"Current", row.currentUtilization}, {"Minimum", row.minimum}, {"Average", row.average}, {"Maximum", row.maximum}};
    for (const auto& [label, text] : texts) {
        QLabel* l = values_.at(QString::fromLatin1(label));
        // Rows arrive with every sample, so labels whose text stayed the same are left alone.
        if (l->text() != text)
            l->setText(text);
    }
}

// Gives an empty string for an unknown label, unlike setRow(), which throws.
QString SystemMetricCard::valueText(const QString& label) const
{
    const auto it = values_.find(label);
    return it == values_.end() ? QString() : it->second->text();
}

void SystemMetricCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(card, namedColor("output-card-bg"));
}

// --- SystemPerformanceDetailsView ---------------------------------------------

SystemPerformanceDetailsView::SystemPerformanceDetailsView(PerformanceDetailsState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("SystemPerformanceDetailsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* resetBox = new QWidget(this);
    // As wide as a card, so the scrubber beside it lies over the charts and not over the cards.
    resetBox->setFixedWidth(kCardWidth);
    auto* resetRow = new QHBoxLayout(resetBox);
    resetRow->setContentsMargins(0, 0, 0, 0);
    reset_ = new QPushButton(QStringLiteral("Reset Stats"), resetBox);
    QFont bf = reset_->font();
    bf.setPixelSize(11);
    reset_->setFont(bf);
    resetRow->addWidget(reset_);
    resetRow->addStretch(1);
    top->addWidget(resetBox);
    // The scrubber writes the range held in the shared state, and its callback moves the revision.
    // That comes back through stateChanges_ below and redraws the charts, so the scrubber needs no
    // link to them.
    scrubber_ = new TimelineScrubber(state_.systemVisibleRange, [this] { state_.changed(); }, this);
    // Invisible without a capture, but keeping its place.
    QSizePolicy keep = scrubber_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    scrubber_->setSizePolicy(keep);
    top->addWidget(scrubber_, 1);
    column->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    for (SystemMetric m : kSystemMetrics) {
        auto* row = new QWidget(content);
        row->setFixedHeight(kRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* card = new SystemMetricCard(m, row);
        cards_[m] = card;
        line->addWidget(card, 0, Qt::AlignTop);
        auto* graph = new QVBoxLayout;
        graph->setContentsMargins(0, 0, 0, 0);
        graph->setSpacing(0);
        // Only the empty layout is kept here; refresh() puts a chart or a placeholder into it and
        // may change one for the other later.
        graphSlots_[m] = graph;
        line->addLayout(graph, 1);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Puts empty statistics in place of the running ones, so minimum, average and maximum have no
    // entry to show until new samples are counted. The current figure comes from the monitor and
    // is not touched.
    connect(reset_, &QPushButton::clicked, this, [] { PerformanceCaptureController::shared().setSystemRunningStats({}); });
    capture_ = PerformanceCaptureController::shared().observe(whileAlive(this, [this] { scheduleRefresh(); }));
    stateChanges_ = state_.revision.observe(whileAlive(this, [this](std::uint64_t, std::uint64_t) { scheduleRefresh(); }));
    // Called directly, since scheduleRefresh() would turn the request down while the page is not
    // yet visible. It gives every row its first graph.
    refresh();
}

// Null while the placeholder stands in the slot, as the cast then fails, and also before the slot
// was ever filled. placeholder() below is its counterpart, so at most one of the two answers for a
// metric.
PerformanceLineChart* SystemPerformanceDetailsView::chart(SystemMetric m) const
{
    const auto it = graphs_.find(m);
    return it == graphs_.end() ? nullptr : qobject_cast<PerformanceLineChart*>(it->second.data());
}

QWidget* SystemPerformanceDetailsView::placeholder(SystemMetric m) const
{
    const auto it = graphs_.find(m);
    return it == graphs_.end() ? nullptr : qobject_cast<PerformanceInactiveGraphPlaceholder*>(it->second.data());
}

void SystemPerformanceDetailsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Only a page on screen keeps the sampler going and redraws.
    samples_ = SystemResourceMonitor::shared().observeSamples(whileAlive(this, [this](const ResourceSample&) { scheduleRefresh(); }));
    // Makes up for the requests that scheduleRefresh() dropped while the page was hidden.
    refresh();
}

void SystemPerformanceDetailsView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    samples_.reset();
}

// Merges a burst of changes into one redraw. If a sample, a capture change and a revision arrive
// in the same turn, the first sets pending_ and starts the timer, the other two return at once,
// and a single refresh() shows all three.
void SystemPerformanceDetailsView::scheduleRefresh()
{
    if (pending_ || !isVisible())
        return; // a hidden page is brought up to date when shown
    pending_ = true;
    // With this as its context the call is dropped if the page is deleted first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change that comes during it can ask for another.
        pending_ = false;
        refresh();
    });
}

// Works out the whole timeline from the session's start, its end and the dates of all recorded
// samples. refresh() calls it only when a start date exists; the present time merely stands in for
// a missing one.
DateRange SystemPerformanceDetailsView::fullRange() const
{
    const auto& capture = PerformanceCaptureController::shared();
    std::vector<PerfTime> dates;
    dates.reserve(capture.systemSamples().size());
    for (const ResourceSample& s : capture.systemSamples())
        dates.push_back(s.date);
    return PerformanceTimeline::fullRange(capture.sessionStartDate().value_or(perfNow()), capture.timelineEndDate(), dates);
}

// Runs in a fixed order: cards first, then the scrubber's visibility, then the right kind of
// widget in each slot, and the chart data last, since the feeds point at the charts just made or
// kept.
void SystemPerformanceDetailsView::refresh()
{
    const auto& monitor = SystemResourceMonitor::shared();
    const auto& capture = PerformanceCaptureController::shared();
    for (SystemMetric m : kSystemMetrics) {
        cards_[m]->setRow(systemPerformanceRow(m));
        // The processor's tooltip lists its details; the other metrics get one only when their
        // source is missing.
        QString tip = m == SystemMetric::cpu ? processorDetailsTooltip(monitor) : missingSourceTooltip(m, monitor);
        if (cards_[m]->toolTip() != tip)
            cards_[m]->setToolTip(tip);
    }
    // The session's start date decides, not whether samples exist, so a session that has just
    // begun already shows empty charts.
    const bool plot = capture.sessionStartDate().has_value();
    scrubber_->setVisible(plot);
    std::vector<ChartFeed> feeds;
    const double physical = monitor.physicalMemoryGB();
    for (SystemMetric m : kSystemMetrics) {
        // The first visit creates a null entry, which the test below treats as a slot to fill.
        QPointer<QWidget>& slot = graphs_[m];
        const bool isChart = slot && qobject_cast<PerformanceLineChart*>(slot.data());
        // Builds only when the slot is empty or holds the wrong kind. When a session begins,
        // isChart is false and plot true, so the placeholder gives way to a chart; at the next
        // refresh both are true and the chart stays.
        if (!slot || isChart != plot) {
            // Deleting the widget also takes it out of its layout and sets the QPointer to null;
            // on an empty slot this does nothing.
            delete slot.data();
            if (plot)
                slot = new PerformanceLineChart({systemMetricTitle(m), systemMetricColor(m), systemMetricIsPercentage(m),
                                                 nullptr, {}, 98, 118, false},
                                                this);
            else
                slot = new PerformanceInactiveGraphPlaceholder(kRowHeight, this);
            slot->setObjectName(QStringLiteral("graph_") + systemMetricRawValue(m));
            // The layout makes the row the widget's parent, so the widget is deleted with its row
            // and the slot only watches it.
            graphSlots_[m]->addWidget(slot);
        }
        // The cast needs no check: with plot true, the block above has left a chart in the slot.
        if (plot)
            feeds.push_back({static_cast<PerformanceLineChart*>(slot.data()), [m, physical] {
                                 // Points are made when the feed is called, from the controller's
                                 // samples at that moment. Metric and memory size are captured by
                                 // value, so the function does not depend on this loop's
                                 // variables.
                                 std::vector<PerformanceChartPoint> points;
                                 const auto& samples = PerformanceCaptureController::shared().systemSamples();
                                 points.reserve(samples.size());
                                 for (const ResourceSample& s : samples)
                                     points.push_back({s.date, systemMetricValue(m, s, physical)});
                                 return points;
                             }});
    }
    // Placeholders take no data, so without a session there is nothing to feed.
    if (plot)
        refreshChartGroup(scrubber_, fullRange(), state_.systemVisibleRange.get(), feeds);
}

} // namespace mivo::ui::perf
