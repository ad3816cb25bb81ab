/*
 * Builds the capture sheets on one shared base that lays out a headline, a body text and a button
 * row. Buttons and Escape run callbacks passed in by the presenter and don't close the dialog
 * themselves. The presenter must therefore end the sheet with done(), usually after a callback has
 * lowered the flag that opened it.
 */
#include "ui/capture/CapturePrompts.h"

#include "ui/shell/ControlBindings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivo::ui {

PromptSheet::PromptSheet(const QString& objectName, const QString& headline, const QString& body, QWidget* parent)
    : QDialog(parent, Qt::Sheet)
{
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    // With the 20 pixel margins this leaves 335 pixels for the labels, which wrap and let the
    // sheet grow in height only.
    setFixedWidth(375);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(16);
    auto* title = new QLabel(headline, this);
    title->setObjectName(QStringLiteral("headline"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);
    v->addWidget(title);
    auto* text = new QLabel(body, this);
    text->setObjectName(QStringLiteral("body"));
    text->setWordWrap(true);
    v->addWidget(text);
}

// The base version is deliberately not called, so the sheet stays open until its presenter closes
// it. QDialog also sends the window's close request through here and ignores it if the dialog is
// still visible afterwards. With no callback set, Escape does nothing.
void PromptSheet::reject()
{
    if (onEscape_)
        onEscape_();
}

QPushButton* PromptSheet::button(const QString& text) const
{
    // Matches the full text exactly and returns the first hit, or null when no button carries it.
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void PromptSheet::addButtons(QPushButton* cancel, QPushButton* primary)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The cancel button may be null, as for the single OK button, but the primary one is required.
    if (cancel)
        row->addWidget(cancel);
    primary->setDefault(true);
    primary->setAutoDefault(true);
    row->addWidget(primary);
    // The cast relies on the constructor having installed a QVBoxLayout; another layout type there
    // would break it.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void PromptSheet::addOkButton(std::function<void()> onDismiss)
{
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // The click handler takes its copy before the next line moves the callback away. In the
    // reverse order the button would hold an empty function. The callback must not be empty, as a
    // click calls it unchecked.
    connect(ok, &QPushButton::clicked, this, [onDismiss] { onDismiss(); });
    onEscape_ = std::move(onDismiss);
    addButtons(nullptr, ok);
}

// The label is used both alone and with "ing" attached, so it has to read well either way:
// "Record" gives "You do not have Recording permission" and "set to Record for capture mode".
CapturePermissionPromptSheet::CapturePermissionPromptSheet(const QString& L, Observable<bool>& alwaysRequest,
                                                           std::function<void()> onRequest, std::function<void()> onCancel,
                                                           QWidget* parent)
    : PromptSheet(QStringLiteral("CapturePermissionPromptSheet"), QStringLiteral("You do not have ") + L + QStringLiteral("ing permission"),
                  QStringLiteral("MivoISO is set to ") + L + QStringLiteral(" for capture mode, obtain ") + L +
                      QStringLiteral("ing permission or prompt the host to grant it?"),
                  parent)
{
    always_ = new QCheckBox(QStringLiteral("Always request permission from the host"), this);
    // The box is bound straight to the caller's setting, so a tick takes effect at once and
    // pressing Cancel doesn't undo it. The setting has to outlive the sheet.
    bindToggle(always_, alwaysRequest, always_->text());
    layout()->addWidget(always_);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* request = new QPushButton(QStringLiteral("Request Permission"), this);
    connect(cancel, &QPushButton::clicked, this, [onCancel] { onCancel(); });
    connect(request, &QPushButton::clicked, this, [onRequest] { onRequest(); });
    // Escape and the close box count as Cancel, never as a request for permission.
    onEscape_ = onCancel;
    addButtons(cancel, request);
}

RestrictedRecordingPromptSheet::RestrictedRecordingPromptSheet(std::function<void()> onDismiss, QWidget* parent)
    : PromptSheet(QStringLiteral("RestrictedRecordingPromptSheet"), QStringLiteral("This meeting has restricted recording permission"),
                  QStringLiteral("The meeting owner must enable \"Record to computer files\" and restart the meeting, or you can "
                                 "switch Capture permissions mode to Live Stream."),
                  parent)
{
    // OK and Escape share one callback, so there is no way to leave this sheet that its presenter
    // doesn't hear about.
    addOkButton(std::move(onDismiss));
}

CloudRecordingConflictPromptSheet::CloudRecordingConflictPromptSheet(std::function<void()> onDismiss, QWidget* parent)
    : PromptSheet(QStringLiteral("CloudRecordingConflictPromptSheet"), QStringLiteral("Capture cannot start"),
                  QStringLiteral("Enabling Capture in Recording Mode while a Cloud Recording is in-progress is not supported if "
                                 "MivoISO is a host or co-host."),
                  parent)
{
    addOkButton(std::move(onDismiss));
}

} // namespace mivo::ui
