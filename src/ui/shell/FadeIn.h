#pragma once
// Brings a view in over 1.5 s (ease in and out), from the window's
// background to the view as it paints itself.
//
// A cover above the view paints the background, at first wholly and at the
// end not at all, and goes once the fade is over; the view paints as always
// underneath it. A view made see-through instead (an opacity effect) would
// let the window's old pixels (the splash screen's) show wherever one of its
// widgets takes on to paint every pixel itself: the window does not paint
// its background under such a widget, and the widget's pixels are only a
// fraction of what ends up there.

class QVariantAnimation;
class QWidget;

namespace mivo::ui {

// The running fade (it deletes itself at the end); tests set its time.
QVariantAnimation* fadeIn(QWidget* view, int durationMs = 1500);

} // namespace mivo::ui
