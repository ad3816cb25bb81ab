#pragma once
// The glyph tables behind Symbols.h, for its drawing functions only. Each
// glyph draws into a 20 × 20 box. Palette glyphs have a second layer (a
// slash across a microphone or camera) drawn in a colour of its own; drawn
// in one colour, both layers take it.

#include <QColor>
#include <QHash>
#include <QString>

#include <functional>

class QPainter;

namespace mivo::ui::symbols {

using Draw = std::function<void(QPainter&, const QColor&)>;
using PaletteDraw = std::function<void(QPainter&, const QColor& primary, const QColor& secondary)>;

// The output views' single-colour glyphs (input modes, the preview button).
const QHash<QString, Draw>& outputGlyphs();
// The table controls' glyphs (disclosure triangles, eye and eye struck
// through, chevron, lock).
const QHash<QString, Draw>& controlGlyphs();
// Microphone, camera (and their slashed forms) and chat.
const QHash<QString, PaletteDraw>& paletteGlyphs();

} // namespace mivo::ui::symbols
