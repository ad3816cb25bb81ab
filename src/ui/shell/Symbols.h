#pragma once
// The icons views ask for by symbol or image-asset name ("gearshape",
// "camera.outline", ...), drawn as simple monochrome glyphs so that no image
// files are needed. Unknown names give a neutral rounded square. The glyphs
// of participants' state (microphone, camera, hand, crown) are drawn in
// SymbolsParticipant.cpp.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace mivo::ui {

// A glyph of `size` × `size` device-independent pixels in `color`.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color = Qt::white, qreal dpr = 2.0);
// A glyph drawn in two colours: two-layer glyphs ("mic.slash.outline",
// "camera.slash.outline") draw their second layer (the slash) in
// `secondary`; every other glyph is drawn in `primary` alone.
QPixmap paletteSymbolPixmap(const QString& name, int size, const QColor& primary, const QColor& secondary,
                            qreal dpr = 2.0);
// The same through the process's pixmap cache, for views that paint many
// glyphs per frame (table rows). An invalid `secondary` means `primary`.
QPixmap cachedSymbolPixmap(const QString& name, int size, const QColor& primary, qreal dpr,
                           const QColor& secondary = QColor());
// A two-colour glyph: its second layer (the slash of "mic.slash.outline" and
// "camera.slash.outline") in `secondary`; glyphs without one ignore it.
QPixmap symbolPixmap(const QString& name, int size, const QColor& primary, const QColor& secondary, qreal dpr);
QIcon symbolIcon(const QString& name, const QColor& color = Qt::white, int size = 20);
// Whether a glyph is drawn for `name` (otherwise the fallback square).
bool hasSymbol(const QString& name);

} // namespace mivo::ui
