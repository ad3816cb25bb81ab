#pragma once
// The display connection ending (the X server gone, the desktop session
// logged out) quits the program through its quit sequence.
//
// Qt's X11 platform ends the process on the spot when it finds its
// connection broken: status 1 from inside its event processing, with no
// quit sequence (recordings unfinished, settings unsaved) and static objects
// destroyed while other threads still run. It learns of the break by asking
// libxcb (`xcb_connection_has_error`), and this program answers that
// question for it: the first broken answer is reported to `onDisplayLost`'s
// handler (once, on the main thread), and the platform is told the
// connection is sound from then on. With nothing left to read, its event
// processing returns empty-handed and the event loop runs on until the quit
// sequence ends it. Every other caller hears the truth.
//
// Qt also keeps an Xlib display on the same connection, whose I/O error
// handler (Qt's) would end the process the same way when Xlib meets the
// break first. `watchDisplayConnection` puts a handler in its place that
// reports the break alike and lets Xlib carry on with the display marked
// broken (its calls then fail at once).

#include <functional>

namespace mivo {

// `handler` runs on the main thread, once, with libxcb's error code (0 when
// Xlib met the break first).
void onDisplayLost(std::function<void(int error)> handler);
// After the GUI application is made: takes over Xlib's I/O error handling
// on the X11 platform (nothing elsewhere).
void watchDisplayConnection();
// Whether the display connection was lost. The GUI application object must
// then not be destroyed: its X11 clean-up would end the process with status 1.
bool displayLost();

} // namespace mivo
