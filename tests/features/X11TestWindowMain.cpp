// Shows one X11 window titled by the first argument on $DISPLAY, writes
// "ready" once it is mapped, and keeps it until standard input closes.

#include "X11TestWindow.h"

#include <cstdio>

int main(int argc, char** argv)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    mivo::test::openX11TestWindow(c, argc > 1 ? argv[1] : "test window");
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}
