/*
 * Checks the texts a widget paints itself and returns one sentence per problem: too big for its
 * box, outside the widget, or cut short. One text can yield several. A null widget, or one that
 * does not implement PaintedTexts, gives an empty list, the same result as a widget without
 * problems.
 */
#include "LayoutReviewParts.h"
#include "PaintedTexts.h"

#include <QFontMetricsF>
#include <QPolygonF>
#include <QWidget>

namespace mivo::ui {

QStringList reviewPaintedTexts(const QWidget* w)
{
    QStringList out;
    const auto* painter = dynamic_cast<const PaintedTexts*>(w);
    if (!painter)
        return out;
    // Half a pixel either way is rounding, not a cut.
    constexpr double kSlack = 0.5;
    const QRectF inside = QRectF(w->rect()).adjusted(-kSlack, -kSlack, kSlack, kSlack);
    const auto size = [](QSizeF s) {
        return QStringLiteral("%1x%2").arg(QString::number(s.width(), 'f', 1), QString::number(s.height(), 'f', 1));
    };
    for (const PaintedText& t : painter->paintedTexts()) {
        if (t.text.isEmpty())
            continue;
        const QString what = QStringLiteral("the text \"%1\" painted by %2").arg(t.text.simplified().left(60), describeWidget(w));
        // Where the glyphs land, laid out as drawText lays them out.
        const QRectF needed = QFontMetricsF(t.font).boundingRect(t.rect, t.flags, t.text);
        if (needed.width() > t.rect.width() + kSlack || needed.height() > t.rect.height() + kSlack)
            out << QStringLiteral("%1 needs %2 px in a box of %3 px").arg(what, size(needed.size()), size(t.rect.size()));
        // Mapping the corners and then taking their bounds handles rotation: a 40 x 10 text turned
        // by 90 degrees is tested as 10 x 40.
        const QRectF seen = t.transform.map(QPolygonF(needed)).boundingRect();
        if (!inside.contains(seen))
            out << QStringLiteral("%1 reaches past its edge (%2,%3 %4 in %5)")
                       .arg(what, QString::number(seen.x(), 'f', 1), QString::number(seen.y(), 'f', 1), size(seen.size()),
                            size(QSizeF(w->size())));
        if (t.whole.isEmpty() || t.whole == t.text)
            continue;
        // The widget's own tooltip counts too, but only if it equals the whole text exactly.
        const bool onHover = t.wholeOnHover || w->toolTip() == t.whole;
        if (!onHover)
            out << QStringLiteral("%1 is cut short, with no tooltip").arg(what);
        else if (!t.userData)
            out << QStringLiteral("%1 is cut short: an operator must read it whole").arg(what);
    }
    return out;
}

} // namespace mivo::ui
