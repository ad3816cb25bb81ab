// The desktop's windows from the X server, through xcb and its EWMH helpers.

#include "features/share/ShareSources.h"

#include <QFile>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>

namespace mivo {

namespace {

// Closes the connection on every return path. xcb_connect returns an object even when connecting
// fails, and that one has to be released with xcb_disconnect too.
struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// Owns a reply that xcb allocated with malloc, hence free and not delete. Copying is disabled
// because two owners would free the same block. A null reply stands for a failed request, so test
// it before using ->.
template <class T>
struct Reply {
    T* r = nullptr;
    explicit Reply(T* p) : r(p) {}
    ~Reply() { std::free(r); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return r; }
    explicit operator bool() const { return r != nullptr; }
};

std::optional<QString> textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    // The length is counted in 32-bit units, so at most 4096 bytes are read and longer text is
    // cut.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr));
    // A type of none means the window lacks the property; a format other than 8 is not byte text.
    if (!reply || reply->type == XCB_NONE || reply->format != 8)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.r);
    // The length is passed because the value need not end in a NUL and may contain some, as
    // WM_CLASS does.
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.r)), length);
}

std::optional<QString> programName(std::int64_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // Fails when the process has ended or /proc is not there; describe() then falls back to the
    // window class.
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The kernel ends the name with a newline, which has to go before it becomes part of a
    // window's name.
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

bool isViewable(xcb_connection_t* c, xcb_window_t w)
{
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    // Viewable means the window and all its ancestors are mapped. A window closed since the list
    // was read gives no reply and counts as not viewable.
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Asks for each property separately and leaves a field unset when its request fails, for instance
// because the window has just closed. shareableWindows() then drops the incomplete entry.
DesktopWindow describe(xcb_connection_t* c, xcb_ewmh_connection_t& ewmh, xcb_window_t root, xcb_window_t w)
{
    DesktopWindow out;
    out.number = std::uint32_t(w);
    // The EWMH title is UTF-8 and preferred; the older WM_NAME serves windows that do not set it.
    out.title = textProperty(c, w, ewmh._NET_WM_NAME, ewmh.UTF8_STRING);
    if (!out.title)
        out.title = textProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, w), &pid, nullptr)) {
        out.ownerPid = pid;
        out.ownerName = programName(pid);
    }
    // Matters when a pid is known but its program name cannot be read: without a pid,
    // shareableWindows() drops the window whatever its name.
    if (!out.ownerName) {
        // WM_CLASS holds "instance\0class\0"; the class names the program.
        if (const auto cls = textProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
            // "xterm\0XTerm\0" splits into "xterm" and "XTerm", and the last part is the class.
            const auto parts = cls->split(QChar(0), Qt::SkipEmptyParts);
            if (!parts.isEmpty())
                out.ownerName = parts.last();
        }
    }
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (g) {
        // Geometry gives a position relative to the parent, which may be a window manager's frame.
        // Translating the window's own corner (0, 0) to the root gives desktop coordinates, which
        // the top-edge test in shareableWindows() relies on.
        Reply<xcb_translate_coordinates_reply_t> t(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
        if (t)
            out.bounds = QRect(t->dst_x, t->dst_y, g->width, g->height);
    }
    return out;
}

} // namespace

std::vector<std::optional<std::uint32_t>> x11DesktopScreens()
{
    std::vector<std::optional<std::uint32_t>> out;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return out;
    Connection conn;
    int preferred = 0;
    conn.c = xcb_connect(display, &preferred);
    if (!conn.c || xcb_connection_has_error(conn.c))
        return out;
    // The screen DISPLAY names first, as Qt lists the primary screen first.
    const int count = xcb_setup_roots_length(xcb_get_setup(conn.c));
    // Ids are screen numbers plus one, preferred first: DISPLAY ":0.1" on a server with two
    // screens gives {2, 1}.
    out.push_back(std::uint32_t(preferred + 1));
    for (int n = 0; n < count; ++n)
        if (n != preferred)
            out.push_back(std::uint32_t(n + 1));
    return out;
}

DesktopWindowListing x11DesktopWindows()
{
    DesktopWindowListing listing;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        listing.unavailable = QStringLiteral("no X server: DISPLAY is not set (window lists need X11)");
        return listing;
    }
    Connection conn;
    int screenNumber = 0;
    conn.c = xcb_connect(display, &screenNumber);
    if (!conn.c || xcb_connection_has_error(conn.c)) {
        listing.unavailable = QStringLiteral("cannot connect to the X server %1").arg(QString::fromLocal8Bit(display));
        return listing;
    }
    xcb_ewmh_connection_t ewmh{};
    // The atoms and the screen table filled in here are used by all the EWMH calls below and by
    // describe().
    if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(conn.c, &ewmh), nullptr)) {
        listing.unavailable = QStringLiteral("the X server %1 answers no window atoms").arg(QString::fromLocal8Bit(display));
        return listing;
    }
    // Declared after `conn`, so it is destroyed first and the EWMH data is released before the
    // connection closes.
    struct EwmhGuard {
        xcb_ewmh_connection_t* e;
        ~EwmhGuard() { xcb_ewmh_connection_wipe(e); }
    } guard{&ewmh};

    const xcb_window_t root = ewmh.screens[screenNumber]->root;
    std::vector<xcb_window_t> order; // bottom to top
    xcb_ewmh_get_windows_reply_t clients{};
    if (xcb_ewmh_get_client_list_stacking_reply(&ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, screenNumber), &clients, nullptr)) {
        // Copied before the wipe below, which frees the array the ids are in.
        order.assign(clients.windows, clients.windows + clients.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&clients);
    } else {
        // No window manager: the top-level windows are the root's children.
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn.c, xcb_query_tree(conn.c, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.r);
            // The children pointer leads into the reply, so the ids are copied while `tree` still
            // exists. Like the EWMH stacking list they run bottom to top, so the one reversal
            // below suits both sources.
            order.assign(children, children + xcb_query_tree_children_length(tree.r));
        }
    }
    // Front to back.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (isViewable(conn.c, *it))
            listing.windows.push_back(describe(conn.c, ewmh, root, *it));
    return listing;
}

} // namespace mivo
