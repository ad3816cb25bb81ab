#pragma once
// What the local user can share: the screens (from Qt) and the windows of
// the desktop (X11 through xcb and EWMH). Both lists are built on demand.
// The sources are replaceable, so tests choose what the desktop shows.

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mivo {

// One window as the desktop reports it; a field it cannot tell is unset.
struct DesktopWindow {
    std::optional<QString> ownerName; // the owning program
    std::optional<std::int64_t> ownerPid;
    std::optional<QString> title;
    std::optional<std::uint32_t> number; // the window id
    std::optional<QRect> bounds;         // in desktop coordinates
};

// The desktop's windows, front to back; `unavailable` says why there is no
// list at all (no X server, say), and is empty when the list is real.
struct DesktopWindowListing {
    std::vector<DesktopWindow> windows;
    QString unavailable;
};

using DesktopWindowSource = std::function<DesktopWindowListing()>;
// The screens in the platform's order (the primary first): each screen's
// display id, none for a screen without one.
using DesktopScreenSource = std::function<std::vector<std::optional<std::uint32_t>>()>;

// One shareable window: "id" and "name" ("<title> (<owner>)").
struct ShareWindow {
    std::uint32_t id = 0;
    QString name;
};

// The X server named by DISPLAY, asked through EWMH (its client list) or,
// without a window manager, the root window's mapped children.
DesktopWindowListing x11DesktopWindows();
// Qt's screens; a screen's display id is its position in Qt's list plus one.
std::vector<std::optional<std::uint32_t>> qtDesktopScreens();
// The screens of the X server named by DISPLAY, numbered the same way.
std::vector<std::optional<std::uint32_t>> x11DesktopScreens();
// Qt's screens where the program runs with a GUI; headless, the X server's (if any).
std::vector<std::optional<std::uint32_t>> desktopScreens();

// The shareable windows of a listing: complete entries only, never a window
// of the process `ownPid`, and no strip at the top edge lower than 50.
std::vector<ShareWindow> shareableWindows(const DesktopWindowListing& listing, std::int64_t ownPid);

} // namespace mivo
