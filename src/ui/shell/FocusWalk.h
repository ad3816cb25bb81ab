#pragma once
// Walks the keyboard focus through a window with Tab, as an operator who
// works without a mouse does, and names each stop an operator could not
// follow: a control that shows no mark in the focus colour while it has the
// focus (its pixels focused and unfocused compared), or one that takes the
// focus out of sight. One line per finding. Main thread; the window must be
// the active one.

#include <QImage>
#include <QList>
#include <QStringList>

class QWidget;

namespace mivo::ui {

// Pixels that turned to the focus colour from `unfocused` to `focused` (two
// pictures of one place): the mark the focus left.
int focusMarkPixels(const QImage& unfocused, const QImage& focused);
// Whether `focused` shows a mark of the focus on a control of `size` (in
// the pictures, which may hold a margin around it): the focus colour over a
// fifth of the control's outline, or 48 pixels (a ring round a 12-point
// square) on a large one.
bool showsFocusMark(const QImage& unfocused, const QImage& focused, QSize size);

// Tabs through `window` until the focus comes back to its first stop (at
// most `maxStops` stops), listing them in `stops` when given. Leaves the
// window with no focused widget.
QStringList walkFocus(QWidget* window, int maxStops = 400, QList<QWidget*>* stops = nullptr);

} // namespace mivo::ui
