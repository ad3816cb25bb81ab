#pragma once
// The In-meeting page of the settings window: a grouped form with the
// sections "Video" (the preview of what the meeting receives as this
// machine's camera, the "Disable in-app camera preview" switch while the
// webcam is the source, the input source and the source's own picker),
// "Audio" (the meeting microphone and speaker) and "Additional" ("Return to
// Gallery View after Spotlight"), then the button that opens the meeting's
// own settings at the trailing edge. The rows that depend on the input
// source change with it. Labelled pickers share one label column and one
// left edge; in a window too short for the whole page the preview shrinks
// (16:9) before anything has to be scrolled to; Tab walks the controls in
// reading order.

#include "videoin/models/InputSourceMode.h"

#include <QWidget>

class QScrollArea;

#include <memory>

namespace mivo::videoin {
class MeetingPickersModel;
}

namespace mivo::ui {

class LabelColumn;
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

    QWidget* preview() const { return preview_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildSourceRows(videoin::InputSourceMode mode);
    void fitPreview();
    QWidget* labeledRow(QWidget* label, QWidget* control, QWidget* parent);

    std::unique_ptr<videoin::MeetingPickersModel> pickers_;
    LabelColumn* labels_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* preview_ = nullptr;
    QWidget* openSettings_ = nullptr;
    ForceGalleryViewSetting* forceGallery_ = nullptr;
    QWidget* videoSection_ = nullptr;
    QWidget* audioSection_ = nullptr;
    QWidget* sourceRows_ = nullptr; // the switch and the source picker (Video)
    QWidget* micRow_ = nullptr;     // Audio
};

} // namespace mivo::ui
