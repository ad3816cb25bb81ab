#pragma once
// The In-meeting page of the settings window: a grouped form with the
// sections "Video" (the preview of what the meeting receives as this
// machine's camera, the "Disable in-app camera preview" switch while the
// webcam is the source, the input source and the source's own picker),
// "Audio" (the meeting microphone and speaker) and "Additional" ("Return to
// Gallery View after Spotlight"), then the button that opens the meeting's
// own settings at the trailing edge. The rows that depend on the input
// source change with it.

#include "videoin/models/InputSourceMode.h"

#include <QWidget>

#include <memory>

namespace mivo::videoin {
class MeetingPickersModel;
}

namespace mivo::ui {

class ToggleSwitch;

// The gallery switch, bound two-way to the in-meeting settings.
class ForceGalleryViewSetting : public QWidget {
    Q_OBJECT
public:
    explicit ForceGalleryViewSetting(QWidget* parent = nullptr);
    ToggleSwitch* toggle() const { return toggle_; }

private:
    ToggleSwitch* toggle_ = nullptr;
};

inline constexpr const char* kDisablePreviewTitle = "Disable in-app camera preview";
inline constexpr const char* kDisablePreviewHelp =
    "Disable this option if you encounter issues when looking at the return feed in the Mivo Meeting";

class InMeetingSettings : public QWidget {
    Q_OBJECT
public:
    explicit InMeetingSettings(QWidget* parent = nullptr);
    ~InMeetingSettings() override;
    ForceGalleryViewSetting* forceGalleryView() const { return forceGallery_; }
    videoin::MeetingPickersModel& pickers() const { return *pickers_; }

private:
    void rebuildSourceRows(videoin::InputSourceMode mode);

    std::unique_ptr<videoin::MeetingPickersModel> pickers_;
    ForceGalleryViewSetting* forceGallery_ = nullptr;
    QWidget* videoSection_ = nullptr;
    QWidget* audioSection_ = nullptr;
    QWidget* sourceRows_ = nullptr; // the switch and the source picker (Video)
    QWidget* micRow_ = nullptr;     // Audio
};

} // namespace mivo::ui
