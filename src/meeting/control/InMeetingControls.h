#pragma once
// The operator's own presence in the meeting: the state the microphone,
// camera and exit buttons show, and what they do. Mute and video go through
// the meeting UI manager; leave, end and leave-breakout-room go straight to
// the meeting SDK, whose later status changes update the state here.
// Main thread.

#include "core/Observable.h"

#include <QString>

#include <vector>

namespace mivo {

// The exit button's look and click, by the local user's place and role.
struct ExitButtonRole {
    QString symbol;
    QString caption;
    bool showsChoices = false; // false: the click leaves the meeting at once
    bool operator==(const ExitButtonRole&) const = default;
};
// `inBreakoutRoom` first; a co-host counts as not host.
ExitButtonRole exitButtonRole(bool inBreakoutRoom, bool isHost);

// The choices of the exit popover, in their order.
enum class ExitChoice { endForAll, leaveMeeting, leaveBreakoutRoom };
QString exitChoiceTitle(ExitChoice choice);
std::vector<ExitChoice> exitChoices(bool isHost, bool inBreakoutRoom, bool canReturnMainSession);

// "mic.outline" while the local user's microphone is on, else "mic.slash.outline".
QString microphoneImage(bool hasLocalUser, bool audioOn);
// "camera.outline" while the local user's video is on, else "camera.slash.outline".
QString cameraImage(bool hasLocalUser, bool videoOn);

class InMeetingControlsModel {
public:
    InMeetingControlsModel();
    ~InMeetingControlsModel();
    InMeetingControlsModel(const InMeetingControlsModel&) = delete;
    InMeetingControlsModel& operator=(const InMeetingControlsModel&) = delete;

    Observable<bool> inMeeting{false};
    // In a meeting or waiting to enter one: the exit button is offered.
    Observable<bool> canLeave{false};
    Observable<bool> isHost{false};
    Observable<bool> inBreakoutRoom{false};
    Observable<QString> microphoneImage;
    Observable<QString> cameraImage;
    Observable<ExitButtonRole> exitRole;

    void muteUnmute();
    void showHideVideo();
    // Asked of the SDK each time (not observable).
    bool canReturnMainSession() const;
    // The exit choices now, with the SDK asked as the popover is built.
    std::vector<ExitChoice> currentExitChoices() const;
    void choose(ExitChoice choice);

private:
    void follow();
    void followLocalUser();

    std::vector<Subscription> subscriptions_;
    std::vector<Subscription> localUser_;
};

// The SDK calls of the exit button; each does nothing without the object it needs.
namespace InMeetingActions {
void leaveMeeting();
void endMeetingForAll();
void leaveBreakoutRoom();
} // namespace InMeetingActions

} // namespace mivo
