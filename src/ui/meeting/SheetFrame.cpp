/*
 * Fills a sheet with opaque dark grey and draws a faint, mostly transparent white outline around
 * it.
 */
#include "SheetFrame.h"

#include <QPainter>
#include <QWidget>

namespace mivo::ui {

void paintSheetFrame(QWidget& sheet)
{
    QPainter p(&sheet);
    p.fillRect(sheet.rect(), QColor(44, 44, 46));
    p.setPen(QColor(255, 255, 255, 40));
    // The half-pixel inset keeps the one-pixel line inside the sheet, where it isn't clipped.
    p.drawRect(QRectF(sheet.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace mivo::ui
