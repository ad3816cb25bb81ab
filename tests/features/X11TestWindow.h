#pragma once
// A plain X11 top-level window with a title and its owner's process id, as
// a desktop program would show it (tests of the window list).

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace mivo::test {

// Opens and maps the window; returns once the X server has it mapped.
inline xcb_window_t openX11TestWindow(xcb_connection_t* c, const char* title)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 60, 320, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_ewmh_connection_t ewmh{};
    if (xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr)) {
        xcb_ewmh_set_wm_name(&ewmh, w, std::uint32_t(std::strlen(title)), title);
        xcb_ewmh_set_wm_pid(&ewmh, w, std::uint32_t(getpid()));
        xcb_ewmh_connection_wipe(&ewmh);
    }
    xcb_map_window(c, w);
    // A round trip: every request before it has been handled.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return w;
}

} // namespace mivo::test
