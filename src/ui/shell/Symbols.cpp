/*
 * Turns a symbol name into a pixmap or icon by running a small QPainter routine for it. A name is
 * looked up in the main table built here, then in the output, control and palette tables; the
 * first match draws, and a name found in none of them gives the fallback square. The pixmap and
 * icon functions all end in paletteSymbolPixmap, which sets up the transparent, scaled canvas the
 * glyph routines rely on. Only cachedSymbolPixmap keeps its result for reuse, while the others
 * draw anew at each call.
 */
#include "Symbols.h"
#include "SymbolGlyphs.h"
#include "SymbolTables.h"

#include "EffectsSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <functional>

namespace mivo::ui {

namespace glyph {

// Leaves the painter set for outlines: the empty brush keeps closed shapes hollow. The state stays
// until the next stroke or fill, so glyphs that mix both switch in between. Round caps reach half
// the width past each end point.
void stroke(QPainter& p, const QColor& c, qreal w)
{
    QPen pen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}
// The counterpart of stroke: without a pen, shapes end exactly at their given edges instead of
// growing by half a line width.
void fill(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

// Must run after the first layer is drawn, since it erases part of it. With the default width of
// 1.6 the cleared band of 4.2 leaves (4.2 - 1.6) / 2 = 1.3 units free on each side of the slash.
void slashWithGap(QPainter& p, const QColor& c, const QLineF& slash, qreal width)
{
    // A gap in what is drawn already on either side of the slash, so the two
    // do not run into each other (nor two colours, for a second layer).
    p.save();
    // Clear makes the covered pixels transparent whatever the pen's colour, so the black below is
    // never seen.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    stroke(p, Qt::black, 4.2);
    p.drawLine(slash);
    // Ends Clear mode; without this the slash itself would erase instead of paint.
    p.restore();
    stroke(p, c, width);
    p.drawLine(slash);
}

} // namespace glyph

namespace {

using glyph::Draw;
using glyph::fill;
using glyph::stroke;

void gear(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    QPainterPath path;
    const QPointF o(10, 10);
    // Each tooth is drawn pointing up from the centre and turned into place. For i = 2 the turn is
    // 90 degrees, so the tooth runs from (16.2, 10) to (18.4, 10). Saving and restoring inside the
    // loop keeps the shifts and turns from adding up.
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(o);
        p.rotate(i * 45.0);
        p.drawLine(QPointF(0, -6.2), QPointF(0, -8.4));
        p.restore();
    }
    p.drawEllipse(o, 6.0, 6.0);
    p.drawEllipse(o, 2.4, 2.4);
}

// The gear filled, its hub open: the capture pill's settings button.
void gearFill(QPainter& p, const QColor& c)
{
    fill(p, c);
    const QPointF o(10, 10);
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(o);
        p.rotate(i * 45.0);
        // The tooth spans 5 to 9 units from the centre, so its inner end disappears under the disc
        // of radius 6.6 and no seam shows.
        p.drawRoundedRect(QRectF(-1.6, -9, 3.2, 4), 0.8, 0.8);
        p.restore();
    }
    p.drawEllipse(o, 6.6, 6.6);
    p.save();
    // Punches the hub out of the disc so that the background shows through; it has to follow the
    // disc, and the restore brings normal painting back.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(o, 2.6, 2.6);
    p.restore();
}

void grid3x3Fill(QPainter& p, const QColor& c)
{
    fill(p, c);
    // Cells of 4.3 at a pitch of 5.3 leave gaps of 1; the last one runs from 13.1 to 17.4, which
    // keeps the grid nearly centred in the box.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            p.drawRoundedRect(QRectF(2.5 + col * 5.3, 2.5 + r * 5.3, 4.3, 4.3), 1, 1);
}

void grid2x2(QPainter& p, const QColor& c)
{
    fill(p, c);
    // A pitch of 8 with cells of 7 gives 2.5 to 9.5 and 10.5 to 17.5, a gap of 1 centred on 10.
    // Two names in the table share this drawing.
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 2; ++col)
            p.drawRoundedRect(QRectF(2.5 + col * 8, 2.5 + r * 8, 7, 7), 1.5, 1.5);
}

