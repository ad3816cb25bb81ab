/*
 * Draws four line glyphs and enters them by name in the caller's table. A glyph sets its pen
 * through one shared helper, then strokes fixed coordinates with y growing downwards, so size and
 * smoothing come from the painter it is given.
 */
#include "EffectsSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace mivo::ui {

namespace {

void pen(QPainter& p, const QColor& c, qreal w = 1.6)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A brush left on the painter would fill the tray and the diamonds.
    p.setBrush(Qt::NoBrush);
}

void arrowCounterclockwise(QPainter& p, const QColor& c)
{
    pen(p, c, 1.7);
    // Angles are sixteenths of a degree, counterclockwise from three o'clock: 110° plus 290° ends
    // at 40°, leaving a 70° gap at the top.
    p.drawArc(QRectF(4, 4, 12, 12), 110 * 16, 290 * 16);
    // The head at the arc's start (upper left), pointing back along it.
    p.drawLine(QPointF(6.6, 3.6), QPointF(7.9, 7.2));
    p.drawLine(QPointF(6.6, 3.6), QPointF(10.4, 3.4));
}

void squareAndArrowDown(QPainter& p, const QColor& c)
{
    pen(p, c, 1.5);
    // The path stays open between x = 7 and x = 13, where the shaft at x = 10 comes in.
    QPainterPath tray;
    tray.moveTo(7, 8);
    tray.lineTo(4.5, 8);
    tray.lineTo(4.5, 17);
    tray.lineTo(15.5, 17);
    tray.lineTo(15.5, 8);
    tray.lineTo(13, 8);
    p.drawPath(tray);
    p.drawLine(QPointF(10, 2.5), QPointF(10, 12.5));
    p.drawLine(QPointF(7, 9.5), QPointF(10, 12.5));
    p.drawLine(QPointF(13, 9.5), QPointF(10, 12.5));
}

void cropRotate(QPainter& p, const QColor& c)
{
    pen(p, c, 1.5);
    p.drawLine(QPointF(6, 3), QPointF(6, 14));
    p.drawLine(QPointF(6, 14), QPointF(17, 14));
    p.drawLine(QPointF(3, 6), QPointF(14, 6));
    p.drawLine(QPointF(14, 6), QPointF(14, 17));
    p.drawArc(QRectF(10, 1.5, 7, 7), 0, 90 * 16);
}

void squares3Layers(QPainter& p, const QColor& c)
{
    pen(p, c, 1.4);
    for (int i = 0; i < 3; ++i) {
        // Tops at 4, 8.5 and 13: a diamond is 6 high, so neighbours overlap by 1.5 and the last
        // ends at 19, inside the box.
        const qreal y = 4 + i * 4.5;
        QPolygonF diamond{QPointF(10, y), QPointF(17, y + 3), QPointF(10, y + 6), QPointF(3, y + 3)};
        p.drawPolygon(diamond);
    }
}

} // namespace

void addEffectsSymbolGlyphs(QHash<QString, SymbolGlyph>& glyphs)
{
    glyphs.insert(QStringLiteral("arrow.counterclockwise"), arrowCounterclockwise);
    glyphs.insert(QStringLiteral("square.and.arrow.down"), squareAndArrowDown);
    glyphs.insert(QStringLiteral("crop.rotate"), cropRotate);
    glyphs.insert(QStringLiteral("square.3.layers.3d"), squares3Layers);
}

} // namespace mivo::ui
