#include "MeetingPreviewAndControls.h"

#include "LabelColumn.h"

#include "TruncatingLabel.h"
#include "InMeetingButtons.h"
#include "MeetingPickerViews.h"
#include "MeetingViewSlots.h"
#include "MeetingWindowButtons.h"
#include "ViewBindings.h"

#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mivo::ui {

QColor meetingStatusColour(MeetingStatusTone tone)
{
    return Theme::color(tone == MeetingStatusTone::success ? colors::fillGlobalSuccess : colors::fillGlobalError);
}

MeetingPreviewAndControls::MeetingPreviewAndControls(MeetingTabModel& tab, QWidget* parent)
    : QWidget(parent), controls_(std::make_unique<InMeetingControlsModel>())
{
    setObjectName(QStringLiteral("MeetingPreviewAndControls"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);

    status_ = new TruncatingLabel(QString(), this);
    status_->setObjectName(QStringLiteral("meetingStatusText"));
    QFont callout = status_->font();
    callout.setWeight(QFont::Medium);
    status_->setFont(callout);
    follow<QString>(status_, tab.statusText, [this](const QString& text) { status_->setFullText(text); });
    follow<MeetingStatusTone>(status_, tab.statusTone, [this](MeetingStatusTone tone) {
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(meetingStatusColour(tone).name()));
    });
    column->addWidget(status_);

    windowButtons_ = new MeetingWindowButtons(this);
    column->addWidget(windowButtons_);
    preview_ = makeMeetingPreview(MeetingViewSlot::panelPreview, QSize(400, 225), this);
    column->addWidget(preview_);
    // The four picker rows read as one column: their pickers start at one edge.
    auto* labels = new LabelColumn(this);
    inputSource_ = new InputSourceRow(this, labels);
    column->addWidget(inputSource_);
    devices_ = new DeviceSelectionPickers(this, labels);
    column->addWidget(devices_);

    // While in a meeting: microphone and camera on the left, exit on the right.
    inMeetingRow_ = new QWidget(this);
    inMeetingRow_->setObjectName(QStringLiteral("inMeetingRow"));
    auto* row = new QHBoxLayout(inMeetingRow_);
    row->setContentsMargins(0, 0, 0, 0);
    audio_ = makeInMeetingAudioButton(*controls_, true, inMeetingRow_);
    video_ = makeInMeetingVideoButton(*controls_, true, inMeetingRow_);
    exit_ = new InMeetingExitMeetingButton(*controls_, inMeetingRow_);
    row->addWidget(audio_, 0, Qt::AlignBottom);
    row->addWidget(video_, 0, Qt::AlignBottom);
    row->addStretch(1);
    row->addWidget(exit_, 0, Qt::AlignBottom);
    // The row keeps its room while hidden: the panel is centred in the tab,
    // and would jump as the row came and went.
    QSizePolicy keepRoom = inMeetingRow_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    inMeetingRow_->setSizePolicy(keepRoom);
    // Waiting for the host or in the waiting room only leaving makes sense.
    follow<bool>(inMeetingRow_, controls_->canLeave, [this](bool can) { inMeetingRow_->setVisible(can); });
    follow<bool>(inMeetingRow_, controls_->inMeeting, [this](bool in) {
        audio_->setVisible(in);
        video_->setVisible(in);
    });
    column->addWidget(inMeetingRow_);
}

MeetingPreviewAndControls::~MeetingPreviewAndControls()
{
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void MeetingPreviewAndControls::paintEvent(QPaintEvent*)
{
    // The outline: 1 point, rounded by 8, in the tertiary foreground.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(QPen(QColor(255, 255, 255, 64), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(outline);
}

} // namespace mivo::ui