void split2x2(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    p.drawRoundedRect(QRectF(2, 3, 16, 14), 2, 2);
    p.drawLine(QPointF(10, 3), QPointF(10, 17));
    p.drawLine(QPointF(2, 10), QPointF(18, 10));
}

void lines3(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.8);
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(3, 5 + i * 5), QPointF(17, 5 + i * 5));
}

void waveform(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.8);
    const qreal heights[] = {4, 10, 14, 8, 12, 5};
    // The bars are centred on y = 10, so a height of 14 runs from 3 to 17. The loop count must
    // match the number of heights; x goes from 3 to 17.
    for (int i = 0; i < 6; ++i) {
        const qreal x = 3 + i * 2.8;
        p.drawLine(QPointF(x, 10 - heights[i] / 2), QPointF(x, 10 + heights[i] / 2));
    }
}

void people(QPainter& p, const QColor& c)
{
    fill(p, c);
    p.drawEllipse(QPointF(7, 6.5), 3, 3);
    p.drawEllipse(QPointF(14, 7.5), 2.5, 2.5);
    // Qt takes arc angles in sixteenths of a degree, hence the factor 16. A chord from 0 over 180
    // degrees is the upper half of the ellipse closed by a flat base; both figures get their base
    // at y = 15.5.
    p.drawChord(QRectF(1.5, 10.5, 11, 10), 0, 180 * 16);
    p.drawChord(QRectF(10, 11.5, 9, 8), 0, 180 * 16);
}

void slash(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 3.5, 3.5);
    p.drawLine(QPointF(12.5, 5.5), QPointF(7.5, 14.5));
}

void display(QPainter& p, const QColor& c)
{
    stroke(p, c);
    p.drawRoundedRect(QRectF(2, 3, 16, 11), 1.5, 1.5);
    p.drawLine(QPointF(7, 17), QPointF(13, 17));
    p.drawLine(QPointF(10, 14), QPointF(10, 17));
}

void sliders(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    const qreal knobs[] = {6, 13, 9};
    for (int i = 0; i < 3; ++i) {
        const qreal y = 5 + i * 5;
        p.drawLine(QPointF(2.5, y), QPointF(17.5, y));
        // fill removes the pen, so without this save and restore the tracks after the first knob
        // would not be drawn.
        p.save();
        fill(p, c);
        p.drawEllipse(QPointF(knobs[i], y), 2, 2);
        p.restore();
    }
}

// A camera struck through, in one colour.
void videoLoss(QPainter& p, const QColor& c) { symbols::paletteGlyphs().value(QStringLiteral("camera.slash.outline"))(p, c, c); }

void headset(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.6);
    // The upper half of a circle, ending at (3, 10) and (17, 10), where the two ear cups start and
    // cover the line ends.
    p.drawArc(QRectF(3, 3, 14, 14), 0, 180 * 16);
    fill(p, c);
    p.drawRoundedRect(QRectF(2.5, 10, 4, 6.5), 1.5, 1.5);
    p.drawRoundedRect(QRectF(13.5, 10, 4, 6.5), 1.5, 1.5);
}

void connectedApps(QPainter& p, const QColor& c)
{
    fill(p, c);
    p.drawRoundedRect(QRectF(3, 1.5, 8, 7), 2, 2);
    p.drawRoundedRect(QRectF(9, 11.5, 8, 7), 2, 2);
    stroke(p, c, 1.4);
    // The elbow leaves the upper box at its bottom edge, y = 8.5, and meets the lower box halfway
    // up its left side, at (9, 15).
    p.drawLine(QPointF(7, 8.5), QPointF(7, 15));
    p.drawLine(QPointF(7, 15), QPointF(9, 15));
}

void recordCircle(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
    fill(p, c);
    p.drawEllipse(QPointF(10, 10), 4, 4);
}

void stopFill(QPainter& p, const QColor& c)
{
    fill(p, c);
    p.drawRoundedRect(QRectF(4, 4, 12, 12), 2, 2);
}

void ellipsis(QPainter& p, const QColor& c)
{
    fill(p, c);
    for (double x : {4.0, 10.0, 16.0})
        p.drawEllipse(QPointF(x, 10), 1.6, 1.6);
}

