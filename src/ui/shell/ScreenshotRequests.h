#pragma once
// Pictures on request, for tests that photograph a moment they have waited
// for instead of guessing a delay. With MIVO_SCREENSHOT_REQUEST=<file> in the
// environment, each time <file> appears holding a picture's path, the control
// window is photographed to that path (its texts listed beside it, as for
// MIVO_SCREENSHOT), "screenshot saved: <path>" is printed and <file> is
// removed, ready for the next request. Write the request whole (to another
// name, then rename it): a half-written path is read as it stands.

#include <QString>

class QWidget;

namespace mivo::ui {

// Starts watching for requests when MIVO_SCREENSHOT_REQUEST is set; once per window.
void watchScreenshotRequestsIfAsked(QWidget* window);

} // namespace mivo::ui
