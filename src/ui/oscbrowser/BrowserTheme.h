#pragma once
// The command browser's own dark palette: fifteen named colours that every
// browser view takes its colours from, the same whatever the system look.
// Opaque greys form the layers from the window background up to a hovered
// card; translucent whites lighten what lies beneath; blue, green and amber
// are the accents. Fonts: the system font at a pixel size ("points").

#include <QColor>
#include <QFont>

namespace mivo::oscbrowser::BrowserTheme {

const QColor& background();    // grey 0.105
const QColor& raised();        // grey 0.13
const QColor& sidebar();       // grey 0.12
const QColor& card();          // grey 0.165
const QColor& cardHover();     // grey 0.185
const QColor& control();       // white at 0.075
const QColor& selection();     // white at 0.13
const QColor& editable();      // white at 0.035
const QColor& editableHover(); // white at 0.11
const QColor& border();        // white at 0.095
const QColor& primaryText();   // white at 0.88
const QColor& secondaryText(); // white at 0.54
const QColor& blue();          // 0.05, 0.48, 0.95
const QColor& green();         // 0.16, 0.72, 0.58
const QColor& amber();         // 0.8, 0.4, 0.14

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);
// The opaque colour that `color` shows where it lies on the opaque `under`.
QColor flattened(const QColor& color, const QColor& under);

// The system font (or its monospaced design) at `pixels`, with a weight
// and an optional letter spacing (tracking) in pixels.
QFont font(double pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false, double tracking = 0);

} // namespace mivo::oscbrowser::BrowserTheme
