/*
 * Builds the join sheet's forms, one pane per call, over the observables of one shared model.
 * makeJoinSheetPane chooses the rows by tab and returns plain pointers to the widgets it made;
 * Qt's parent chain owns them, not the struct. The helpers before it each make one field and tie
 * it to its observable. Callbacks set up here keep references to the model, so it must outlive the
 * widgets.
 */
#include "JoinSheetPanes.h"

#include "ViewBindings.h"

#include "meeting/control/JoinSheetModel.h"

#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// The title is also the object name, from which withErrorText derives the error label's name, so
// it has to be set before that call.
QLineEdit* textField(const QString& title, Observable<QString>& value, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(title);
    field->setAccessibleName(title);
    bindLineEdit(field, value, title);
    textFieldCancel(field);
    return field;
}

// A field with its error text under it, in the caption font and red,
// wrapping onto as many lines as it needs.
QWidget* withErrorText(QLineEdit* field, Observable<QString>& error, QLabel** label, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The field was created as a child of the pane; it moves into the box so that it and its error
    // text fill one form row.
    field->setParent(box);
    column->addWidget(field);
    *label = new QLabel(box);
    (*label)->setObjectName(field->objectName() + QStringLiteral(" error"));
    (*label)->setWordWrap(true);
    QFont caption = (*label)->font();
    // Relative to the label's own font: 13 points become 11.05.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    (*label)->setFont(caption);
    (*label)->setStyleSheet(QStringLiteral("color: #ff453a;"));
    showWhileSet(*label, error);
    column->addWidget(*label);
    return box;
}

// A click on the eye only flips isSecured; the follower then sets mask, icon and tooltip. Both
// tabs with a passcode share that flag, so unmasking one unmasks the other.
QLineEdit* passcodeField(JoinSheetModel& model, QAction** eye, QWidget* parent)
{
    QLineEdit* field = textField(QStringLiteral("Passcode"), model.passcode, parent);
    // Added after the clear button, so it sits beside it while the field
    // holds text and at the field's end while it is empty.
    *eye = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    (*eye)->setObjectName(QStringLiteral("passcodeEye"));
    // `eye` points into the caller's local pane, which the callbacks can outlive, so they capture
    // the action pointer itself.
    QAction* action = *eye;
    QObject::connect(action, &QAction::triggered, field, [&model] { model.isSecured = !model.isSecured.get(); });
    follow<bool>(field, model.isSecured, [field, action](bool secured) {
        field->setEchoMode(secured ? QLineEdit::Password : QLineEdit::Normal);
        action->setIcon(symbolIcon(secured ? QStringLiteral("eye.slash") : QStringLiteral("eye"), Theme::systemGray(), 16));
        action->setToolTip(secured ? QStringLiteral("Show passcode") : QStringLiteral("Hide passcode"));
    });
    return field;
}

} // namespace

// Members for rows a tab lacks stay null, and firstField() relies on it: on the url tab meetingId
// is null, so the invite link gets the focus.
JoinSheetPane makeJoinSheetPane(JoinMeetingSheetTabs tab, JoinSheetModel& model, QWidget* parent)
{
    JoinSheetPane pane;
    pane.widget = new QWidget(parent);
    pane.widget->setObjectName(joinTabLabel(tab) + QStringLiteral(" pane"));
    auto* form = new QFormLayout(pane.widget);
    // In the 500 wide sheet, with its outer margins of 10, this leaves 500 - 20 - 100 = 380 for
    // label, gap and field.
    form->setContentsMargins(50, 0, 50, 0);
    form->setFormAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);

    const auto addMeetingId = [&] {
        pane.meetingId = textField(QStringLiteral("Meeting ID"), model.meetingId, pane.widget);
        form->addRow(QStringLiteral("Meeting ID"), withErrorText(pane.meetingId, model.meetingIdError, &pane.meetingIdError, pane.widget));
    };
    const auto addPasscode = [&] {
        pane.passcode = passcodeField(model, &pane.passcodeEye, pane.widget);
        form->addRow(QStringLiteral("Passcode"), pane.passcode);
    };
    const auto addDisplayName = [&] {
        pane.displayName = textField(QStringLiteral("Display Name"), model.displayName, pane.widget);
        // The follower outlives this function, so it captures the field pointer by value, not the
        // local pane.
        QLineEdit* field = pane.displayName;
        // The name the meeting will show when the field is left empty; a long one reads whole as the tooltip.
        follow<QString>(field, model.displayNamePlaceholder, [field](const QString& p) {
            field->setPlaceholderText(p);
            field->setToolTip(p);
        });
        form->addRow(QStringLiteral("Display Name"), field);
    };

    switch (tab) {
    case JoinMeetingSheetTabs::meetingInfo:
        addMeetingId();
        addPasscode();
        addDisplayName();
        break;
    case JoinMeetingSheetTabs::url:
        pane.inviteLink = textField(QStringLiteral("Invite Link"), model.meetingLink, pane.widget);
        form->addRow(QStringLiteral("Invite Link"),
                     withErrorText(pane.inviteLink, model.inviteLinkError, &pane.inviteLinkError, pane.widget));
        addDisplayName();
        break;
    case JoinMeetingSheetTabs::mak:
        addMeetingId();
        addPasscode();
        addDisplayName();
        pane.mak = textField(QStringLiteral("MAK"), model.makToken, pane.widget);
        // Join waits for a key on this tab.
        pane.mak->setPlaceholderText(QStringLiteral("Required"));
        form->addRow(QStringLiteral("MAK"), pane.mak);
        break;
    }
    return pane;
}

} // namespace mivo::ui
