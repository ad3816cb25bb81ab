#pragma once
// The icons views ask for by symbol or image-asset name ("gearshape",
// "camera.outline", ...), drawn as simple monochrome glyphs so that no image
// files are needed. Unknown names give a neutral rounded square.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace mivo::ui {

// A glyph of `size` × `size` device-independent pixels in `color`.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color = Qt::white, qreal dpr = 2.0);
// A two-colour glyph: its second layer (the slash of "mic.slash.outline" and
// "camera.slash.outline") in `secondary`; glyphs without one ignore it.
QPixmap symbolPixmap(const QString& name, int size, const QColor& primary, const QColor& secondary, qreal dpr);
QIcon symbolIcon(const QString& name, const QColor& color = Qt::white, int size = 20);
// Whether a glyph is drawn for `name` (otherwise the fallback square).
bool hasSymbol(const QString& name);

} // namespace mivo::ui
