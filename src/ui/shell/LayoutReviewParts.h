#pragma once
// The parts of the layout review (LayoutReview.h), each its own concern.

#include <QRect>
#include <QString>
#include <QStringList>


class QWidget;

namespace mivo::ui {

// "<class> '<object name>' "<text>"", naming a widget in a finding.
QString describeWidget(const QWidget* w);
// The part of `w` an operator sees, in the window's coordinates.
QRect visiblePart(const QWidget* w, const QWidget* window);

// What a widget that paints its own texts (PaintedTexts.h) paints past its
// room: a text wider or taller than its box, a text reaching past the
// widget, a text cut short with no tooltip that has it whole.
QStringList reviewPaintedTexts(const QWidget* w);

} // namespace mivo::ui
