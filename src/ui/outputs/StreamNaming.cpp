/*
 * Works out the name a typed title becomes and asks the operator before a rename that restarts a
 * sender. The title views take the unique name first, then test whether it restarts the sender,
 * and only then put the question, whose answer arrives later through a callback.
 */
#include "ui/outputs/StreamNaming.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <QMessageBox>
#include <QPushButton>

namespace mivo::ui {

QString streamNameFor(const StreamManagerModel& model, const MISOStream& stream, const QString& typed)
{
    // The stream passes itself along so that its own present name does not count as taken.
    return model.uniqueName(typed.trimmed(), &stream);
}

bool renameRestartsSender(const MISOStream& stream)
{
    const auto& out = stream.outputStream();
    return out && out->destination().amAbstractNamedType();
}

QMessageBox* askNDIRenameConfirmation(QWidget* parent, std::function<void(bool)> answered)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("NDIRenameConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromLatin1(kNDIRenameConfirmationText));
    QPushButton* proceed = box->addButton(QStringLiteral("Proceed"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(proceed);
    QObject::connect(box, &QMessageBox::finished, box, [box, proceed, answered = std::move(answered)](int) {
        // Comparing the clicked button makes Escape or closing the box count as a refusal.
        answered(box->clickedButton() == proceed);
    });
    box->open();
    return box;
}

} // namespace mivo::ui
