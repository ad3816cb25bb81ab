#include "InMeetingSettingsPage.h"

#include "MeetingPickerViews.h"
#include "MeetingViewSlots.h"
#include "MeetingWindowButtons.h"
#include "ViewBindings.h"

#include "meeting/control/InMeetingSettings.h"
#include "videoin/preview/DuplicatePreviewSpaceGate.h"

#include "ui/shell/GeneralSettings.h"
#include "ui/shell/SettingsWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mivo::ui {

using videoin::InputSourceMode;
using videoin::MISODuplicatePreviewSpaceGate;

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

namespace {

// The preview, centred.
QWidget* makePreviewRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->addStretch(1);
    box->addWidget(makeMeetingPreview(MeetingViewSlot::settingsPreview, QSize(400, 225), row));
    box->addStretch(1);
    return row;
}

// The operator's switch for duplicate camera previews, stored at once.
QWidget* makeDisablePreviewRow(QWidget* parent)
{
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("disableDuplicateCameraPreview"));
    auto& gate = MISODuplicatePreviewSpaceGate::shared();
    bindToggle(toggle, gate.disableDuplicateCameraPreview, QString::fromLatin1(kDisablePreviewTitle),
               writeThrough<bool>([](const bool& off) { MISODuplicatePreviewSpaceGate::shared().setDisableDuplicateCameraPreview(off); }));
    QWidget* row = makeFormRow(QString::fromLatin1(kDisablePreviewTitle), toggle, parent);
    row->setToolTip(QString::fromLatin1(kDisablePreviewHelp));
    toggle->setToolTip(QString::fromLatin1(kDisablePreviewHelp));
    return row;
}

} // namespace

InMeetingSettings::InMeetingSettings(QWidget* parent)
    : QWidget(parent), pickers_(std::make_unique<videoin::MeetingPickersModel>())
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

    videoSection_ = addSettingsSection(column, QStringLiteral("Video"), content);
    videoSection_->setObjectName(QStringLiteral("VideoSection"));
    videoSection_->layout()->addWidget(makePreviewRow(videoSection_));
    audioSection_ = addSettingsSection(column, QStringLiteral("Audio"), content);
    audioSection_->setObjectName(QStringLiteral("AudioSection"));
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

    follow<InputSourceMode>(this, pickers_->inputSourceMode, [this](InputSourceMode mode) { rebuildSourceRows(mode); });
}

InMeetingSettings::~InMeetingSettings() = default;

void InMeetingSettings::rebuildSourceRows(InputSourceMode mode)
{
    // The old rows may be inside a choice of their own: they go once it returns.
    for (QWidget* old : {sourceRows_, micRow_})
        if (old) {
            old->hide();
            old->deleteLater();
        }
    videoin::MeetingPickersModel& m = *pickers_;

    // Video, below the preview: the switch (webcam only), the input source, the source's picker.
    sourceRows_ = new QWidget(videoSection_);
    sourceRows_->setObjectName(QStringLiteral("sourceRows"));
    auto* rows = new QVBoxLayout(sourceRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    if (mode == InputSourceMode::Hardware)
        rows->addWidget(makeDisablePreviewRow(sourceRows_));
    rows->addWidget(makeLabeledPickerRow(new QLabel(QStringLiteral("Input Source")),
                                         new MeetingPickerView(m, MeetingPicker::inputSource), sourceRows_));
    rows->addWidget(makeSourcePickerRow(m, mode, sourceRows_));
    videoSection_->layout()->addWidget(sourceRows_);

    // Audio: the microphone (compact, at the trailing edge), then the speaker.
    micRow_ = new QWidget(audioSection_);
    micRow_->setObjectName(QStringLiteral("audioRows"));
    auto* audio = new QVBoxLayout(micRow_);
    audio->setContentsMargins(0, 0, 0, 0);
    auto* mic = new QHBoxLayout;
    mic->addWidget(new SelectionCaptionLabel(m.microphoneCaption));
    mic->addStretch(1);
    mic->addWidget(new MeetingPickerView(m, MeetingPicker::microphone, PickerControlSize::regular, CustomPickerFillType::compact));
    audio->addLayout(mic);
    audio->addWidget(makeLabeledPickerRow(new QLabel(QStringLiteral("Speaker")), new MeetingPickerView(m, MeetingPicker::speaker), micRow_));
    audioSection_->layout()->addWidget(micRow_);
}

} // namespace mivo::ui
