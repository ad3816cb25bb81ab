#pragma once
// The program's widget style: Fusion, except for the indicators of check
// boxes, radio buttons and list check marks. Fusion draws their frame a
// shade off the dark palette's window colour, so an unticked box all but
// vanishes on the dark surfaces; here every indicator has a frame of at
// least 3:1 contrast against any of them, ticked or not (ticked ones fill
// with the accent colour). Level controls take the mouse wheel only while
// they have the keyboard focus (WheelFocus.h).

class QStyle;

namespace mivo::ui {

QStyle* makeProgramStyle();

} // namespace mivo::ui
