// The glyphs of the effects preview's toolbar, its handles and the
// Overlays page: guides, aspect mask, scopes, the rotation knob, trash and
// the rectangle with a plus.

#include "EffectsSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace mivo::ui {

namespace {

// Sets both pen and brush on the painter and does not restore them. The glyphs below call it
// first, because drawRoundedRect, drawEllipse and drawPath fill with whatever brush is current,
// and one left by earlier drawing would turn an outline into a solid shape.
void strokeWith(QPainter& p, const QColor& c, qreal w = 1.5)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

void grid(QPainter& p, const QColor& c)
{
    strokeWith(p, c, 1.4);
    p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 2, 2);
    // The two offsets cut the 15-unit frame into thirds, 2.5 + 5 = 7.5 and 7.5 + 5 = 12.5, and the
    // same value places the vertical and the horizontal line.
    for (double x : {7.5, 12.5}) {
        p.drawLine(QPointF(x, 2.5), QPointF(x, 17.5));
        p.drawLine(QPointF(2.5, x), QPointF(17.5, x));
    }
}

void plusRectangle(QPainter& p, const QColor& c)
{
    strokeWith(p, c, 1.4);
    p.drawRoundedRect(QRectF(2, 4, 16, 12), 2.5, 2.5);
    p.drawLine(QPointF(10, 7), QPointF(10, 13));
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
}

void rectangleInsetFilled(QPainter& p, const QColor& c)
{
    strokeWith(p, c, 1.4);
    p.drawRoundedRect(QRectF(2, 4, 16, 12), 2.5, 2.5);
    // The frame is drawn before the brush is set, or it would be filled too. Without a pen the
    // inner plate keeps exactly its 10 by 6 size.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5, 7, 10, 6), 1.2, 1.2);
}

void aspectRatio(QPainter& p, const QColor& c)
{
    strokeWith(p, c, 1.4);
    p.drawRoundedRect(QRectF(2, 4, 16, 12), 2.5, 2.5);
    // The second bracket is the first turned half round the centre (10, 10): the corner (5, 7)
    // becomes (15, 13).
    p.drawLine(QPointF(5, 10), QPointF(5, 7));
    p.drawLine(QPointF(5, 7), QPointF(8, 7));
    p.drawLine(QPointF(15, 10), QPointF(15, 13));
    p.drawLine(QPointF(15, 13), QPointF(12, 13));
}

void linesMeasurementHorizontal(QPainter& p, const QColor& c)
{
    // Histogram bars on a base line.
    strokeWith(p, c, 1.4);
    p.drawLine(QPointF(2.5, 17), QPointF(17.5, 17));
    // Heights are subtracted because y grows downwards: the tallest bar runs from 15 up to 3. The
    // last one stands at 4.5 + 4 * 2.8 = 15.7. The loop bound must match the number of entries.
    const double heights[] = {5, 9, 12, 8, 4};
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(4.5 + i * 2.8, 15), QPointF(4.5 + i * 2.8, 15 - heights[i]));
}

void scope(QPainter& p, const QColor& c)
{
    strokeWith(p, c, 1.4);
    p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
    p.drawEllipse(QPointF(10, 10), 3.5, 3.5);
    // Each tick crosses the outer ring, from 8.5 to 5 units off the centre, and stops short of the
    // inner ring's 3.5.
    p.drawLine(QPointF(10, 1.5), QPointF(10, 5));
    p.drawLine(QPointF(10, 15), QPointF(10, 18.5));
    p.drawLine(QPointF(1.5, 10), QPointF(5, 10));
    p.drawLine(QPointF(15, 10), QPointF(18.5, 10));
}

void waveformPathEcg(QPainter& p, const QColor& c)
{
    strokeWith(p, c, 1.5);
    QPainterPath path;
    path.moveTo(1.5, 10);
    path.lineTo(6, 10);
    path.lineTo(8, 4);
    path.lineTo(11, 16);
    path.lineTo(13, 8);
    path.lineTo(14.5, 10);
    path.lineTo(18.5, 10);
    p.drawPath(path);
}

void rotateKnob(QPainter& p, const QColor& c)
{
    // Two arrow heads chasing each other round a circle, counter-clockwise.
    strokeWith(p, c, 2.2);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The arcs
    // cover 20 to 160 and 200 to 340 degrees, which leaves a 40-degree gap on the left and on the
    // right for the strokes below.
    p.drawArc(QRectF(4, 4, 12, 12), 20 * 16, 140 * 16);
    p.drawArc(QRectF(4, 4, 12, 12), 200 * 16, 140 * 16);
    p.drawLine(QPointF(4.4, 7.2), QPointF(3.4, 11));
    p.drawLine(QPointF(15.6, 12.8), QPointF(16.6, 9));
}

void trash(QPainter& p, const QColor& c)
{
    strokeWith(p, c, 1.4);
    p.drawLine(QPointF(3.5, 5), QPointF(16.5, 5));
    p.drawLine(QPointF(8, 5), QPointF(8.5, 2.8));
    p.drawLine(QPointF(8.5, 2.8), QPointF(11.5, 2.8));
    p.drawLine(QPointF(11.5, 2.8), QPointF(12, 5));
    // The can is left open at the top, where the lid line at y = 5 closes it to the eye.
    QPainterPath can;
    can.moveTo(5, 5);
    can.lineTo(6, 17.5);
    can.lineTo(14, 17.5);
    can.lineTo(15, 5);
    p.drawPath(can);
    p.drawLine(QPointF(8.5, 8), QPointF(8.8, 14.5));
    p.drawLine(QPointF(11.5, 8), QPointF(11.2, 14.5));
}

} // namespace

// Inserting under a name already in the hash replaces the glyph held there.
void addPreviewSymbolGlyphs(QHash<QString, SymbolGlyph>& glyphs)
{
    glyphs.insert(QStringLiteral("grid"), grid);
    glyphs.insert(QStringLiteral("plus.rectangle"), plusRectangle);
    glyphs.insert(QStringLiteral("rectangle.inset.filled"), rectangleInsetFilled);
    glyphs.insert(QStringLiteral("aspectratio"), aspectRatio);
    glyphs.insert(QStringLiteral("lines.measurement.horizontal"), linesMeasurementHorizontal);
    glyphs.insert(QStringLiteral("scope"), scope);
    glyphs.insert(QStringLiteral("waveform.path.ecg"), waveformPathEcg);
    glyphs.insert(QStringLiteral("arrow.trianglehead.2.counterclockwise.rotate.90"), rotateKnob);
    glyphs.insert(QStringLiteral("trash"), trash);
}

} // namespace mivo::ui
