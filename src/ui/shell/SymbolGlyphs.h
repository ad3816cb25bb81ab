#pragma once
// Inside the symbol module: the drawing helpers its glyph files share.
// Every glyph is drawn into a 20 × 20 box; the painter is scaled to the size.

#include <QColor>
#include <QHash>
#include <QString>

#include <functional>

class QLineF;
class QPainter;

namespace mivo::ui::glyph {

using Draw = std::function<void(QPainter&, const QColor&)>;

void stroke(QPainter& p, const QColor& c, qreal w = 1.6);
void fill(QPainter& p, const QColor& c);
// A slash struck through what is drawn already, with a gap cleared on either side.
void slashWithGap(QPainter& p, const QColor& c, const QLineF& slash, qreal width = 1.6);

// Adds the glyphs of participants' state: "crown", "hand.raised",
// "hand.raised.fill", "mic.outline", "mic.slash.outline" and
// "camera.slash.outline" ("camera.outline" is in the main table).
void addParticipantStateGlyphs(QHash<QString, Draw>& table);
// Adds the Meeting tab's own glyphs ("camera.fill", "plus.square.fill",
// "mivo.events.fill", "xmark.octagon", "rectangle.portrait.and.arrow.forward").
void addMeetingGlyphs(QHash<QString, Draw>& table);
// Draws the second layer of a two-layer glyph in `c` (nothing for others):
// it first clears a gap around itself in what the first layer drew.
void drawSecondLayer(const QString& name, QPainter& p, const QColor& c);

} // namespace mivo::ui::glyph
