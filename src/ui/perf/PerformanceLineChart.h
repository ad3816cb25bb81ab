#pragma once
// One metric over the visible time window: a line and the area under it
// (one series serves as both), a date axis of four marks and a y axis of
// numbers, of labelled steps, or of numbers with a unit. Drawn with Qt
// Charts, without animation; each refresh replaces the points in one call.

#include "perf/ChartSampling.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QAreaSeries;
class QDateTimeAxis;
class QAbstractAxis;

namespace mivo::ui::perf {

struct ChartSpec {
    QString title;
    std::uint32_t color = 0x0A84FF;
    bool isPercentage = false;
    const mivo::perf::ChartSteps* yAxisSteps = nullptr;
    QString yAxisValueSuffix;
    int chartHeight = 150;
    std::optional<int> panelHeight;
    bool showsTitle = true;
};

class PerformanceLineChart : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceLineChart(ChartSpec spec, QWidget* parent = nullptr);
    ~PerformanceLineChart() override;

    // Already thinned points of `visibleRange`.
    void setData(const std::vector<mivo::perf::PerformanceChartPoint>& points, const mivo::perf::DateRange& visibleRange);

    const ChartSpec& spec() const { return spec_; }
    mivo::perf::PerformanceChartScale::Domain yDomain() const { return domain_; }
    // The y axis's labels, bottom to top.
    QStringList yAxisLabels() const;
    // Where the view writes each of them (bottom to top), in the view's coordinates.
    QList<QRectF> yLabelRects() const;
    int pointCount() const;
    QChartView* chartView() const { return view_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildYAxis();

    ChartSpec spec_;
    QLabel* heading_ = nullptr;
    QChartView* view_ = nullptr;
    QChart* chart_ = nullptr;
    QLineSeries* line_ = nullptr;
    QAreaSeries* area_ = nullptr;
    QDateTimeAxis* xAxis_ = nullptr;
    QAbstractAxis* yAxis_ = nullptr;
    mivo::perf::PerformanceChartScale::Domain domain_{0, -1};
    QStringList yLabels_;
};

} // namespace mivo::ui::perf
