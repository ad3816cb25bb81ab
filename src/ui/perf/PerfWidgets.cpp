/*
 * Supplies the small building blocks the performance pages draw with. Colours are looked up in the
 * theme first and fall back to fixed dark neutrals. The table cell keeps its whole text apart from
 * what the label displays and cuts it anew on each new text or resize. The placeholder paints
 * itself with one of those named colours, and the page control is a segmented picker bound to the
 * caller's selection.
 */
#include "ui/perf/PerfWidgets.h"

#include "ui/shell/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace mivo::ui::perf {

using mivo::perf::PerformanceDetailsSection;

QColor namedColor(const char* name)
{
    const QString n = QString::fromLatin1(name);
    if (Theme::hasColor(n))
        return Theme::color(n);
    // Names the theme's table does not hold yet: the same dark neutrals.
    if (n == QLatin1String("table-bg"))
        return QColor(40, 40, 43);
    if (n == QLatin1String("output-card-bg"))
        return QColor(44, 44, 47);
    // Every other name, "window-bg" among them, ends here, so a misspelt name gives a near-black
    // instead of an error.
    return QColor(30, 30, 32);
}

QColor metricColor(std::uint32_t rgb, double opacity)
{
    // The colour comes without alpha, so full alpha is put on top first: 0x0A84FF becomes
    // 0xFF0A84FF. The opacity then replaces it.
    QColor c(QRgb(0xFF000000u | rgb));
    c.setAlphaF(float(opacity));
    return c;
}

PerformanceTableCell::PerformanceTableCell(const QString& text, int width, Qt::Alignment alignment,
                                           QFont::Weight weight, QWidget* parent)
    : QLabel(parent)
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(weight);
    setFont(f);
    setFixedWidth(width);
    setAlignment(alignment | Qt::AlignVCenter);
    setFullText(text);
}

void PerformanceTableCell::setFullText(const QString& text)
{
    // An empty label goes on even when the text is the same, so a text once cut to nothing gets
    // another try.
    if (text == text_ && !QLabel::text().isEmpty())
        return;
    text_ = text;
    elide();
}

void PerformanceTableCell::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    elide();
}

void PerformanceTableCell::elide()
{
    // Only the label's text is cut; text_ stays whole, so a wider cell can show more of it again.
    QLabel::setText(fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

PerformanceInactiveGraphPlaceholder::PerformanceInactiveGraphPlaceholder(int height, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PerformanceInactiveGraphPlaceholder"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PerformanceInactiveGraphPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set on the painter before anything is drawn, so it dims the card and the text alike.
    p.setOpacity(0.72);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(card, namedColor("output-card-bg"));
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

PerformanceSectionNavigationControl::PerformanceSectionNavigationControl(
    Observable<PerformanceDetailsSection>& selection, QWidget* parent)
    : CustomSegmentedTabPicker(QStringLiteral("Performance Details Section"), selection,
                               {{int(PerformanceDetailsSection::outputs), mivo::perf::sectionTitle(PerformanceDetailsSection::outputs)},
                                {int(PerformanceDetailsSection::system), mivo::perf::sectionTitle(PerformanceDetailsSection::system)}},
                               parent)
{
    setObjectName(QStringLiteral("PerformanceSectionNavigationControl"));
    setAccessibleName(QStringLiteral("Performance Details Section"));
    setFixedWidth(190);
}

} // namespace mivo::ui::perf
