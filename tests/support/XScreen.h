#pragma once
// Looks at and drives a private X server (Xvfb) the way an operator would:
// finds a program's top-level window by its title, grabs what the screen
// shows, and moves and clicks the pointer through the XTest extension.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

struct xcb_connection_t;

namespace mivo::test {

class XScreen {
public:
    explicit XScreen(const QString& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // The screen position and size of the mapped top-level window titled
    // `title`; empty when there is none.
    QRect windowRect(const QString& title) const;
    // Titles of the mapped top-level windows.
    std::vector<QString> mappedWindowTitles() const;
    // The whole screen as it is now.
    QImage grab() const;
    // Moves the pointer and clicks the left button there.
    bool click(QPoint at);
    bool movePointer(QPoint at);
    // The left button alone, where the pointer is (a drag is a press, moves, a release).
    bool pressButton();
    bool releaseButton();
    // Presses and releases the key that types `keysym` (an X keysym, such as 0xff0d for Return).
    bool pressKey(unsigned keysym);

private:
    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace mivo::test
