/*
 * Provides a button that shows or hides the meeting window and one that opens the settings. The
 * toggle keeps no state of its own: a click only calls the model, and the title and enabled state
 * come back through bindings.
 */
#include "MeetingWindowButtons.h"

#include "ViewBindings.h"

#include "ui/shell/Symbols.h"

#include <QHBoxLayout>

namespace mivo::ui {

OpenMivoSettingsButton::OpenMivoSettingsButton(QWidget* parent)
    : QPushButton(symbolIcon(QStringLiteral("gearshape"), Qt::white, 14), QStringLiteral("Open Mivo Settings"), parent)
{
    setObjectName(QStringLiteral("openMivoSettings"));
    connect(this, &QPushButton::clicked, this, [] { openMivoSettings(); });
}

MeetingWindowButtons::MeetingWindowButtons(QWidget* parent)
    : QWidget(parent), model_(std::make_unique<MeetingWindowToggle>())
{
    setObjectName(QStringLiteral("MeetingWindowButtons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("showHideMivoWindow"));
    // As wide as its longer title, so the row keeps its place when it flips.
    toggle_->setText(meetingWindowToggleTitle(false));
    // The size hint is measured from the text just set, so this must follow setText() and come
    // before the binding replaces the title. It is a minimum, so a wider title could still stretch
    // the button.
    toggle_->setMinimumWidth(toggle_->sizeHint().width());
    follow<QString>(toggle_, model_->title, [this](const QString& t) { toggle_->setText(t); });
    follow<bool>(toggle_, model_->enabled, [this](bool on) { toggle_->setEnabled(on); });
    connect(toggle_, &QPushButton::clicked, this, [this] { model_->showHideMivoWindow(); });
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    row->addWidget(new OpenMivoSettingsButton(this), 0, Qt::AlignVCenter);
    // The trailing stretch takes the spare width and keeps both buttons at the leading edge.
    row->addStretch(1);
}

MeetingWindowButtons::~MeetingWindowButtons() = default;

} // namespace mivo::ui