void folder(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    QPainterPath f;
    f.moveTo(2.5, 5);
    f.lineTo(8, 5);
    f.lineTo(9.5, 7);
    f.lineTo(17.5, 7);
    f.lineTo(17.5, 16);
    f.lineTo(2.5, 16);
    // Closing the path draws the left edge and gives that corner a round join like the others.
    f.closeSubpath();
    p.drawPath(f);
}

void arrowClockwise(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    // Positive spans run counter-clockwise in Qt: starting at 100 degrees and sweeping 290 ends at
    // 30, which leaves the opening at the upper right. The arrowhead sits at the 100 degree end,
    // near (9, 4.1), and points right into the opening, so the arrow reads as clockwise.
    p.drawArc(QRectF(4, 4, 12, 12), 100 * 16, 290 * 16);
    fill(p, c);
    QPainterPath head;
    head.moveTo(9, 1.5);
    head.lineTo(13, 4.3);
    head.lineTo(9, 7);
    head.closeSubpath();
    p.drawPath(head);
}

void docMagnifier(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    p.drawRoundedRect(QRectF(3, 2, 11, 15), 1.5, 1.5);
    p.drawLine(QPointF(5.5, 6), QPointF(11.5, 6));
    p.drawLine(QPointF(5.5, 9), QPointF(9, 9));
    // The lens is drawn over the page's right edge without clearing it, so the edge shows through.
    // The handle begins on the rim: 12.5 + 3 × 0.707 is about 14.6.
    p.drawEllipse(QPointF(12.5, 12.5), 3, 3);
    p.drawLine(QPointF(14.6, 14.6), QPointF(17.5, 17.5));
}

void warningTriangle(QPainter& p, const QColor& c)
{
    // Palette rendering: the triangle takes the colour given, the mark is white.
    QPainterPath tri;
    tri.moveTo(10, 2);
    tri.lineTo(18.5, 17);
    tri.lineTo(1.5, 17);
    tri.closeSubpath();
    fill(p, c);
    p.drawPath(tri);
    // The mark ignores the colour passed in, so it stays opaque white even when the triangle is
    // drawn with a translucent colour, as in a disabled icon.
    fill(p, Qt::white);
    p.drawRoundedRect(QRectF(9.1, 6.5, 1.8, 6), 0.9, 0.9);
    p.drawEllipse(QPointF(10, 14.6), 1.1, 1.1);
}

void xmark(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.8);
    p.drawLine(QPointF(5, 5), QPointF(15, 15));
    p.drawLine(QPointF(15, 5), QPointF(5, 15));
}

void xmarkCircle(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawEllipse(QPointF(10, 10), 8, 8);
    p.drawLine(QPointF(7, 7), QPointF(13, 13));
    p.drawLine(QPointF(13, 7), QPointF(7, 13));
}

void multiplyCircleFill(QPainter& p, const QColor& c)
{
    fill(p, c);
    p.drawEllipse(QPointF(10, 10), 8, 8);
    // The cross is painted in a fixed dark grey on top of the disc, not cut out of it as
    // circleFillWith does, so it looks the same on any background.
    QPen pen(QColor(40, 40, 40), 1.8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(7, 7), QPointF(13, 13));
    p.drawLine(QPointF(13, 7), QPointF(7, 13));
}

void arrowRightCircle(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawEllipse(QPointF(10, 10), 8, 8);
    p.drawLine(QPointF(6, 10), QPointF(14, 10));
    p.drawLine(QPointF(10.5, 6.5), QPointF(14, 10));
    p.drawLine(QPointF(10.5, 13.5), QPointF(14, 10));
}

void microphone(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawRoundedRect(QRectF(6.5, 2, 6, 10), 3, 3);
    // Starting at 180 degrees and sweeping another 180 draws the lower half, a cradle under the
    // body whose lowest point, (9.5, 15), is where the stand begins.
    p.drawArc(QRectF(4, 6, 11, 9), 180 * 16, 180 * 16);
    p.drawLine(QPointF(9.5, 15), QPointF(9.5, 18));
    fill(p, c);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(14 + i * 2, 17), 0.8, 0.8);
}

