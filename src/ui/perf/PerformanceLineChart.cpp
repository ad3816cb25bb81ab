#include "ui/perf/PerformanceLineChart.h"

#include "ui/perf/PerfWidgets.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui::perf {

using namespace mivo::perf;

namespace {
QColor axisText() { return QColor(255, 255, 255, 140); }
QColor gridLine() { return QColor(255, 255, 255, 28); }

void styleAxis(QAbstractAxis* axis)
{
    // Small enough that eight step labels fit the plot's height (Qt Charts
    // cuts a label taller than its step to "...").
    QFont f;
    f.setPixelSize(9);
    axis->setLabelsFont(f);
    axis->setLabelsColor(axisText());
    axis->setGridLineColor(gridLine());
    axis->setLinePenColor(gridLine());
}
constexpr int kLabelHeight = 14;

// Draws the labels of a step or unit axis beside its marks. Qt Charts gives a
// category label only 1/n of the axis height, less padding, and cuts taller
// ones to "..."; eight frame-rate steps on a 150-point plot would all be cut.
// The labels lie outside the plot, where Qt Charts repaints nothing of its
// own when the scale changes: the whole view is repainted each time, so no
// old label stays under a new one.
class LabelledChartView : public QChartView {
public:
    explicit LabelledChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
    {
        setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    }
    std::vector<std::pair<double, QString>> marks; // value and label

    // Where each label is written: beside its mark, kept inside the view.
    QList<QRectF> labelRects() const
    {
        QList<QRectF> out;
        if (chart()->series().isEmpty())
            return out;
        const QRectF plot = chart()->plotArea();
        QAbstractSeries* s = chart()->series().constLast();
        for (const auto& mark : marks) {
            const double y = chart()->mapToPosition(QPointF(0, mark.first), s).y();
            const double top = std::clamp(y - kLabelHeight / 2.0, 0.0, std::max(0.0, double(height() - kLabelHeight)));
            out << QRectF(0, top, plot.left() - 5, kLabelHeight);
        }
        return out;
    }

protected:
    void drawForeground(QPainter* p, const QRectF& rect) override
    {
        QChartView::drawForeground(p, rect);
        if (marks.empty())
            return;
        QFont f;
        f.setPixelSize(9);
        p->setFont(f);
        p->setPen(axisText());
        const QList<QRectF> rects = labelRects();
        for (int i = 0; i < rects.size(); ++i)
            p->drawText(rects[i], Qt::AlignRight | Qt::AlignVCenter, marks[std::size_t(i)].second);
    }
};

} // namespace

