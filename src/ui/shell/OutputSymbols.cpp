// The glyphs of the output views: the input modes, the preview button, and
// the participant controls' two-colour microphone, camera and chat.

#include "ui/shell/SymbolTables.h"

#include <QPainter>
#include <QPainterPath>

namespace mivo::ui::symbols {

namespace {

QPen line(const QColor& c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The pen and brush stay set on the painter, so a glyph that strokes afterwards has to replace
// both, as personWave2Fill does.
void fillWith(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

// ---- input modes and the preview button ----

void personCropSquareFill(QPainter& p, const QColor& c)
{
    QPainterPath square;
    square.addRoundedRect(QRectF(2, 2, 16, 16), 3.5, 3.5);
    QPainterPath figure;
    figure.addEllipse(QPointF(10, 8), 3, 3);
    figure.addEllipse(QRectF(4.5, 12.2, 11, 9));
    fillWith(p, c);
    // The figure is taken out of the path rather than erased from the target, so whatever lies
    // behind the glyph is left as it was. The hole's head has radius 3 and the solid one drawn
    // next 2.2, which leaves a ring 0.8 wide around it.
    p.drawPath(square.subtracted(figure));
    // The shoulder ellipse runs down to y = 21 while the square ends at 18; the clip cuts off the
    // rest and follows the rounded corners.
    p.setClipPath(square);
    p.drawEllipse(QPointF(10, 8), 2.2, 2.2);
    p.drawEllipse(QRectF(5.3, 13, 9.4, 8));
    p.setClipping(false);
}

void screenshareFill(QPainter& p, const QColor& c)
{
    QPainterPath screen;
    screen.addRoundedRect(QRectF(1.5, 3, 17, 11.5), 2, 2);
    QPainterPath arrow;
    arrow.moveTo(10, 5.5);
    arrow.lineTo(13.5, 9);
    arrow.lineTo(11.2, 9);
    arrow.lineTo(11.2, 12);
    arrow.lineTo(8.8, 12);
    arrow.lineTo(8.8, 9);
    arrow.lineTo(6.5, 9);
    arrow.closeSubpath();
    fillWith(p, c);
    // Subtracting makes the arrow a hole in the screen. The bar below starts at y = 15.8, clear of
    // the screen's lower edge at 14.5.
    p.drawPath(screen.subtracted(arrow));
    p.drawRoundedRect(QRectF(6, 15.8, 8, 1.8), 0.9, 0.9);
}

void personWave2Fill(QPainter& p, const QColor& c)
{
    fillWith(p, c);
    p.drawEllipse(QPointF(8, 6.5), 3.2, 3.2);
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so this is
    // the upper half of the ellipse: a dome from y = 11 with its flat edge at 16.5.
    p.drawChord(QRectF(2, 11, 12, 11), 0, 180 * 16);
    p.setPen(line(c, 1.4));
    p.setBrush(Qt::NoBrush);
    // From -60 degrees over 120 degrees, each arc bulges to the right, away from the head.
    p.drawArc(QRectF(11.5, 3, 5, 7), -60 * 16, 120 * 16);
    p.drawArc(QRectF(12.5, 1, 6.5, 11), -60 * 16, 120 * 16);
}

void spotlightFill(QPainter& p, const QColor& c)
{
    fillWith(p, c);
    QPainterPath beam;
    beam.moveTo(8, 2);
    beam.lineTo(12, 2);
    beam.lineTo(17, 15);
    beam.lineTo(3, 15);
    beam.closeSubpath();
    QColor soft = c;
    // Scaling the alpha instead of setting it keeps a translucent colour in proportion: 1.0
    // becomes 0.45, 0.5 becomes 0.225.
    soft.setAlphaF(c.alphaF() * 0.45);
    p.setBrush(soft);
    p.drawPath(beam);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(7, 1, 6, 3), 1, 1);
    p.drawEllipse(QRectF(3, 14, 14, 4.5));
}

void arrowUpRightBottomLeftRectangle(QPainter& p, const QColor& c)
{
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 3.5, 16, 13), 2.5, 2.5);
    p.drawLine(QPointF(6.5, 12.5), QPointF(13.5, 7.5));
    // Both heads are pairs of short strokes that end on the diagonal's own end points, so moving
    // the diagonal means moving all four.
    p.drawLine(QPointF(10.5, 7.2), QPointF(13.5, 7.5));
    p.drawLine(QPointF(13.5, 7.5), QPointF(13.2, 10.5));
    p.drawLine(QPointF(6.5, 12.5), QPointF(9.5, 12.8));
    p.drawLine(QPointF(6.5, 12.5), QPointF(6.8, 9.5));
}

// ---- two-colour glyphs: the slash is the second layer ----

void slash(QPainter& p, const QColor& secondary)
{
    // Callers draw the body first, so the slash lies on top of it.
    p.setPen(line(secondary, 1.8));
    p.drawLine(QPointF(3, 2.5), QPointF(17, 17.5));
}

void micBody(QPainter& p, const QColor& c)
{
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(7, 2, 6, 10.5), 3, 3);
    // The lower half of an ellipse whose box ends at 6.5 + 9 = 15.5, exactly where the stem
    // begins.
    p.drawArc(QRectF(4.2, 6.5, 11.6, 9), 180 * 16, 180 * 16);
    p.drawLine(QPointF(10, 15.5), QPointF(10, 18));
    p.drawLine(QPointF(7.5, 18), QPointF(12.5, 18));
}

