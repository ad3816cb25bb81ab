#pragma once
// The right-hand panel of the Meeting tab, 460 points wide in a rounded
// outline: the meeting's status line (green while joining or in a meeting,
// red otherwise), the meeting-window and settings buttons, the preview's
// place, the input source and device rows, and while in a meeting the
// microphone, camera and exit buttons.

#include "meeting/control/InMeetingControls.h"
#include "meeting/control/MeetingTabModel.h"

#include <QWidget>

#include <memory>

namespace mivo::ui {

class TruncatingLabel;
class InMeetingButton;
class InMeetingExitMeetingButton;
class MeetingWindowButtons;
class InputSourceRow;
class DeviceSelectionPickers;

class MeetingPreviewAndControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kInset = 30;

    MeetingPreviewAndControls(MeetingTabModel& tab, QWidget* parent = nullptr);
    ~MeetingPreviewAndControls() override;

    TruncatingLabel* statusLine() const { return status_; }
    QWidget* inMeetingRow() const { return inMeetingRow_; }
    InMeetingButton* audioButton() const { return audio_; }
    InMeetingButton* videoButton() const { return video_; }
    InMeetingExitMeetingButton* exitButton() const { return exit_; }
    InMeetingControlsModel& controls() const { return *controls_; }
    MeetingWindowButtons* windowButtons() const { return windowButtons_; }
    QWidget* preview() const { return preview_; }
    InputSourceRow* inputSource() const { return inputSource_; }
    DeviceSelectionPickers* deviceRows() const { return devices_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::unique_ptr<InMeetingControlsModel> controls_;
    TruncatingLabel* status_ = nullptr;
    QWidget* inMeetingRow_ = nullptr;
    InMeetingButton* audio_ = nullptr;
    InMeetingButton* video_ = nullptr;
    InMeetingExitMeetingButton* exit_ = nullptr;
    MeetingWindowButtons* windowButtons_ = nullptr;
    QWidget* preview_ = nullptr;
    InputSourceRow* inputSource_ = nullptr;
    DeviceSelectionPickers* devices_ = nullptr;
};

// "fill-global-success" or "fill-global-error".
QColor meetingStatusColour(MeetingStatusTone tone);

} // namespace mivo::ui