PerformanceLineChart::PerformanceLineChart(ChartSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec))
{
    setObjectName(QStringLiteral("PerformanceLineChart"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(spec_.showsTitle ? 20 : 0);
    if (spec_.showsTitle) {
        heading_ = new QLabel(spec_.title, this);
        heading_->setObjectName(QStringLiteral("chartTitle"));
        heading_->setTextFormat(Qt::PlainText);
        QFont f = heading_->font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        heading_->setFont(f);
        heading_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
        column->addWidget(heading_);
    }
    chart_ = new QChart;
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setBackgroundVisible(false);
    chart_->setPlotAreaBackgroundVisible(false);
    chart_->legend()->hide();
    chart_->setMargins(QMargins(0, kLabelHeight / 2 + 1, 4, 0)); // room for the top label
    chart_->layout()->setContentsMargins(0, 0, 0, 0);

    line_ = new QLineSeries;
    line_->setName(spec_.title);
    QPen pen(metricColor(spec_.color), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    line_->setPen(pen);
    // The area's upper edge is the line's own series: both follow the same points.
    area_ = new QAreaSeries(line_);
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, metricColor(spec_.color, 0.28));
    fill.setColorAt(1, metricColor(spec_.color, 0.02));
    area_->setBrush(fill);
    area_->setPen(Qt::NoPen);
    chart_->addSeries(area_);
    chart_->addSeries(line_);

    xAxis_ = new QDateTimeAxis;
    xAxis_->setTickCount(4);
    xAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    styleAxis(xAxis_);
    chart_->addAxis(xAxis_, Qt::AlignBottom);
    area_->attachAxis(xAxis_);
    line_->attachAxis(xAxis_);

    view_ = new LabelledChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setStyleSheet(QStringLiteral("background: transparent;"));
    // The plot itself is `chartHeight` high; the date labels sit under it.
    view_->setFixedHeight(spec_.panelHeight ? std::max(spec_.chartHeight, *spec_.panelHeight - 20) : spec_.chartHeight + 34);
    column->addWidget(view_);
    if (spec_.panelHeight) {
        setFixedHeight(*spec_.panelHeight);
        column->addStretch(1);
    }
    setData({}, {0, 1000});
}

PerformanceLineChart::~PerformanceLineChart() = default;

void PerformanceLineChart::setData(const std::vector<PerformanceChartPoint>& points, const DateRange& visibleRange)
{
    QList<QPointF> xy;
    xy.reserve(qsizetype(points.size()));
    for (const PerformanceChartPoint& p : points)
        xy.append(QPointF(double(p.date), p.value));
    line_->replace(xy);
    xAxis_->setRange(QDateTime::fromMSecsSinceEpoch(visibleRange.lower), QDateTime::fromMSecsSinceEpoch(visibleRange.upper));
    const auto domain = PerformanceChartScale::yDomain(points, spec_.isPercentage, spec_.yAxisSteps);
    if (!(domain == domain_)) {
        domain_ = domain;
        rebuildYAxis();
    }
}

void PerformanceLineChart::rebuildYAxis()
{
    if (yAxis_) {
        area_->detachAxis(yAxis_);
        line_->detachAxis(yAxis_);
        chart_->removeAxis(yAxis_);
        delete yAxis_;
        yAxis_ = nullptr;
    }
    yLabels_.clear();
    auto* view = static_cast<LabelledChartView*>(view_);
    view->marks.clear();
    const bool steps = spec_.yAxisSteps && !spec_.yAxisSteps->empty();
    if (!steps && spec_.yAxisValueSuffix.isEmpty()) {
        auto* axis = new QValueAxis;
        axis->setRange(domain_.lower, domain_.upper);
        const auto marks = PerformanceChartScale::automaticMarks(domain_);
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setTickInterval(marks.size() > 1 ? marks[1] - marks[0] : 1);
        axis->setLabelFormat(QStringLiteral("%g"));
        for (double m : marks) {
            yLabels_ << QString::asprintf("%g", m);
            view->marks.emplace_back(m, yLabels_.back());
        }
        yAxis_ = axis;
    } else {
        // Labelled marks at chosen values: a category axis with its labels on the values.
        auto* axis = new QCategoryAxis;
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setRange(domain_.lower, domain_.upper);
        axis->setStartValue(domain_.lower);
        std::vector<double> marks;
        if (steps)
            for (const PerformanceChartStep& s : *spec_.yAxisSteps)
                marks.push_back(s.position);
        else
            marks = PerformanceChartScale::automaticMarks(domain_);
        for (double m : marks) {
            const auto label = PerformanceChartScale::yAxisLabel(m, steps ? spec_.yAxisSteps : nullptr, spec_.yAxisValueSuffix);
            if (label && !yLabels_.contains(*label)) {
                axis->append(*label, m);
                yLabels_ << *label;
                view->marks.emplace_back(m, *label);
            }
        }
        yAxis_ = axis;
    }
    styleAxis(yAxis_);
    if (!view->marks.empty()) {
        // The axis keeps its marks, ticks and grid lines; the view writes the
        // labels, so that none is cut short on a low plot.
        yAxis_->setLabelsVisible(false);
        QFont f;
        f.setPixelSize(9);
        const QFontMetrics fm(f);
        int widest = 0;
        for (const QString& l : std::as_const(yLabels_))
            widest = std::max(widest, fm.horizontalAdvance(l));
        chart_->setMargins(QMargins(widest + 8, kLabelHeight / 2 + 1, 4, 0));
    } else {
        chart_->setMargins(QMargins(0, kLabelHeight / 2 + 1, 4, 0));
    }
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    area_->attachAxis(yAxis_);
    line_->attachAxis(yAxis_);
}

QStringList PerformanceLineChart::yAxisLabels() const { return yLabels_; }

QList<QRectF> PerformanceLineChart::yLabelRects() const { return static_cast<LabelledChartView*>(view_)->labelRects(); }

int PerformanceLineChart::pointCount() const { return int(line_->count()); }

void PerformanceLineChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(panel, QColor(255, 255, 255, int(255 * 0.08)));
}

} // namespace mivo::ui::perf
