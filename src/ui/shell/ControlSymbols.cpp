// The glyphs of the table controls: disclosure triangles, the channel
// visibility eye (and the eye struck through, for hidden or masked), the
// reorder chevron and the lock.

#include "ui/shell/SymbolGlyphs.h"
#include "ui/shell/SymbolTables.h"

#include <QPainter>
#include <QPainterPath>

#include <initializer_list>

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

// The eye struck through: "eye" with a gap cleared on either side of the slash.
void eyeSlash(QPainter& p, const QColor& c)
{
    eye(p, c);
    glyph::slashWithGap(p, c, QLineF(QPointF(3.5, 3), QPointF(16.5, 17)), 1.5);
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


// A check mark in a dotted ring: a route that is kept but cannot carry audio now.
void checkmarkCircleDotted(QPainter& p, const QColor& c)
{
    QPen dots(c, 1.6, Qt::DotLine, Qt::RoundCap);
    p.setPen(dots);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 10), 8, 8);
    outline(p, c, 1.8);
    p.drawLine(QPointF(6.5, 10.5), QPointF(9, 13));
    p.drawLine(QPointF(9, 13), QPointF(13.5, 7));
}

// Vertical bars of the given heights, centred on the middle line.
void bars(QPainter& p, const QColor& c, std::initializer_list<qreal> heights, qreal x0)
{
    outline(p, c, 1.8);
    qreal x = x0;
    for (qreal h : heights) {
        p.drawLine(QPointF(x, 10 - h / 2), QPointF(x, 10 + h / 2));
        x += 3;
    }
}

void waveform(QPainter& p, const QColor& c) { bars(p, c, {4, 10, 16, 8, 12, 5}, 2.5); }
void waveformMid(QPainter& p, const QColor& c) { bars(p, c, {3, 7, 10, 6, 8, 4}, 2.5); }
void waveformLow(QPainter& p, const QColor& c) { bars(p, c, {2, 4, 5, 3, 4, 2}, 2.5); }

void waveformBadgeMinus(QPainter& p, const QColor& c)
{
    bars(p, c, {4, 10, 14, 8}, 2);
    outline(p, c, 2);
    p.drawLine(QPointF(13, 15), QPointF(18.5, 15));
}

} // namespace

const QHash<QString, Draw>& controlGlyphs()
{
    static const QHash<QString, Draw> g = {
        {QStringLiteral("arrowtriangle.down.fill"), triangleDown},
        {QStringLiteral("arrowtriangle.right.fill"), triangleRight},
        {QStringLiteral("eye"), eye},
        {QStringLiteral("eye.slash"), eyeSlash},
        {QStringLiteral("chevron.up"), chevronUp},
        {QStringLiteral("lock.fill"), lockFill},
        {QStringLiteral("checkmark.circle.dotted"), checkmarkCircleDotted},
        {QStringLiteral("waveform"), waveform},
        {QStringLiteral("waveform.mid"), waveformMid},
        {QStringLiteral("waveform.low"), waveformLow},
        {QStringLiteral("waveform.badge.minus"), waveformBadgeMinus},
    };
    return g;
}

} // namespace mivo::ui::symbols
