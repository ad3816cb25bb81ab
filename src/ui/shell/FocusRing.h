#pragma once
// The keyboard focus mark. The style draws it on the controls it paints
// (fields, pickers, push buttons, check boxes) in the accent; controls that
// paint themselves draw the ring here with `paintFocusMark`, and controls
// the style leaves bare (a tool button styled flat, a scroll area or a list
// that takes the focus) get it laid over them with `showFocusRingOver`.
// Every control that takes the focus shows it in the focus colour. Also the
// key that clicks a focused button besides Space.

#include <QColor>
#include <QRectF>

class QKeyEvent;
class QPainter;
class QWidget;

namespace mivo::ui {

// The ring's width, and the room a control keeps between it and its content.
inline constexpr qreal kFocusRingWidth = 2;
inline constexpr int kFocusRingPadding = 4;

// A ring of `width` in `color`, lying just inside `bounds`.
void paintFocusRing(QPainter& p, const QRectF& bounds, qreal radius, const QColor& color, qreal width = 3);
// The focus mark of a control that paints itself: the ring in the focus
// colour just inside `bounds`, while `control` has the focus.
void paintFocusMark(QPainter& p, const QWidget& control, const QRectF& bounds, qreal radius);
// Lays the ring over `control` (just inside its edges) while it has the
// focus, above its children (a scroll area's viewport).
void showFocusRingOver(QWidget* control, qreal radius = 6);
// The program's focus colour: the ring's over the window's dark background.
// The style's own focus frames are drawn in the accent, of the same blue.
QColor focusRingColor();
// Whether a pixel shows the focus colour, alone or blended over what is
// behind it (its blue hue, clearly saturated and not dark).
bool isFocusColour(const QColor& c);
// Return and Enter click a focused button as Space does.
bool isActivationKey(const QKeyEvent& e);

} // namespace mivo::ui
