#pragma once
// The glyphs of the Output Effects window ("arrow.counterclockwise",
// "square.and.arrow.down", "crop.rotate", "square.3.layers.3d"; its eye is
// the table controls' "eye" and "eye.slash"). They join the table of
// Symbols.h, so views ask for them with `symbolPixmap`.

#include <QColor>
#include <QHash>
#include <QString>

#include <functional>

class QPainter;

namespace mivo::ui {

// Draws into a 20 × 20 box; the caller scales the painter.
using SymbolGlyph = std::function<void(QPainter&, const QColor&)>;
void addEffectsSymbolGlyphs(QHash<QString, SymbolGlyph>& glyphs);
// The preview toolbar's, the handles' and the Overlays page's glyphs.
void addPreviewSymbolGlyphs(QHash<QString, SymbolGlyph>& glyphs);

} // namespace mivo::ui
