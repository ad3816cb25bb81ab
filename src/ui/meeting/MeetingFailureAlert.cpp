/*
 * Builds the failure alert from the title and message the shared meeting UI manager holds at the
 * time of the call, opens it without blocking and returns it while it is still showing. It deletes
 * itself on closing, so callers should keep the pointer only in a guarded form.
 */
#include "MeetingFailureAlert.h"

#include "meeting/session/MeetingUIManager.h"

#include <QMessageBox>

namespace mivo::ui {

QMessageBox* openMeetingFailureAlert(QWidget* parent, QObject* context, std::function<void()> closed)
{
    auto& ui = MOSCMeetingUIManager::shared();
    auto* alert = new QMessageBox(QMessageBox::Warning, ui.meetingErrorTitle.get(), ui.meetingErrorMessage.get(),
                                  QMessageBox::NoButton, parent);
    alert->setObjectName(QStringLiteral("meetingFailureAlert"));
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // With `context` as receiver, the connection ends when that object is destroyed, so `closed`
    // can't run on behalf of an owner that is gone.
    QObject::connect(alert, &QMessageBox::finished, context, [closed = std::move(closed)] {
        // An empty std::function throws when called, so passing no callback is allowed.
        if (closed)
            closed();
    });
    alert->open();
    return alert;
}

} // namespace mivo::ui
