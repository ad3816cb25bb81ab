#pragma once
// A window of the meeting client's own interface (its meeting window, its
// floating mini window, its settings window). The client hands these out
// when it shows or hides a part of its interface; the program may take one
// off the screen or bring it to the front. Main thread.

#include <QString>

#include <vector>

class MivoSDKWindow {
public:
    virtual ~MivoSDKWindow();
    // The client's own name for the kind of window (see kMivoSDKMiniMeetingWindowClass).
    virtual QString className() const = 0;
    virtual bool isVisible() const = 0;
    // Off the screen without closing it.
    virtual void orderOut() = 0;
    // To the front when the application is the active one.
    virtual void orderFront() = 0;
    // To the front even while another application is active.
    virtual void orderFrontRegardless() = 0;
};

// The class names of the client's floating mini meeting window contain this.
inline constexpr const char* kMivoSDKMiniMeetingWindowClass = "MivoMiniMeetingWindow";
