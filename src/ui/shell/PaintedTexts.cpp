/*
 * Paints one entry, applying its transform on top of the painter's and restoring the painter
 * afterwards.
 */
#include "PaintedTexts.h"

#include <QPainter>

namespace mivo::ui {

void drawPaintedText(QPainter& p, const PaintedText& t)
{
    p.save();
    p.setTransform(t.transform, true);
    p.setFont(t.font);
    p.setPen(t.color);
    p.drawText(t.rect, t.flags, t.text);
    p.restore();
}

} // namespace mivo::ui
