#pragma once
// The Meeting tab's source and device pickers and their captions, over
// MeetingPickersModel: a popup picker per list, the "Camera" and microphone
// captions with their warning icon (the warning shows while the pointer
// rests on it), the raw input's reset button, the labelled rows of the
// panel, and the device rows that change with the input source.

#include "videoin/pickers/MeetingPickersModel.h"

#include "ui/controls/CustomPicker.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QPointer>
#include <QWidget>

namespace mivo::ui {

using videoin::MeetingPicker;
using videoin::MeetingPickersModel;

class HoverHint;

// One picker of the model. The microphone picker re-reads the meeting's
// devices each time it comes on screen, and while the program feeds the
// meeting microphone it is disabled and explains why in a popover above it
// while the pointer rests on it.
class MeetingPickerView : public CustomPicker {
    Q_OBJECT
public:
    static constexpr int kIsoManagedHintWidth = 400;

    MeetingPickerView(MeetingPickersModel& model, MeetingPicker picker, PickerControlSize size = PickerControlSize::regular,
                      CustomPickerFillType fill = CustomPickerFillType::fill, QWidget* parent = nullptr);
    MeetingPicker picker() const { return picker_; }
    // The microphone picker's hint (null for the other pickers).
    HoverHint* hint() const { return hint_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MeetingPickersModel& model_;
    MeetingPicker picker_;
    HoverHint* hint_ = nullptr;
};

// "Camera" or the microphone caption, with the warning icon while the model warns.
class SelectionCaptionLabel : public QWidget {
    Q_OBJECT
public:
    SelectionCaptionLabel(Observable<videoin::SelectionCaption>& caption, QWidget* parent = nullptr);
    QLabel* text() const { return text_; }
    // The icon, visible while there is a warning; its tooltip holds the text.
    QLabel* warningIcon() const { return icon_; }

private:
    QLabel* text_ = nullptr;
    QLabel* icon_ = nullptr;
};

// Rebuilds the active raw input and the virtual camera; disabled for the webcam.
class RawVideoInputResetButton : public QToolButton {
    Q_OBJECT
public:
    RawVideoInputResetButton(MeetingPickersModel& model, QWidget* parent = nullptr);
};

// A new widget under `parent` laid out by the returned box: no margins, `spacing` apart.
QBoxLayout* makeBox(QBoxLayout::Direction direction, int spacing, QWidget* parent);
// A label at its natural width, 8 points, then the content over the rest.
QWidget* makeLabeledPickerRow(QWidget* label, QWidget* content, QWidget* parent);
// The picker, 6 points, then the reset button.
QWidget* makeRawSourceRow(MeetingPickersModel& model, QWidget* picker, QWidget* parent);

// The caption (the camera's, with its warning, or the raw input's) and the
// picker of the camera or of the raw input's source or channel (with the
// reset button), not yet laid out.
struct SourcePicker {
    QWidget* label = nullptr;
    QWidget* control = nullptr;
};
SourcePicker makeSourcePicker(MeetingPickersModel& model, videoin::InputSourceMode mode);

class LabelColumn;

// The "Input Source" row of the panel; its label joins `labels` when given.
class InputSourceRow : public QWidget {
    Q_OBJECT
public:
    explicit InputSourceRow(QWidget* parent = nullptr, LabelColumn* labels = nullptr);
    MeetingPickersModel& model() const { return *model_; }

private:
    std::unique_ptr<MeetingPickersModel> model_;
};

// The panel's three device rows: the camera (or the raw input's source or
// channel), the microphone and the speaker; the first two change with the
// input source. Their labels join `labels` when given, each time the rows
// are made.
class DeviceSelectionPickers : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSelectionPickers(QWidget* parent = nullptr, LabelColumn* labels = nullptr);
    ~DeviceSelectionPickers() override;
    MeetingPickersModel& model() const { return *model_; }

private:
    void build(videoin::InputSourceMode mode);

    std::unique_ptr<MeetingPickersModel> model_;
    QWidget* rows_ = nullptr;
    QPointer<LabelColumn> labels_;
};

} // namespace mivo::ui
