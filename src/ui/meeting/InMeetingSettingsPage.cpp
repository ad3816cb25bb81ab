#include "InMeetingSettingsPage.h"

#include "MeetingViewSlots.h"
#include "MeetingWindowButtons.h"
#include "ViewBindings.h"

#include "meeting/control/InMeetingSettings.h"

#include "ui/shell/GeneralSettings.h"
#include "ui/shell/SettingsWindow.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mivo::ui {

ForceGalleryViewSetting::ForceGalleryViewSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ForceGalleryViewSetting"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    toggle_ = new ToggleSwitch;
    toggle_->setObjectName(QStringLiteral("forceGalleryView"));
    bindToggle(toggle_, MOSCInMeetingSettings::shared().forceGalleryView,
               QStringLiteral("Return to Gallery View after Spotlight"));
    row->addWidget(makeFormRow(QStringLiteral("Return to Gallery View after Spotlight"), toggle_, this));
}

InMeetingSettings::InMeetingSettings(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InMeetingSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    // The device sections show once the meeting devices' views are there.
    for (const auto& [title, slot] : {std::pair{QStringLiteral("Video"), MeetingViewSlot::settingsVideoRows},
                                      std::pair{QStringLiteral("Audio"), MeetingViewSlot::settingsAudioRows}})
        if (QWidget* rows = MeetingViewSlots::make(slot, content))
            addSettingsSection(column, title, content)->layout()->addWidget(rows);
    QWidget* additional = addSettingsSection(column, QStringLiteral("Additional"), content);
    forceGallery_ = new ForceGalleryViewSetting(additional);
    additional->layout()->addWidget(forceGallery_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(new OpenMivoSettingsButton(content));
    column->addLayout(buttonRow);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

} // namespace mivo::ui