void speakerWave(QPainter& p, const QColor& c)
{
    fill(p, c);
    QPainterPath s;
    s.moveTo(2.5, 7.5);
    s.lineTo(6, 7.5);
    s.lineTo(10, 4);
    s.lineTo(10, 16);
    s.lineTo(6, 12.5);
    s.lineTo(2.5, 12.5);
    s.closeSubpath();
    p.drawPath(s);
    stroke(p, c, 1.4);
    // From -60 to +60 degrees only the right-hand part of each ellipse is drawn; both are centred
    // on y = 10, level with the speaker.
    p.drawArc(QRectF(8, 6, 6, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(7, 3, 10, 14), -60 * 16, 120 * 16);
}

void person(QPainter& p, const QColor& c)
{
    fill(p, c);
    p.drawEllipse(QPointF(10, 7), 3.5, 3.5);
    p.drawChord(QRectF(3.5, 11.5, 13, 11), 0, 180 * 16);
}

// ---- the command browser's symbols ----

void personOutline(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawEllipse(QPointF(10, 6.8), 3.3, 3.3);
    // An arc, unlike the chord of the filled person, has no base line, so the shoulders stay open
    // at the bottom.
    p.drawArc(QRectF(4, 12, 12, 10), 0, 180 * 16);
}

void globe(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
    p.drawEllipse(QPointF(10, 10), 3.2, 7.5);
    p.drawLine(QPointF(2.5, 10), QPointF(17.5, 10));
}

void arrowUpRight(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.8);
    p.drawLine(QPointF(5, 15), QPointF(15, 5));
    p.drawLine(QPointF(7.5, 5), QPointF(15, 5));
    p.drawLine(QPointF(15, 5), QPointF(15, 12.5));
}

void chevronDown(QPainter& p, const QColor& c)
{
    stroke(p, c, 2.4);
    // The two lines share the point (10, 13); as separate lines they get no join, and the round
    // caps are what makes the corner smooth.
    p.drawLine(QPointF(4, 7), QPointF(10, 13));
    p.drawLine(QPointF(10, 13), QPointF(16, 7));
}

void chevronRight(QPainter& p, const QColor& c)
{
    stroke(p, c, 2.4);
    p.drawLine(QPointF(7, 4), QPointF(13, 10));
    p.drawLine(QPointF(13, 10), QPointF(7, 16));
}

void magnifier(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.7);
    p.drawEllipse(QPointF(8.5, 8.5), 5, 5);
    p.drawLine(QPointF(12.2, 12.2), QPointF(17, 17));
}

// Cuts a mark out of a disc by geometry: `cut` adds the mark's centre lines to an empty path, the
// stroker widens them into an area 2 units across, and that area is subtracted before painting.
// The mark becomes a real hole, and no Clear mode is needed that would also erase what lies
// beneath the disc.
void circleFillWith(QPainter& p, const QColor& c, const std::function<void(QPainterPath&)>& cut)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(10, 10), 8.5, 8.5);
    QPainterPath mark;
    cut(mark);
    QPainterPathStroker stroker;
    stroker.setWidth(2.0);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    fill(p, c);
    p.drawPath(disc.subtracted(stroker.createStroke(mark)));
}

void xmarkCircleFill(QPainter& p, const QColor& c)
{
    circleFillWith(p, c, [](QPainterPath& m) {
        m.moveTo(7, 7);
        m.lineTo(13, 13);
        // Starts a second, separate line; without the move the cut would also run along the side
        // from (13, 13) to (13, 7).
        m.moveTo(13, 7);
        m.lineTo(7, 13);
    });
}

void checkmarkCircleFill(QPainter& p, const QColor& c)
{
    // One continuous path, so the stroker's round join applies at the bend of the tick.
    circleFillWith(p, c, [](QPainterPath& m) {
        m.moveTo(6.2, 10.3);
        m.lineTo(8.8, 12.9);
        m.lineTo(13.8, 7.2);
    });
}

void plus(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.8);
    p.drawLine(QPointF(10, 4), QPointF(10, 16));
    p.drawLine(QPointF(4, 10), QPointF(16, 10));
}

