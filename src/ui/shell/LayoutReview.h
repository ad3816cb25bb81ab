#pragma once
// Reads a window's widget tree as an operator would look at it and names
// what an operator could not read or reach:
//   - the window reaching past the free area of its screen;
//   - a widget reaching past the widget that holds it (cut off), except
//     what a scroll area scrolls;
//   - text cut short (a label, a button, a picker's choice, a field's
//     placeholder, a table heading) that carries no tooltip with the whole;
//   - two controls on top of each other, or a control a click on whose
//     middle would reach something else.
// One line per finding, naming the widget by its class, object name and
// text. Main thread.

#include <QRect>
#include <QStringList>

class QWidget;

namespace mivo::ui {

QStringList reviewWindowLayout(const QWidget* window, const QRect& screenArea);

} // namespace mivo::ui
