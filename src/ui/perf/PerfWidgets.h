#pragma once
// Small views of the performance window: the fixed-width table cell, the
// panel that stands where a chart would be before any capture, the page
// control, and the named colours these views share.

#include "perf/OutputMetric.h"

#include "ui/shell/SharedViews.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

namespace mivo::ui::perf {

// "table-bg", "output-card-bg" and "window-bg" from the theme's table.
QColor namedColor(const char* name);
// A metric colour (0xRRGGBB) at an opacity.
QColor metricColor(std::uint32_t rgb, double opacity = 1.0);

// One cell of the outputs table: one line, cut with an ellipsis, exactly `width` wide.
class PerformanceTableCell : public QLabel {
    Q_OBJECT
public:
    PerformanceTableCell(const QString& text, int width, Qt::Alignment alignment, QFont::Weight weight,
                         QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return text_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void elide();
    QString text_;
};

// "Start performance log capture to plot data" on a rounded card, at 72 %.
class PerformanceInactiveGraphPlaceholder : public QWidget {
    Q_OBJECT
public:
    static QString text() { return QStringLiteral("Start performance log capture to plot data"); }
    explicit PerformanceInactiveGraphPlaceholder(int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// "Outputs" | "System", 190 points wide, bound to the window's page.
class PerformanceSectionNavigationControl : public CustomSegmentedTabPicker {
    Q_OBJECT
public:
    explicit PerformanceSectionNavigationControl(Observable<mivo::perf::PerformanceDetailsSection>& selection,
                                                 QWidget* parent = nullptr);
};

} // namespace mivo::ui::perf
