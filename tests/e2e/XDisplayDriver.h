#pragma once
// Drives an X display the way an operator would: finds top-level windows by
// title, reads the screen's pixels (XGetImage) and sends real pointer and
// key events (XTest).

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

struct _XDisplay;

namespace mivo::test {

class XDisplayDriver {
public:
    explicit XDisplayDriver(const QString& display);
    ~XDisplayDriver();
    XDisplayDriver(const XDisplayDriver&) = delete;
    XDisplayDriver& operator=(const XDisplayDriver&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    // The whole screen as it is now.
    QImage grab() const;
    // The frame of the first mapped top-level window whose title is `title`, in screen coordinates.
    std::optional<QRect> windowRect(const QString& title) const;
    // Waits (real time: the program runs on its own) until `done` holds for a fresh screen image.
    bool waitForScreen(const std::function<bool(const QImage&)>& done, std::chrono::milliseconds timeout);

    void moveTo(QPoint p);
    void click(QPoint p);
    // Turns the wheel at `p` by `notches` (down when positive).
    void scroll(QPoint p, int notches);
    // Types letters, digits and the punctuation of paths (space / . - _ : , =).
    void type(const QString& text);
    // One key (an X keysym name such as "Return" or "comma") with modifiers held.
    void key(const char* keysym, bool control = false, bool shift = false);

private:
    _XDisplay* display_ = nullptr;
};

} // namespace mivo::test
