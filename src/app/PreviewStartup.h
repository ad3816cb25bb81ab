#pragma once
// The meeting video preview in the running program: the capture the local
// camera previews use, the duplicate-preview gate watching the control
// window, and the preview placed in the Meeting tab's panel.

#include <functional>

class QWidget;

namespace mivo {

// Before the Meeting tab's views are made. `controlWindow` gives the
// control window once it exists (null before). Main thread.
void installMeetingPreviews(std::function<QWidget*()> controlWindow);
// The quit's first step for the previews: every live camera preview stopped.
void stopCameraPreviewsForQuit();

} // namespace mivo
