#include "InMeetingSettingsPage.h"

#include "LabelColumn.h"
#include "MeetingPickerViews.h"
#include "MeetingViewSlots.h"
#include "MeetingWindowButtons.h"
#include "ViewBindings.h"

#include "meeting/control/InMeetingSettings.h"
#include "videoin/preview/DuplicatePreviewSpaceGate.h"

#include "ui/shell/GeneralSettings.h"
#include "ui/shell/SettingsWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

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

// The preview at its full size, and the least it gives up to a short window.
constexpr QSize kPreviewSize(400, 225);
constexpr int kSmallestPreviewHeight = 144;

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

// The controls under `root` that Tab stops at, in the order they were made
// (which, row by row and left to right, is the order they read in); a
// picker's list is a window of its own, outside the order.
QList<QWidget*> tabStopsUnder(QWidget* root)
{
    QList<QWidget*> stops;
    for (QWidget* w : root->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->window() == root->window())
            stops << w;
    return stops;
}

} // namespace

InMeetingSettings::InMeetingSettings(QWidget* parent)
    : QWidget(parent), pickers_(std::make_unique<videoin::MeetingPickersModel>()), labels_(new LabelColumn(this))
{
    setObjectName(QStringLiteral("InMeetingSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded); // no bar where nothing scrolls
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(20, 16, 20, 16);

    videoSection_ = addSettingsSection(column, QStringLiteral("Video"), content_);
    videoSection_->setObjectName(QStringLiteral("VideoSection"));
    auto* previewRow = new QHBoxLayout;
    previewRow->setContentsMargins(0, 6, 0, 6);
    previewRow->addStretch(1);
    preview_ = makeMeetingPreview(MeetingViewSlot::settingsPreview, kPreviewSize, videoSection_);
    previewRow->addWidget(preview_);
    previewRow->addStretch(1);
    static_cast<QVBoxLayout*>(videoSection_->layout())->addLayout(previewRow);
    audioSection_ = addSettingsSection(column, QStringLiteral("Audio"), content_);
    audioSection_->setObjectName(QStringLiteral("AudioSection"));
    QWidget* additional = addSettingsSection(column, QStringLiteral("Additional"), content_);
    forceGallery_ = new ForceGalleryViewSetting(additional);
    additional->layout()->addWidget(forceGallery_);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    auto* openSettings = new OpenMivoSettingsButton(content_);
    openSettings->setAutoDefault(true); // Return presses it once focused, as in a dialog
    openSettings_ = openSettings;
    buttonRow->addWidget(openSettings_);
    column->addLayout(buttonRow);
    column->addStretch(1);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_);
    scroll_->viewport()->installEventFilter(this);
    content_->installEventFilter(this);

    follow<InputSourceMode>(this, pickers_->inputSourceMode, [this](InputSourceMode mode) { rebuildSourceRows(mode); });
}

InMeetingSettings::~InMeetingSettings() = default;

bool InMeetingSettings::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == scroll_->viewport() && event->type() == QEvent::Resize) ||
        (watched == content_ && event->type() == QEvent::LayoutRequest))
        fitPreview();
    return QWidget::eventFilter(watched, event);
}

void InMeetingSettings::fitPreview()
{
    // Where the window is too short for the whole page (the settings
    // window's first size), the preview gives up height, keeping its 16:9,
    // before the last rows and the button would have to be scrolled to.
    const int others = content_->sizeHint().height() - preview_->height();
    const int height = std::clamp(scroll_->viewport()->height() - others, kSmallestPreviewHeight, kPreviewSize.height());
    const QSize size(qRound(height * double(kPreviewSize.width()) / kPreviewSize.height()), height);
    if (preview_->size() != size)
        preview_->setFixedSize(size);
}

QWidget* InMeetingSettings::labeledRow(QWidget* label, QWidget* control, QWidget* parent)
{
    // Margins as a form row's, and the label in the page's one label column,
    // so every picker starts at one left edge and ends at the row's end.
    QWidget* row = makeLabeledPickerRow(label, control, parent);
    row->layout()->setContentsMargins(kFormRowMargins);
    labels_->add(label, row);
    return row;
}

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
    rows->setSpacing(0);
    if (mode == InputSourceMode::Hardware)
        rows->addWidget(makeDisablePreviewRow(sourceRows_));
    rows->addWidget(labeledRow(new QLabel(QStringLiteral("Input Source")), new MeetingPickerView(m, MeetingPicker::inputSource), sourceRows_));
    const SourcePicker source = makeSourcePicker(m, mode);
    rows->addWidget(labeledRow(source.label, source.control, sourceRows_));
    videoSection_->layout()->addWidget(sourceRows_);

    // Audio: the microphone, then the speaker, in the same label column and
    // at the same width, so the two read as one list.
    micRow_ = new QWidget(audioSection_);
    micRow_->setObjectName(QStringLiteral("audioRows"));
    auto* audio = new QVBoxLayout(micRow_);
    audio->setContentsMargins(0, 0, 0, 0);
    audio->setSpacing(0);
    audio->addWidget(labeledRow(new SelectionCaptionLabel(m.microphoneCaption), new MeetingPickerView(m, MeetingPicker::microphone), micRow_));
    audio->addWidget(labeledRow(new QLabel(QStringLiteral("Speaker")), new MeetingPickerView(m, MeetingPicker::speaker), micRow_));
    audioSection_->layout()->addWidget(micRow_);

    // New rows join the end of the window's Tab order: put the page back in reading order.
    QList<QWidget*> order = tabStopsUnder(sourceRows_) + tabStopsUnder(micRow_);
    order << forceGallery_->toggle() << openSettings_;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace mivo::ui
