#pragma once
// The join sheet's three panes: forms of labelled text fields over the one
// join sheet model. "Meeting Info" and "MAK" edit the same meeting number and
// passcode, and all three the same display name. Every field has the clear
// button; the passcode field has the eye that masks and unmasks it.

#include "meeting/control/JoinSheetRules.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

namespace mivo {
class JoinSheetModel;
}

namespace mivo::ui {

struct JoinSheetPane {
    QWidget* widget = nullptr;
    QLineEdit* meetingId = nullptr;
    QLabel* meetingIdError = nullptr;
    QLineEdit* passcode = nullptr;
    QAction* passcodeEye = nullptr;
    QLineEdit* displayName = nullptr;
    QLineEdit* inviteLink = nullptr;
    QLabel* inviteLinkError = nullptr;
    QLineEdit* mak = nullptr;
    // The field the keyboard starts in: the first of the pane's form.
    QLineEdit* firstField() const { return meetingId ? meetingId : inviteLink; }
};

JoinSheetPane makeJoinSheetPane(JoinMeetingSheetTabs tab, JoinSheetModel& model, QWidget* parent);

} // namespace mivo::ui
