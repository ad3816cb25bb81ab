// The Meeting tab's own symbols: "camera.fill", "plus.square.fill",
// "mivo.events.fill", "xmark.octagon" and "rectangle.portrait.and.arrow.forward".

#include "SymbolGlyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <numbers>

namespace mivo::ui::glyph {

namespace {

void cameraFill(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(1.5, 5, 12, 10), 2.5, 2.5);
    QPainterPath lens;
    // The body ends at x = 13.5 and the lens starts at 14.5, so a one-unit gap keeps the two
    // shapes apart.
    lens.moveTo(14.5, 9);
    lens.lineTo(18.5, 6);
    lens.lineTo(18.5, 14);
    lens.lineTo(14.5, 11);
    lens.closeSubpath();
    p.drawPath(lens);
}

// Runs `draw` at once in Clear mode, which makes the pixels it covers transparent whatever the
// colour, so the black pens and brushes of the callers only mark coverage. The target needs an
// alpha channel for the hole to show through. Save and restore keep the mode, and the pen and
// brush set inside `draw`, from reaching later drawing.
void cutOut(QPainter& p, const std::function<void()>& draw)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.restore();
}

void plusSquareFill(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2, 2, 16, 16), 3.5, 3.5);
    cutOut(p, [&p] {
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 6), QPointF(10, 14));
        p.drawLine(QPointF(6, 10), QPointF(14, 10));
    });
}

// A calendar sheet with a star: the events platform's sessions.
void eventsFill(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2, 3.5, 16, 14.5), 3, 3);
    p.drawRoundedRect(QRectF(5, 1.5, 2, 4), 1, 1);
    p.drawRoundedRect(QRectF(13, 1.5, 2, 4), 1, 1);
    cutOut(p, [&p] {
        p.setPen(QPen(Qt::black, 1.2));
        p.drawLine(QPointF(2, 7.5), QPointF(18, 7.5));
        QPainterPath star;
        // Ten points 36 degrees apart alternate between radius 3.8 and 1.6 around (10, 12.8).
        // Starting at -90 degrees puts a tip on top: i = 0 gives (10, 9), i = 5 the inner point
        // (10, 14.4).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 1.6 : 3.8;
            const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const QPointF pt(10 + r * std::cos(a), 12.8 + r * std::sin(a));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        // Without this the 1.2 pen would widen the star.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(star);
    });
}

void xmarkOctagon(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // The 22.5 degree start gives flat sides at top and bottom; the first corner is about
        // (17.4, 13.1).
        const double a = std::numbers::pi / 8 + i * std::numbers::pi / 4;
        octagon << QPointF(10 + 8 * std::cos(a), 10 + 8 * std::sin(a));
    }
    p.drawPolygon(octagon);
    p.drawLine(QPointF(7, 7), QPointF(13, 13));
    p.drawLine(QPointF(13, 7), QPointF(7, 13));
}

void portraitAndArrow(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath door;
    door.moveTo(11, 6);
    door.lineTo(11, 3);
    door.lineTo(3, 3);
    door.lineTo(3, 17);
    door.lineTo(11, 17);
    door.lineTo(11, 14);
    // The path stays open on the right between y = 6 and 14, which lets the arrow at y = 10 pass
    // out.
    p.drawPath(door);
    p.drawLine(QPointF(7, 10), QPointF(18, 10));
    p.drawLine(QPointF(18, 10), QPointF(15, 7));
    p.drawLine(QPointF(18, 10), QPointF(15, 13));
}

} // namespace

// Inserting replaces an entry already held under the same name.
void addMeetingGlyphs(QHash<QString, Draw>& table)
{
    table.insert(QStringLiteral("camera.fill"), cameraFill);
    table.insert(QStringLiteral("plus.square.fill"), plusSquareFill);
    table.insert(QStringLiteral("mivo.events.fill"), eventsFill);
    table.insert(QStringLiteral("xmark.octagon"), xmarkOctagon);
    table.insert(QStringLiteral("rectangle.portrait.and.arrow.forward"), portraitAndArrow);
}

} // namespace mivo::ui::glyph
