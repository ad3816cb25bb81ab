// The glyphs of a participant's state: microphone and camera (each with a
// slashed form whose slash is a second layer, so it can take its own
// colour), the raised hand, and the crown of hosts.

#include "SymbolGlyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace mivo::ui::glyph {

namespace {

void micBody(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawRoundedRect(QRectF(7, 2, 6, 10), 3, 3);
    p.drawArc(QRectF(4.5, 5.5, 11, 9.5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(10, 15), QPointF(10, 18));
    p.drawLine(QPointF(7, 18), QPointF(13, 18));
}

// The settings page's microphone: the body filled, on its stand.
void micFilled(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    p.drawArc(QRectF(4.5, 5.5, 11, 9.5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(10, 15), QPointF(10, 18));
    p.drawLine(QPointF(7, 18), QPointF(13, 18));
    fill(p, c);
    p.drawRoundedRect(QRectF(6.25, 1.5, 7.5, 11), 3.75, 3.75);
}

// The slash of the two-layer glyphs, top left to bottom right.
const QLineF kSlash(QPointF(3, 2.5), QPointF(17, 17.5));

void slashLayer(QPainter& p, const QColor& c) { slashWithGap(p, c, kSlash); }

QPainterPath handShape()
{
    // Four fingers, a palm and a thumb, joined into one outline.
    QPainterPath hand;
    const qreal tops[] = {4.5, 2.5, 3, 5};
    for (int i = 0; i < 4; ++i) {
        QPainterPath finger;
        finger.addRoundedRect(QRectF(5.6 + i * 2.6, tops[i], 2.4, 10), 1.2, 1.2);
        hand = hand.united(finger);
    }
    QPainterPath palm;
    palm.addRoundedRect(QRectF(5.6, 9, 10.2, 9.5), 3.5, 3.5);
    hand = hand.united(palm);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-1.2, -4.5, 2.4, 8), 1.2, 1.2);
    QTransform t;
    t.translate(4.6, 12.5);
    t.rotate(-35);
    hand = hand.united(t.map(thumb));
    return hand.simplified();
}

void handRaised(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.3);
    p.drawPath(handShape());
}

void handRaisedFill(QPainter& p, const QColor& c)
{
    fill(p, c);
    p.drawPath(handShape());
}

void crown(QPainter& p, const QColor& c)
{
    stroke(p, c, 1.5);
    QPainterPath path;
    path.moveTo(3, 15);
    path.lineTo(2.5, 6);
    path.lineTo(6.8, 10);
    path.lineTo(10, 4);
    path.lineTo(13.2, 10);
    path.lineTo(17.5, 6);
    path.lineTo(17, 15);
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(3.5, 17.5), QPointF(16.5, 17.5));
}

} // namespace

void addParticipantStateGlyphs(QHash<QString, Draw>& table)
{
    table.insert(QStringLiteral("crown"), crown);
    table.insert(QStringLiteral("hand.raised"), handRaised);
    table.insert(QStringLiteral("hand.raised.fill"), handRaisedFill);
    table.insert(QStringLiteral("mic.outline"), micBody);
    table.insert(QStringLiteral("microphone.fill"), micFilled);
    table.insert(QStringLiteral("mic.slash.outline"), micBody);
    // The camera of the main table under the slash, where that table has one
    // (otherwise the two-colour camera of the output views draws it).
    if (const Draw camera = table.value(QStringLiteral("camera.outline")))
        table.insert(QStringLiteral("camera.slash.outline"), camera);
}

void drawSecondLayer(const QString& name, QPainter& p, const QColor& c)
{
    if (name == QLatin1String("mic.slash.outline") || name == QLatin1String("camera.slash.outline"))
        slashLayer(p, c);
}

} // namespace mivo::ui::glyph
