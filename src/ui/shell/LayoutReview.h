#pragma once
// Reads a window's widget tree as an operator would look at it and names
// what an operator could not read or reach:
//   - the window reaching past the free area of its screen;
//   - a widget reaching past the widget that holds it (cut off), except
//     what a scroll area scrolls;
//   - text cut short (a label, a button, a picker's choice, a field's
//     placeholder, a table heading), or shortened with an ellipsis by its
//     view: what an operator must read (titles, headings, labels, buttons)
//     is never cut, tooltip or not; only user data marked as such (below)
//     may be, with the whole in its tooltip;
//   - a scroll area whose content is wider than its view, so that part of
//     it hides behind a horizontal scroll bar;
//   - two controls on top of each other, or a control a click on whose
//     middle would reach something else.
// One line per finding, naming the widget by its class, object name and
// text. Main thread.

#include <QRect>
#include <QStringList>

class QWidget;

namespace mivo::ui {

QStringList reviewWindowLayout(const QWidget* window, const QRect& screenArea);

// Marks `w` as showing user data (a participant's, an output's or a
// device's name in a place of bounded width): it may be cut short while its
// tooltip holds the whole.
void markUserData(QWidget* w);
bool isUserData(const QWidget* w);
// Marks a scroll area whose content is meant to scroll sideways (a table of
// as many columns as the operator made).
void markScrollsSideways(QWidget* area);

} // namespace mivo::ui
