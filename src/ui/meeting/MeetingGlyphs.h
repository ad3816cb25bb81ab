#pragma once
// The Meeting tab's own symbols ("camera.fill", "plus.square.fill",
// "mivo.events.fill", "xmark.octagon", "rectangle.portrait.and.arrow.forward");
// every other name is the shell's symbol of that name.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace mivo::ui {

// A `size` × `size` glyph; `secondary` colours a two-layer glyph's second
// layer (an invalid colour: `primary`).
QPixmap meetingSymbol(const QString& name, int size, const QColor& primary, const QColor& secondary = QColor(),
                      qreal dpr = 2.0);
// True for the names drawn here.
bool isMeetingSymbol(const QString& name);

} // namespace mivo::ui