void minus(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.8);
    p.drawLine(QPointF(4, 10), QPointF(16, 10));
}

void pencil(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    QPainterPath body;
    body.moveTo(4, 16);
    body.lineTo(4.8, 12.6);
    body.lineTo(13.6, 3.8);
    body.lineTo(16.2, 6.4);
    body.lineTo(7.4, 15.2);
    body.closeSubpath();
    p.drawPath(body);
    // Marks off the blunt end. Its end points lie exactly on the two long edges, where x + y is
    // 17.4 and 22.6.
    p.drawLine(QPointF(11.8, 5.6), QPointF(14.4, 8.2));
}

void checkmark(QPainter& p, const QColor& c)
{
    stroke(p, c, 2.2);
    p.drawLine(QPointF(4, 10.5), QPointF(8.2, 14.5));
    p.drawLine(QPointF(8.2, 14.5), QPointF(16, 5.5));
}

void docOnDoc(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    p.drawRoundedRect(QRectF(7, 6, 9, 11.5), 1.8, 1.8);
    QPainterPath back;
    // Only the visible left and top edges of the rear page are drawn, stopping short of the front
    // page, so nothing has to be erased where the two overlap.
    back.moveTo(4, 13.5);
    back.lineTo(4, 4.3);
    back.quadTo(4, 2.5, 5.8, 2.5);
    back.lineTo(12, 2.5);
    p.drawPath(back);
}

// A page with a folded corner and lines of text: a text file.
void textDocument(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    p.drawPolygon(QPolygonF({QPointF(4, 2.5), QPointF(12, 2.5), QPointF(16, 6.5), QPointF(16, 17.5), QPointF(4, 17.5)}));
    // The fold is an open polyline: a polygon would draw the slanted corner edge a second time.
    p.drawPolyline(QPolygonF({QPointF(12, 2.5), QPointF(12, 6.5), QPointF(16, 6.5)}));
    for (double y : {9.5, 12.0, 14.5})
        p.drawLine(QPointF(7, y), QPointF(13, y));
}

void docBadgeExclamation(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    QPainterPath doc;
    doc.moveTo(12, 2.5);
    doc.lineTo(5, 2.5);
    doc.quadTo(3.5, 2.5, 3.5, 4);
    doc.lineTo(3.5, 16);
    doc.quadTo(3.5, 17.5, 5, 17.5);
    doc.lineTo(9, 17.5);
    // The outline is left open at the lower right, between (9, 17.5) and (15.5, 9), to make room
    // for the badge.
    doc.moveTo(12, 2.5);
    doc.lineTo(15.5, 6);
    doc.lineTo(15.5, 9);
    p.drawPath(doc);
    fill(p, c);
    p.drawEllipse(QPointF(14.5, 14.5), 4.5, 4.5);
    // Cuts the exclamation mark out of the badge as a transparent hole, so it must come after the
    // badge is filled.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(13.8, 11.8, 1.4, 3.4));
    p.drawEllipse(QPointF(14.5, 16.6), 0.8, 0.8);
    // Puts back the mode the painter started with in paletteSymbolPixmap, because the same painter
    // goes on to drawSecondLayer after this glyph.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Settings pages: information, add and reset marks.
void infoCircle(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.4);
    p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
    p.drawLine(QPointF(10, 9), QPointF(10, 14.5));
    fill(p, c);
    p.drawEllipse(QPointF(10, 6), 1.1, 1.1);
}

void plusCircleFill(QPainter& p, const QColor& c)
{
    fill(p, c);
    p.drawEllipse(QPointF(10, 10), 8, 8);
    // A fixed dark mark painted over the disc; only the disc follows the requested colour.
    QPen pen(QColor(30, 30, 30), 2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(10, 6), QPointF(10, 14));
    p.drawLine(QPointF(6, 10), QPointF(14, 10));
}

