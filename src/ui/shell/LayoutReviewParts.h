#pragma once
// The parts of the layout review (LayoutReview.h), each its own concern.

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class QImage;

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

// Texts of `shown` (widgets of `window`) whose colour stands at less than
// 3:1 against what is behind them in `picture` (the window's grab): a
// label's text, and every text a widget paints itself (status lines, scale
// texts). Disabled widgets are left out, as contrast rules leave them.
QStringList reviewContrast(const QWidget* window, const std::vector<const QWidget*>& shown, const QImage& picture);

} // namespace mivo::ui
