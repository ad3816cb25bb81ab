#pragma once
// The mouse wheel over a level control (a slider, a spin box, a picker)
// that the operator has not given the keyboard focus goes on to the page
// under it, which scrolls: scrolling a long settings page or the Audio tab
// with the pointer over a track must not move a stored level. A control
// with the focus (a click or Tab, both deliberate) takes the wheel as
// usual. The program's style applies this to every such control it
// polishes, so no view has to remember it. Main thread.

class QObject;
class QWidget;

namespace mivo::ui {

// Sliders (not scroll bars), spin boxes and pickers.
bool isLevelControl(const QWidget* widget);
// Makes `widget` take the wheel only while it has the keyboard focus (and
// no longer take the focus from the wheel); `release` undoes it.
void guardWheel(QWidget* widget);
void releaseWheel(QWidget* widget);

} // namespace mivo::ui
