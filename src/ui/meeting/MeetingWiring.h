#pragma once

namespace mivo::ui {

// Registers the Meeting tab as the main window's meeting screen and the
// In-meeting page of the settings window. Start-up, before the control
// window is made.
void installMeetingViews();

} // namespace mivo::ui
