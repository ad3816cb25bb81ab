#pragma once
// The Meeting tab's own state: the status line, whether the meeting buttons
// are usable, the start requests behind "New Meeting" and "PMI", and which
// view shows the meeting-failure alert.
//
// A start request is in flight from the click until its failure comes back,
// or, once the SDK took it, until the meeting reports its next status (at
// most a minute); clicks on the meeting buttons meanwhile are ignored, so a
// double click starts one meeting. The failure alert is the join sheet's
// while it is open and the window's otherwise, so a start failure shows at
// once. Main thread.

#include "meeting/session/MeetingService.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mivo {

// The colour role of the status line.
enum class MeetingStatusTone { success, error };
MeetingStatusTone meetingStatusTone(bool inMeeting);

// Who presents the failure alert now.
enum class MeetingAlertPresenter { none, joinSheet, window };
MeetingAlertPresenter meetingAlertPresenter(bool showMeetingError, bool isJoinSheetPresented);

class MeetingTabModel {
public:
    MeetingTabModel();
    ~MeetingTabModel();
    MeetingTabModel(const MeetingTabModel&) = delete;
    MeetingTabModel& operator=(const MeetingTabModel&) = delete;

    // The meeting buttons are disabled while this is true (in a meeting or waiting to enter one).
    Observable<bool> disableMeetingButtons{false};
    Observable<QString> statusText;
    Observable<MeetingStatusTone> statusTone{MeetingStatusTone::error};
    // True while a start request runs: clicks are ignored.
    Observable<bool> requestInFlight{false};
    // Who shows the failure alert (title and message are the meeting UI manager's).
    Observable<MeetingAlertPresenter> alertPresenter{MeetingAlertPresenter::none};

    // Return at once; a click while a request runs or the buttons are
    // disabled does nothing. False when the click was ignored.
    bool startInstantMeeting();
    bool startMeetingWithPMI();
    // Whether a click may open a sheet now.
    bool acceptsClicks() const { return !requestInFlight.get() && !disableMeetingButtons.get(); }

    // The window's alert was closed.
    void windowAlertDismissed();

    // The longest a started request holds the buttons once the SDK took it.
    static constexpr std::chrono::seconds kRequestHold{60};

private:
    bool start(const std::function<void(MeetingService::StartCompletion)>& request);
    void requestDone();
    void refreshAlertPresenter();

    std::vector<Subscription> subscriptions_;
    Timer hold_;
    bool awaitingStatus_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
