#pragma once
// Puts the Video tab and the bottom bar into the control window's shell.
// Call at start-up, before the control window is made.

namespace mivo::ui {

void installVideoOutputsViews();

} // namespace mivo::ui
