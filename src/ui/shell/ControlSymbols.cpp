// The glyphs of the table controls: disclosure triangles, the channel
// visibility eye, the reorder chevron and the lock.

#include "ui/shell/SymbolTables.h"

#include <QPainter>
#include <QPainterPath>

namespace mivo::ui::symbols {

namespace {

void solid(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

void outline(QPainter& p, const QColor& c, qreal w)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

void triangleDown(QPainter& p, const QColor& c)
{
    solid(p, c);
    QPainterPath t;
    t.moveTo(4, 6);
    t.lineTo(16, 6);
    t.lineTo(10, 15);
    t.closeSubpath();
    p.drawPath(t);
}

void triangleRight(QPainter& p, const QColor& c)
{
    solid(p, c);
    QPainterPath t;
    t.moveTo(6, 4);
    t.lineTo(6, 16);
    t.lineTo(15, 10);
    t.closeSubpath();
    p.drawPath(t);
}

void eye(QPainter& p, const QColor& c)
{
    outline(p, c, 1.5);
    QPainterPath lid;
    lid.moveTo(2, 10);
    lid.quadTo(10, 1.5, 18, 10);
    lid.quadTo(10, 18.5, 2, 10);
    p.drawPath(lid);
    solid(p, c);
    p.drawEllipse(QPointF(10, 10), 2.8, 2.8);
}

void chevronUp(QPainter& p, const QColor& c)
{
    outline(p, c, 2.2);
    p.drawLine(QPointF(4, 13), QPointF(10, 7));
    p.drawLine(QPointF(10, 7), QPointF(16, 13));
}

void lockFill(QPainter& p, const QColor& c)
{
    outline(p, c, 1.8);
    p.drawArc(QRectF(6, 2.5, 8, 10), 0, 180 * 16);
    p.drawLine(QPointF(6, 7.5), QPointF(6, 9));
    p.drawLine(QPointF(14, 7.5), QPointF(14, 9));
    solid(p, c);
    p.drawRoundedRect(QRectF(4, 9, 12, 9), 2, 2);
}

} // namespace

const QHash<QString, Draw>& controlGlyphs()
{
    static const QHash<QString, Draw> g = {
        {QStringLiteral("arrowtriangle.down.fill"), triangleDown},
        {QStringLiteral("arrowtriangle.right.fill"), triangleRight},
        {QStringLiteral("eye"), eye},
        {QStringLiteral("chevron.up"), chevronUp},
        {QStringLiteral("lock.fill"), lockFill},
    };
    return g;
}

} // namespace mivo::ui::symbols
