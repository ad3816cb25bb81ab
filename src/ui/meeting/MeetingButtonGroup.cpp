/*
 * Lays out four meeting buttons in a two-by-two grid and turns their clicks into model calls or
 * sheets. New Meeting and PMI go straight to the tab model, while the other two toggle a sheet
 * opened on the enclosing window. Each sheet is held in a QPointer that doubles as the open flag:
 * it is null until a sheet is made and again once that sheet is deleted.
 */
#include "MeetingButtonGroup.h"

#include "JoinMeetingSheet.h"
#include "MeetingButton.h"
#include "MivoEventsView.h"
#include "ViewBindings.h"

#include "meeting/control/JoinSheetModel.h"
#include "meeting/control/MeetingTabModel.h"

#include <QGridLayout>

namespace mivo::ui {

MeetingButtonGroup::MeetingButtonGroup(MeetingTabModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("MeetingButtonGroup"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(60);
    grid->setVerticalSpacing(40);
    newMeeting_ = new MeetingButton(QStringLiteral("New Meeting"), {}, QStringLiteral("camera.fill"), meetingOrange(),
                                    [this] { model_.startInstantMeeting(); }, this);
    pmi_ = new MeetingButton(QStringLiteral("PMI"), QStringLiteral("person.fill"), {}, meetingOrange(),
                             [this] { model_.startMeetingWithPMI(); }, this);
    join_ = new MeetingButton(QStringLiteral("Join Meeting"), QStringLiteral("plus.square.fill"), {}, meetingBlue(),
                              [this] { toggleJoinSheet(); }, this);
    events_ = new MeetingButton(QStringLiteral("Mivo Events"), {}, QStringLiteral("mivo.events.fill"), meetingBlue(),
                                [this] { toggleEventsSheet(); }, this);
    // Each key equivalent clicks its button (nothing while the button is disabled or hidden).
    newMeeting_->setKeyEquivalent(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    pmi_->setKeyEquivalent(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    join_->setKeyEquivalent(QKeySequence(Qt::CTRL | Qt::Key_J));
    events_->setKeyEquivalent(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    grid->addWidget(newMeeting_, 0, 0, Qt::AlignCenter);
    grid->addWidget(pmi_, 0, 1, Qt::AlignCenter);
    grid->addWidget(join_, 1, 0, Qt::AlignCenter);
    grid->addWidget(events_, 1, 1, Qt::AlignCenter);
    // Disabling the group disables its child buttons with it, so one binding covers all four.
    follow<bool>(this, model_.disableMeetingButtons, [this](bool disabled) { setEnabled(!disabled); });
}

void MeetingButtonGroup::toggleJoinSheet()
{
    // A second call while the sheet exists dismisses it through its model's cancel. This comes
    // before the acceptsClicks() test, so an open sheet can be dismissed even when new clicks are
    // refused.
    if (joinSheet_) {
        joinSheet_->model().cancel();
        return;
    }
    if (!model_.acceptsClicks())
        return;
    joinSheet_ = new JoinMeetingSheet(QString(), QString(), window());
    // Deletion on close is what empties the QPointer; without it the next click would find the old
    // sheet and never open a new one.
    joinSheet_->setAttribute(Qt::WA_DeleteOnClose);
    joinSheet_->open();
}

void MeetingButtonGroup::toggleEventsSheet()
{
    if (eventsSheet_) {
        eventsSheet_->reject();
        return;
    }
    if (!model_.acceptsClicks())
        return;
    // A new sheet with a new model each time: the events are fetched afresh.
    eventsSheet_ = new MivoEventsView(window());
    eventsSheet_->setAttribute(Qt::WA_DeleteOnClose);
    eventsSheet_->open();
}

} // namespace mivo::ui
