#pragma once
// The two buttons of the Meeting tab that reach the meeting client's own
// interface: the toggle that takes the client's meeting window (and its
// floating mini window) off the screen and brings it back, and the button
// that opens the client's settings window.
//
// The toggle remembers whether it hid the mini window, so that the next
// show brings back what was on screen: the mini window, or the meeting
// window. Each meeting starts with the client's window on screen, so the
// toggle starts every meeting with "Hide"; and it flips only when the
// client's meeting service took the calls, so its title never claims a
// window it did not touch. Main thread.

#include "core/Observable.h"

#include <QString>

#include <array>
#include <vector>

namespace mivo {

// The client's interface parts the toggle hides, in this order; only 0 (the
// meeting window) is shown again.
inline constexpr std::array<int, 10> kHiddenMeetingComponents{0, 1, 2, 3, 5, 6, 8, 9, 10, 11};
// The client's settings window, and the two settings components hidden before it opens.
inline constexpr int kMeetingSettingsComponent = 7;
inline constexpr std::array<int, 2> kHiddenSettingComponents{0, 1};

// "Hide Mivo Window" or "Show Mivo Window".
QString meetingWindowToggleTitle(bool showingMivoWindow);

class MeetingWindowToggle {
public:
    MeetingWindowToggle();
    ~MeetingWindowToggle();
    MeetingWindowToggle(const MeetingWindowToggle&) = delete;
    MeetingWindowToggle& operator=(const MeetingWindowToggle&) = delete;

    // True while the client's window is taken to be on screen.
    Observable<bool> showingMivoWindow{true};
    Observable<QString> title{meetingWindowToggleTitle(true)};
    // The toggle is usable only in a meeting.
    Observable<bool> enabled{false};
    // Whether the last hide found the mini window on screen.
    bool mivoWindowWasMinimized() const { return wasMinimized_; }

    // Hides or shows the client's window as `showingMivoWindow` says.
    void showHideMivoWindow();

private:
    void setShowing(bool showing);

    bool wasMinimized_ = false;
    std::vector<Subscription> subscriptions_;
};

// Hides settings components 0 and 1 and opens the client's settings window;
// does nothing before the client has its settings and meeting services.
void openMivoSettings();

} // namespace mivo
