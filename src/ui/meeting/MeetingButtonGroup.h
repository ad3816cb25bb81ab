#pragma once
// The four meeting buttons of the Meeting tab: "New Meeting", "PMI", "Join
// Meeting" and "Mivo Events", with their key equivalents. All four are
// disabled while joining or in a meeting; a click while a start request is
// still running does nothing. The group opens the join and events sheets
// over the control window.

#include "JoinMeetingSheet.h"
#include "MivoEventsView.h"

#include <QPointer>
#include <QWidget>

namespace mivo {
class MeetingTabModel;
}

namespace mivo::ui {

class MeetingButton;

class MeetingButtonGroup : public QWidget {
    Q_OBJECT
public:
    MeetingButtonGroup(MeetingTabModel& model, QWidget* parent = nullptr);

    MeetingButton* newMeetingButton() const { return newMeeting_; }
    MeetingButton* pmiButton() const { return pmi_; }
    MeetingButton* joinMeetingButton() const { return join_; }
    MeetingButton* eventsButton() const { return events_; }
    // The sheets while they are open.
    JoinMeetingSheet* joinSheet() const { return joinSheet_; }
    MivoEventsView* eventsSheet() const { return eventsSheet_; }

    void toggleJoinSheet();
    void toggleEventsSheet();

private:
    MeetingTabModel& model_;
    MeetingButton* newMeeting_ = nullptr;
    MeetingButton* pmi_ = nullptr;
    MeetingButton* join_ = nullptr;
    MeetingButton* events_ = nullptr;
    QPointer<JoinMeetingSheet> joinSheet_;
    QPointer<MivoEventsView> eventsSheet_;
};

} // namespace mivo::ui
