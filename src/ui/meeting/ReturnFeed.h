#pragma once
// The return feed at the leading end of the bottom bar: what the meeting
// receives from this machine. A small preview of the outgoing camera, the
// microphone and camera buttons (usable in a meeting), and four captioned
// dropdowns 220 points wide: the input source and, by it, the camera or the
// raw input's source or channel; the meeting microphone and speaker.

#include "meeting/control/InMeetingControls.h"
#include "videoin/pickers/MeetingPickersModel.h"

#include <QWidget>

#include <memory>

namespace mivo::ui {

// A control with its caption under it (1 point apart), the caption small and secondary.
QWidget* makeLabeledDropdown(QWidget* caption, QWidget* control, QWidget* parent);

class ReturnFeed : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDropdownWidth = 220;
    static constexpr int kPreviewWidth = 145;
    static constexpr int kPreviewHeight = 82;

    explicit ReturnFeed(QWidget* parent = nullptr);
    ~ReturnFeed() override;
    videoin::MeetingPickersModel& pickers() const { return *pickers_; }
    QWidget* preview() const { return preview_; }
    QWidget* buttons() const { return buttons_; }

private:
    void showSourceDropdown(videoin::InputSourceMode mode);

    std::unique_ptr<videoin::MeetingPickersModel> pickers_;
    std::unique_ptr<InMeetingControlsModel> controls_;
    QWidget* preview_ = nullptr;
    QWidget* buttons_ = nullptr;
    QWidget* sourceSlot_ = nullptr;
    QWidget* source_ = nullptr;
};

} // namespace mivo::ui