void arrowUturnBackward(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.6);
    QPainterPath path;
    path.moveTo(5, 7);
    path.lineTo(12, 7);
    // A negative sweep runs clockwise: from the top of the circle at (12, 7), where the path
    // already stands, round the right side to (12, 15). Were the start elsewhere, arcTo would add
    // a connecting line.
    path.arcTo(QRectF(8, 7, 8, 8), 90, -180);
    path.lineTo(8, 15);
    p.drawPath(path);
    p.drawLine(QPointF(5, 7), QPointF(8, 4));
    p.drawLine(QPointF(5, 7), QPointF(8, 10));
}

// Built once, on the first call, and then shared as a constant reference. That lets
// paletteSymbolPixmap compare an iterator from one call with the end from another.
const QHash<QString, Draw>& glyphs()
{
    static const QHash<QString, Draw> g = [] {
        QHash<QString, Draw> h = {
        {QStringLiteral("gearshape"), gear},
        {QStringLiteral("gearshape.fill"), gearFill},
        {QStringLiteral("square.grid.3x3.fill"), grid3x3Fill},
        {QStringLiteral("text.document"), textDocument},
        {QStringLiteral("xmark.circle.fill"), xmarkCircleFill},
        {QStringLiteral("checkmark.circle.fill"), checkmarkCircleFill},
        {QStringLiteral("plus"), plus},
        {QStringLiteral("minus"), minus},
        {QStringLiteral("rectangle.grid.2x2.fill"), grid2x2},
        {QStringLiteral("square.grid.2x2.fill"), grid2x2},
        {QStringLiteral("rectangle.split.2x2"), split2x2},
        {QStringLiteral("line.3.horizontal"), lines3},
        {QStringLiteral("audio"), waveform},
        {QStringLiteral("person.2.fill"), people},
        {QStringLiteral("person.fill"), person},
        {QStringLiteral("slash.commands"), slash},
        {QStringLiteral("display"), display},
        {QStringLiteral("slider.horizontal.3"), sliders},
        {QStringLiteral("video.loss"), videoLoss},
        {QStringLiteral("headset.fill"), headset},
        {QStringLiteral("app.connected.to.app.below.fill"), connectedApps},
        {QStringLiteral("record.circle"), recordCircle},
        {QStringLiteral("stop.fill"), stopFill},
        {QStringLiteral("ellipsis"), ellipsis},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("arrow.clockwise"), arrowClockwise},
        {QStringLiteral("doc.text.magnifyingglass"), docMagnifier},
        {QStringLiteral("exclamationmark.triangle.fill"), warningTriangle},
        {QStringLiteral("xmark"), xmark},
        {QStringLiteral("xmark.circle"), xmarkCircle},
        {QStringLiteral("multiply.circle.fill"), multiplyCircleFill},
        {QStringLiteral("arrow.right.circle"), arrowRightCircle},
        {QStringLiteral("microphone.badge.ellipsis"), microphone},
        {QStringLiteral("speaker.wave.2"), speakerWave},
        {QStringLiteral("person"), personOutline},
        {QStringLiteral("globe.americas"), globe},
        {QStringLiteral("arrow.up.right"), arrowUpRight},
        {QStringLiteral("chevron.down"), chevronDown},
        {QStringLiteral("chevron.right"), chevronRight},
        {QStringLiteral("magnifyingglass"), magnifier},
        {QStringLiteral("pencil"), pencil},
        {QStringLiteral("checkmark"), checkmark},
        {QStringLiteral("doc.on.doc"), docOnDoc},
        {QStringLiteral("doc.badge.exclamationmark"), docBadgeExclamation},
        {QStringLiteral("info.circle"), infoCircle},
        {QStringLiteral("plus.circle.fill"), plusCircleFill},
        {QStringLiteral("arrow.uturn.backward"), arrowUturnBackward},
        };
        // This reads "camera.outline" from the table as it stands now, so an entry added by the
        // calls below would come too late for it. The list above has no such name, so
        // "camera.slash.outline" is not added here and the lookup can go on to the palette table.
        glyph::addParticipantStateGlyphs(h);
        glyph::addMeetingGlyphs(h);
        addEffectsSymbolGlyphs(h);
        addPreviewSymbolGlyphs(h);
        return h;
    }();
    return g;
}

} // namespace

