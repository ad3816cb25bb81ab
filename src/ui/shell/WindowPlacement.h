#pragma once
// Where the program's windows open: inside the free area of the screen they
// open on (a 1350 x 700 display included), as large as they want to be
// within it but never below their minimum size, at their usual place when
// they fit there and moved in as little as needed otherwise.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace mivo::ui {

// The frame for a window of `wanted` size (at least `minimum`) preferring
// `preferred` as its top-left corner, in the screen area `available`.
QRect placedWindowFrame(QSize wanted, QSize minimum, const QRect& available, QPoint preferred);

// Sizes and moves `window` so on its screen (its minimum size is its own),
// with its frame; again at its first showing, when the frame is known.
void placeOnScreen(QWidget* window, QSize wanted, QPoint preferred);

// The free area of the screen `window` opens on; replaceable (tests).
std::function<QRect(const QWidget* window)>& screenAreaOf();

} // namespace mivo::ui
