#pragma once
// The keyboard focus mark of the controls that paint themselves (the
// Meeting tab's buttons, switches), where the style's focus frame never
// shows, and the key that clicks a focused one besides Space.

#include <QColor>
#include <QRectF>

class QKeyEvent;
class QPainter;

namespace mivo::ui {

// A ring of `width` in `color`, lying just inside `bounds`.
void paintFocusRing(QPainter& p, const QRectF& bounds, qreal radius, const QColor& color, qreal width = 3);
// The ring's colour over the window's dark background.
QColor focusRingColor();
// Return and Enter click a focused button as Space does.
bool isActivationKey(const QKeyEvent& e);

} // namespace mivo::ui