// Searches the same four tables as paletteSymbolPixmap. A table added to one must be added to the
// other, or the answer will no longer tell whether the fallback square is drawn.
bool hasSymbol(const QString& name)
{
    return glyphs().contains(name) || symbols::outputGlyphs().contains(name) || symbols::controlGlyphs().contains(name) ||
           symbols::paletteGlyphs().contains(name);
}

// dpr has no default in this overload, so a call with a single colour resolves to the one-colour
// form.
QPixmap symbolPixmap(const QString& name, int size, const QColor& primary, const QColor& secondary, qreal dpr)
{
    return paletteSymbolPixmap(name, size, primary, secondary, dpr);
}

QPixmap paletteSymbolPixmap(const QString& name, int size, const QColor& primary, const QColor& secondary, qreal dpr)
{
    // The pixmap is allocated in device pixels: size 20 at a dpr of 2 gives 40 × 40.
    QPixmap pm(QSize(size, size) * dpr);
    // Set before the painter is opened, so that it works in units of `size` and the scale below
    // need not include dpr.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content. The transparent fill also gives it the alpha channel
    // that the glyphs' Clear cuts depend on.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 20-unit box onto the requested size: at size 30 the factor is 1.5 and the centre
    // (10, 10) lands on (15, 15).
    p.scale(size / 20.0, size / 20.0);
    // The order decides when a name is in more than one table: the main table wins over the three
    // others.
    if (const auto it = glyphs().constFind(name); it != glyphs().constEnd()) {
        (*it)(p, primary);
        // Comes after the first layer because it clears a gap in it; for names without a second
        // layer it draws nothing.
        glyph::drawSecondLayer(name, p, secondary);
    } else if (const auto o = symbols::outputGlyphs().constFind(name); o != symbols::outputGlyphs().constEnd()) {
        (*o)(p, primary);
    } else if (const auto k = symbols::controlGlyphs().constFind(name); k != symbols::controlGlyphs().constEnd()) {
        (*k)(p, primary);
    } else if (const auto two = symbols::paletteGlyphs().constFind(name); two != symbols::paletteGlyphs().constEnd()) {
        (*two)(p, primary, secondary);
    } else {
        stroke(p, primary, 1.4);
        p.drawRoundedRect(QRectF(3, 3, 14, 14), 3, 3);
    }
    return pm;
}

QPixmap cachedSymbolPixmap(const QString& name, int size, const QColor& primary, qreal dpr, const QColor& secondary)
{
    // Resolved before the key is built, so leaving out `secondary` and passing the primary colour
    // share one cache entry.
    const QColor second = secondary.isValid() ? secondary : primary;
    // The key must hold each input that changes the pixels, or a request would get another's
    // pixmap. The colours include alpha: "xmark" at 16 in opaque white with dpr 2 gives
    // "mivo-symbol/xmark/16/4294967295/4294967295/2".
    const QString key = QStringLiteral("mivo-symbol/%1/%2/%3/%4/%5")
                            .arg(name, QString::number(size), QString::number(primary.rgba()),
                                 QString::number(second.rgba()), QString::number(dpr));
    QPixmap pm;
    // The cache is limited in size and may drop entries, so a glyph drawn before can miss again
    // and is simply redrawn. The pixmap is returned even if the insert does not keep it.
    if (!QPixmapCache::find(key, &pm)) {
        pm = paletteSymbolPixmap(name, size, primary, second, dpr);
        QPixmapCache::insert(key, pm);
    }
    return pm;
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color, qreal dpr)
{
    // With the same colour for both layers a slash matches its glyph, and the cleared gap still
    // sets the two apart.
    return paletteSymbolPixmap(name, size, color, color, dpr);
}

QIcon symbolIcon(const QString& name, const QColor& color, int size)
{
    QIcon icon;
    icon.addPixmap(symbolPixmap(name, size, color), QIcon::Normal);
    // The disabled state keeps the red, green and blue but sets alpha to 110 of 255, about 43
    // percent, in place of the colour's own alpha. Without this pixmap QIcon would derive a
    // disabled look from the normal one.
    icon.addPixmap(symbolPixmap(name, size, QColor(color.red(), color.green(), color.blue(), 110)), QIcon::Disabled);
    return icon;
}

} // namespace mivo::ui