// The second colour goes unused; the parameter is there so that the function fits the PaletteDraw
// table.
void micOutline(QPainter& p, const QColor& c, const QColor&) { micBody(p, c); }

void micSlashOutline(QPainter& p, const QColor& c, const QColor& secondary)
{
    micBody(p, c);
    slash(p, secondary);
}

void cameraBody(QPainter& p, const QColor& c)
{
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.8, 5.5, 11.5, 9), 2, 2);
    QPainterPath lens;
    lens.moveTo(13.3, 9);
    lens.lineTo(18.2, 6.5);
    lens.lineTo(18.2, 13.5);
    lens.lineTo(13.3, 11);
    // The lens is left open because its ends sit on the body's right edge, x = 1.8 + 11.5 = 13.3,
    // which closes it.
    p.drawPath(lens);
}

void cameraOutline(QPainter& p, const QColor& c, const QColor&) { cameraBody(p, c); }

void cameraSlashOutline(QPainter& p, const QColor& c, const QColor& secondary)
{
    cameraBody(p, c);
    slash(p, secondary);
}

void chatOutline(QPainter& p, const QColor& c, const QColor&)
{
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 3, 16, 11), 4, 4);
    QPainterPath tail;
    tail.moveTo(6, 13);
    tail.lineTo(5, 17.5);
    tail.lineTo(10, 13.5);
    // The tail starts at y = 13, inside the bubble that ends at 14. Uniting the two removes the
    // lines where they overlap, so one continuous outline is stroked.
    p.drawPath(bubble.united(tail));
}

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QHash<QString, Draw>& outputGlyphs()
{
    static const QHash<QString, Draw> g = {
        {QStringLiteral("person.crop.square.fill"), personCropSquareFill},
        {QStringLiteral("screenshare.fill"), screenshareFill},
        {QStringLiteral("person.wave.2.fill"), personWave2Fill},
        {QStringLiteral("spotlight.fill"), spotlightFill},
        {QStringLiteral("arrow.up.right.bottomleft.rectangle"), arrowUpRightBottomLeftRectangle},
    };
    return g;
}

// Kept apart from outputGlyphs because these functions take a second colour.
const QHash<QString, PaletteDraw>& paletteGlyphs()
{
    static const QHash<QString, PaletteDraw> g = {
        {QStringLiteral("mic.outline"), micOutline},
        {QStringLiteral("mic.slash.outline"), micSlashOutline},
        {QStringLiteral("camera.outline"), cameraOutline},
        {QStringLiteral("camera.slash.outline"), cameraSlashOutline},
        {QStringLiteral("chat.outline"), chatOutline},
    };
    return g;
}

} // namespace mivo::ui::symbols
