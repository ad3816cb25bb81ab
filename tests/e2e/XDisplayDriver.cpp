/*
 * Reads the screen of an X display and feeds it pointer and key input over a single Xlib
 * connection, opened in the constructor and closed in the destructor. Reading starts at the root
 * window: its pixels are copied into a QImage, which the waiting loop polls, and its window tree
 * is searched for a title. Input goes through XTest, where clicks and wheel turns move the pointer
 * first and typed text becomes one key stroke per character. Without a connection the reading
 * calls return an empty result, while the input calls need isOpen() to be true beforehand.
 */
#include "XDisplayDriver.h"

#include "support/TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

#include <QElapsedTimer>
#include <QThread>

#include <vector>

namespace mivo::test {

namespace {

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, read in the local encoding;
// empty when the window has neither.
QString titleOf(Display* d, Window w)
{
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes are read. A missing property also
    // returns Success, hence the check of data.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    if (title.isEmpty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

// Searches depth first and tests a window before its children, so of two nested windows with the
// same title the outer one is found. A window that is not viewable is skipped itself, but its
// children are still searched.
std::optional<QRect> findWindow(Display* d, Window w, const QString& title)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && titleOf(d, w) == title) {
        int x = 0, y = 0;
        Window child = 0;
        // The attributes hold a position relative to the parent, which may be a window manager's
        // frame; translating the window's own origin gives root coordinates.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return QRect(x, y, a.width, a.height);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return std::nullopt;
    std::optional<QRect> found;
    for (unsigned int k = 0; k < n && !found; ++k)
        found = findWindow(d, children[k], title);
    if (children)
        XFree(children);
    return found;
}

} // namespace

XDisplayDriver::XDisplayDriver(const QString& display) : display_(XOpenDisplay(display.toLocal8Bit().constData())) {}

XDisplayDriver::~XDisplayDriver()
{
    if (display_)
        XCloseDisplay(display_);
}

QImage XDisplayDriver::grab() const
{
    if (!display_)
        return {};
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes a;
    XGetWindowAttributes(display_, root, &a);
    XImage* image = XGetImage(display_, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(a.width, a.height, QImage::Format_RGB32);
    for (int y = 0; y < a.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The fixed shifts expect 8 bits per channel with red on top: 0x336699 gives 0x33,
            // 0x66 and 0x99.
            line[x] = qRgb(int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8), int(p & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return out;
}

std::optional<QRect> XDisplayDriver::windowRect(const QString& title) const
{
    if (!display_)
        return std::nullopt;
    return findWindow(display_, DefaultRootWindow(display_), title);
}

bool XDisplayDriver::waitForScreen(const std::function<bool(const QImage&)>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    // The time is checked before each grab, so a timeout of zero returns false without calling
    // done.
    while (t.elapsed() < timeout.count()) {
        if (done(grab()))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void XDisplayDriver::moveTo(QPoint p)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), p.x(), p.y(), CurrentTime);
    // Xlib buffers requests; XSync sends them and waits until the server has processed them, so
    // the pauses that follow start from a delivered event.
    XSync(display_, False);
}

void XDisplayDriver::click(QPoint p)
{
    moveTo(p);
    QThread::msleep(60);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    QThread::msleep(40);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    QThread::msleep(60);
}

void XDisplayDriver::scroll(QPoint p, int notches)
{
    moveTo(p);
    // X reports wheel notches as button clicks, 4 for up and 5 for down: -2 notches are two clicks
    // of button 4.
    const unsigned button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
        QThread::msleep(30);
    }
}

void XDisplayDriver::key(const char* keysym, bool control, bool shift)
{
    // XTest fakes physical keys, not symbols, so the character that arrives depends on the
    // modifiers held around the key.
    const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode sh = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    if (control)
        XTestFakeKeyEvent(display_, ctrl, True, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display_, sh, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // Modifiers are released in the reverse order of pressing, and only after the key is up.
    if (shift)
        XTestFakeKeyEvent(display_, sh, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(display_, ctrl, False, CurrentTime);
    XSync(display_, False);
    QThread::msleep(30);
}

void XDisplayDriver::type(const QString& text)
{
    // Keysym names of the punctuation in paths and texts; letters and digits name themselves.
    struct Named {
        char c;
        const char* keysym;
        bool shift;
    };
    // The shift flags assume a US-like layout, where the underscore shares a key with the minus
    // and the colon one with the semicolon.
    static constexpr Named kNamed[] = {{' ', "space", false},     {'/', "slash", false},    {'.', "period", false},
                                       {'-', "minus", false},     {'_', "underscore", true}, {':', "colon", true},
                                       {',', "comma", false},     {'=', "equal", false}};
    for (const QChar c : text) {
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                        [c](const Named& n) { return QLatin1Char(n.c) == c; });
        if (named != std::end(kNamed)) {
            key(named->keysym, false, named->shift);
            continue;
        }
        // A capital letter has the same keycode as its small one, so "A" needs shift as well or it
        // would arrive as "a".
        const QByteArray name = QString(c).toLatin1();
        key(name.constData(), false, c.isUpper());
    }
}

} // namespace mivo::test
