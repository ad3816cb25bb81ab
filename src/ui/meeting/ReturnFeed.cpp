/*
 * Builds the return feed as one row: camera preview, title with audio and video buttons, and two
 * lines of captioned dropdowns. One MeetingPickersModel serves all the dropdowns and one
 * InMeetingControlsModel both buttons, so the controls of each group work on the same state. The
 * dropdown beside the input source depends on the mode: a follower of inputSourceMode calls
 * showSourceDropdown, which swaps the contents of a slot widget reserved for it. The same helper,
 * makeLabeledDropdown, lays out every control with its caption.
 */
#include "ReturnFeed.h"

#include "InMeetingButtons.h"
#include "MeetingPickerViews.h"
#include "MeetingViewSlots.h"
#include "ViewBindings.h"

#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mivo::ui {

using videoin::InputSourceMode;

// Takes widgets without a parent: adding them to the column puts them under the returned box,
// which owns them from then on. The caption's font is reduced by 2 points from whatever it had.
QWidget* makeLabeledDropdown(QWidget* caption, QWidget* control, QWidget* parent)
{
    QBoxLayout* column = makeBox(QBoxLayout::TopToBottom, 1, parent);
    QWidget* box = column->parentWidget();
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() - 2);
    caption->setFont(small);
    // The caption may be a label itself or a widget containing labels, so both are collected. The
    // cast gives null for a caption that isn't a QLabel, hence the test in the loop.
    QList<QLabel*> labels = caption->findChildren<QLabel*>();
    labels << qobject_cast<QLabel*>(caption);
    for (QLabel* label : labels)
        if (label)
            label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryLabel().name(QColor::HexArgb)));
    column->addWidget(control, 0, Qt::AlignLeft);
    column->addWidget(caption, 0, Qt::AlignLeft);
    // Box and control get the same fixed width, so the dropdowns line up and a long selection or
    // caption can't widen the row.
    box->setFixedWidth(ReturnFeed::kDropdownWidth);
    control->setFixedWidth(ReturnFeed::kDropdownWidth);
    return box;
}

ReturnFeed::ReturnFeed(QWidget* parent)
    : QWidget(parent), pickers_(std::make_unique<videoin::MeetingPickersModel>()),
      controls_(std::make_unique<InMeetingControlsModel>())
{
    setObjectName(QStringLiteral("ReturnFeed"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    preview_ = makeMeetingPreview(MeetingViewSlot::returnFeedPreview, QSize(kPreviewWidth, kPreviewHeight), this);
    row->addWidget(preview_, 0, Qt::AlignVCenter);

    auto* titleColumn = new QWidget(this);
    titleColumn->setFixedWidth(105);
    auto* titles = new QVBoxLayout(titleColumn);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Return Feed"), titleColumn);
    QFont title2 = title->font();
    title2.setPointSizeF(title2.pointSizeF() + 4);
    title->setFont(title2);
    titles->addWidget(title);
    buttons_ = new QWidget(titleColumn);
    buttons_->setObjectName(QStringLiteral("returnFeedButtons"));
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(makeInMeetingAudioButton(*controls_, true, buttons_), 0, Qt::AlignBottom);
    buttonRow->addWidget(makeInMeetingVideoButton(*controls_, true, buttons_), 0, Qt::AlignBottom);
    buttonRow->addStretch(1);
    // Disabling the container disables both buttons in it. The callback runs once right here, so
    // the state is correct from the start, and the subscription ends with buttons_.
    follow<bool>(buttons_, controls_->inMeeting, [this](bool in) { buttons_->setEnabled(in); });
    titles->addWidget(buttons_);
    row->addWidget(titleColumn, 0, Qt::AlignVCenter);

    auto* dropdowns = new QWidget(this);
    auto* grid = new QVBoxLayout(dropdowns);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    videoin::MeetingPickersModel& m = *pickers_;
    first->addWidget(makeLabeledDropdown(new QLabel(QStringLiteral("Input Source")),
                                         new MeetingPickerView(m, MeetingPicker::inputSource, PickerControlSize::small), dropdowns));
    // Holds the place of the changing dropdown between the input source and the stretch.
    // showSourceDropdown replaces only what is inside, so the first row itself is never
    // rearranged.
    sourceSlot_ = new QWidget(dropdowns);
    auto* slotLayout = new QVBoxLayout(sourceSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    first->addWidget(sourceSlot_);
    first->addStretch(1);
    second->addWidget(makeLabeledDropdown(new SelectionCaptionLabel(m.microphoneCaption),
                                          new MeetingPickerView(m, MeetingPicker::microphone, PickerControlSize::small,
                                                                CustomPickerFillType::compact),
                                          dropdowns));
    second->addWidget(makeLabeledDropdown(new QLabel(QStringLiteral("Speaker")),
                                          new MeetingPickerView(m, MeetingPicker::speaker, PickerControlSize::small), dropdowns));
    second->addStretch(1);
    grid->addLayout(first);
    grid->addLayout(second);
    row->addWidget(dropdowns, 0, Qt::AlignVCenter);
    // Must stay behind the creation of sourceSlot_: follow calls showSourceDropdown immediately,
    // and that builds the first source dropdown into the slot.
    follow<InputSourceMode>(this, m.inputSourceMode, [this](InputSourceMode mode) { showSourceDropdown(mode); });
}

ReturnFeed::~ReturnFeed() = default;

void ReturnFeed::showSourceDropdown(InputSourceMode mode)
{
    // The old dropdown may be inside a choice of its own: it goes once that returns.
    if (source_) {
        // Deletion waits for the event loop, so the old dropdown is hidden now; otherwise both
        // would be in the slot side by side until then. source_ is overwritten below, after the
        // old widget has been scheduled to go.
        source_->hide();
        source_->deleteLater();
    }
    // A raw input shows its own source or channel picker (an AJA channel
    // too, as on the Meeting tab), the webcam the meeting camera.
    const videoin::SourceRow row = videoin::sourceRowFor(mode);
    // An empty caption from sourceRowFor means that the text has to come from the model's
    // cameraCaption; any other is shown as fixed text. The cast gives both branches of the
    // conditional a common type.
    QWidget* caption = row.caption.isEmpty() ? static_cast<QWidget*>(new SelectionCaptionLabel(pickers_->cameraCaption))
                                             : new QLabel(row.caption);
    source_ = makeLabeledDropdown(caption, new MeetingPickerView(*pickers_, row.picker, PickerControlSize::small), sourceSlot_);
    sourceSlot_->layout()->addWidget(source_);
}

} // namespace mivo::ui
