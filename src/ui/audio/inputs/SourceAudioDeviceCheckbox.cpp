/*
 * Builds one tick-box row and decides from its kind, connection and availability what it shows and
 * whether it accepts changes. Both a click on the box and a click elsewhere on the row end in the
 * bound setter, which writes the shared value only while the row is clickable. These conditions
 * are read once in the constructor, so a changed device needs a new row.
 */
#include "ui/audio/inputs/SourceAudioDeviceCheckbox.h"

#include "ui/audio/AudioDeviceCheckbox.h"
#include "ui/audio/inputs/AudioInputsLayout.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace mivo::ui {

using inputs::tertiaryLabel;
using inputs::tint;

HardwareAudioSourceLockedIcon::HardwareAudioSourceLockedIcon(QWidget* parent) : QLabel(parent)
{
    setPixmap(symbolPixmap(QStringLiteral("lock.fill"), 14, Theme::secondaryLabel()));
    setToolTip(QString::fromLatin1(kText));
    setAccessibleName(QString::fromLatin1(kText));
}

SourceAudioDeviceCheckbox::SourceAudioDeviceCheckbox(Observable<bool>& isSelected, Kind kind, const QString& name,
                                                     bool isConnected, bool isAvailable, std::int64_t channelCount,
                                                     QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    box_ = new QCheckBox(this);
    // A row that takes no clicks refuses the change; the box shows the tick again.
    selected_ = bindToggle(box_, isSelected, name, [this](const bool& on, ObservableBinding<bool>& binding) {
        // The flag is read when a change arrives, not when the binding is made, so the value
        // settled further down in the constructor is the one that counts.
        if (clickable_)
            binding.set(on);
    });
    row->addWidget(box_);
    auto* nameGroup = new QHBoxLayout;
    nameGroup->setSpacing(2);
    name_ = new QLabel(name, this);
    nameGroup->addWidget(name_);
    if (!isConnected) {
        disconnected_ = new QLabel(QStringLiteral("(Disconnected)"), this);
        nameGroup->addWidget(disconnected_);
    }
    // The lock depends on availability alone: a card that is both absent and unavailable shows
    // "(Disconnected)" and the lock.
    if (kind == Kind::card && !isAvailable) {
        lock_ = new HardwareAudioSourceLockedIcon(this);
        nameGroup->addWidget(lock_);
    }
    row->addLayout(nameGroup);
    row->addStretch(1);
    if (kind == Kind::card) {
        // Raised to 0 before the unsigned cast, since -1 would otherwise turn into a huge count.
        channels_ = new QLabel(channelCountText(std::uint64_t(std::max<std::int64_t>(channelCount, 0)),
                                                QStringLiteral("input")),
                               this);
        tint(channels_, Theme::secondaryLabel());
        row->addWidget(channels_);
    }

    if (kind == Kind::card) {
        // Both conditions are needed: an available card that is disconnected gets no lock but
        // still refuses clicks.
        clickable_ = isAvailable && isConnected;
        if (!clickable_) {
            tint(name_, tertiaryLabel());
            // The attribute set below stops the pointer only. The box can still be toggled from
            // the keyboard, and then the setter's check is what keeps the value unchanged.
            tint(box_, tertiaryLabel());
            if (disconnected_)
                tint(disconnected_, tertiaryLabel());
            // Inert to the pointer, not disabled: only its look says so.
            box_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    } else if (!isConnected) {
        // clickable_ keeps its initial true here, so an absent NDI source can still be ticked or
        // cleared. The disconnected label exists because it was made under the same condition.
        tint(name_, Theme::secondaryLabel());
        tint(disconnected_, Theme::secondaryLabel());
    }
}

void SourceAudioDeviceCheckbox::mousePressEvent(QMouseEvent* event)
{
    // A press that isn't accepted travels on to the parent widget.
    event->setAccepted(clickable_ && event->button() == Qt::LeftButton);
}

void SourceAudioDeviceCheckbox::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the row cancels the click, as with a normal button. In a row 200 wide, a
    // release at x = 210 changes nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        flip();
    QWidget::mouseReleaseEvent(event);
}

void SourceAudioDeviceCheckbox::flip()
{
    // A click on the row is the box's change; the box shows the outcome.
    selected_->operatorChanged(!selected_->get());
    selected_->reshow();
}

} // namespace mivo::ui
