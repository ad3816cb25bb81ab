/*
 * Builds one selectable device row and the texts it shows. The free functions turn counts and
 * optional names into strings, and the constructor fills the labels from them and binds the tick
 * box to the caller's observable. A left click on the row beside the box runs from press to
 * release to `flip`, which writes through the box's own binding, so there is one state however it
 * is changed.
 */
#include "ui/audio/AudioDeviceCheckbox.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace mivo::ui {

QString channelCountText(std::uint64_t count, const QString& word)
{
    return QStringLiteral("%1 %2 channel%3").arg(QString::number(count), word,
                                                 count == 1 ? QString() : QStringLiteral("s"));
}

QString audioDeviceChannelText(std::uint32_t deviceCount, std::optional<std::uint32_t> override, AudioTabViews side)
{
    // An override counts whenever it is present, even at zero: 0 over a device count of 8 gives "0
    // output channels".
    return channelCountText(override.value_or(deviceCount),
                            side == AudioTabViews::inputs ? QStringLiteral("input") : QStringLiteral("output"));
}

bool recommendHardwareEquivalent(const std::optional<QString>& name, AudioTabViews side)
{
    // A device without a name is never warned about. The keywords are lower case, so the name is
    // lowered before the search, and a keyword may stand anywhere in it.
    if (side != AudioTabViews::inputs || !name)
        return false;
    const QString lower = name->toLower();
    for (const char* keyword : {"blackmagic", "aja", "deltacast"})
        if (lower.contains(QLatin1String(keyword)))
            return true;
    return false;
}

QString audioDeviceDisplayName(const std::optional<QString>& name)
{
    // Only a missing name becomes "Unknown"; a name that is present but empty is shown as it is.
    return name ? *name : QStringLiteral("Unknown");
}

AudioDeviceCheckbox::AudioDeviceCheckbox(Observable<bool>& isSelected, std::optional<QString> name, std::uint32_t channelCount,
                                         AudioTabViews side, std::optional<std::uint32_t> channelCountOverride,
                                         QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    box_ = new QCheckBox(this);
    selected_ = bindToggle(box_, isSelected, audioDeviceDisplayName(name));
    row->addWidget(box_);
    auto* nameGroup = new QHBoxLayout;
    nameGroup->setSpacing(3);
    if (recommendHardwareEquivalent(name, side)) {
        warning_ = new QLabel(this);
        warning_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                         Theme::color(QString::fromLatin1(colors::fillGlobalWarning))));
        warning_->setToolTip(QString::fromLatin1(kHardwareWarning));
        nameGroup->addWidget(warning_);
    }
    name_ = new QLabel(audioDeviceDisplayName(name), this);
    nameGroup->addWidget(name_);
    row->addLayout(nameGroup);
    row->addStretch(1);
    channels_ = new QLabel(audioDeviceChannelText(channelCount, channelCountOverride, side), this);
    // In the sheet's list a label draws with the list's text colour: both roles.
    QPalette secondary = channels_->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondaryLabel());
    secondary.setColor(QPalette::Text, Theme::secondaryLabel());
    channels_->setPalette(secondary);
    row->addWidget(channels_);
}

// Accepts the left button only. A press of another button is marked ignored, so Qt offers it to
// the parent widget.
void AudioDeviceCheckbox::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that the release comes back to the row.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void AudioDeviceCheckbox::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must still lie inside the row, so pressing, dragging off and letting go changes
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        flip();
    QWidget::mouseReleaseEvent(event);
}

void AudioDeviceCheckbox::flip()
{
    // A click on the row is the box's change; the box shows it.
    selected_->operatorChanged(!selected_->get());
    selected_->reshow();
}

} // namespace mivo::ui
