#include "DisplayConnection.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

// Last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xlib.h>

struct xcb_connection_t;

namespace mivo {

namespace {

std::atomic<bool> g_lost{false};
std::mutex g_mutex;
std::function<void(int)> g_handler;

// Qt's X11 platform: its plugin, or the library behind it.
bool calledFromQtPlatform(const void* returnAddress)
{
    Dl_info info{};
    if (!dladdr(returnAddress, &info) || !info.dli_fname)
        return false;
    return std::strstr(info.dli_fname, "XcbQpa") || std::strstr(info.dli_fname, "libqxcb");
}

void reportLost(int error);

// Xlib met the break: report it, and return so that Xlib marks the display
// broken and carries on (Qt's handler would end the process here).
int xlibIOError(Display*)
{
    if (!g_lost.exchange(true))
        reportLost(0);
    return 0;
}

void xlibIOErrorExit(Display*, void*) {}

void reportLost(int error)
{
    // Any thread: the handler runs in a later turn of the main thread's loop.
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [error] {
            std::function<void(int)> handler;
            {
                std::lock_guard lock(g_mutex);
                handler = g_handler;
            }
            if (handler)
                handler(error);
        },
        Qt::QueuedConnection);
}

} // namespace

void onDisplayLost(std::function<void(int)> handler)
{
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

bool displayLost() { return g_lost.load(); }

void watchDisplayConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    XSetIOErrorHandler(xlibIOError);
    XSetIOErrorExitHandler(display, xlibIOErrorExit, nullptr);
}

} // namespace mivo

// Exported from the executable, so that the X11 platform's calls come here
// before libxcb (see DisplayConnection.h).
extern "C" __attribute__((visibility("default"))) int xcb_connection_has_error(xcb_connection_t* connection)
{
    using HasError = int (*)(xcb_connection_t*);
    static const auto real = reinterpret_cast<HasError>(dlsym(RTLD_NEXT, "xcb_connection_has_error"));
    const int error = real ? real(connection) : 0;
    if (error == 0 || !mivo::calledFromQtPlatform(__builtin_return_address(0)))
        return error;
    if (!mivo::g_lost.exchange(true))
        mivo::reportLost(error);
    return 0;
}
