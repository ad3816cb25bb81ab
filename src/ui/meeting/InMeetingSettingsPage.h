#pragma once
// The In-meeting page of the settings window: a grouped form with the
// sections "Video" and "Audio" (the camera preview, camera source and device
// rows of the meeting devices' views, each shown once its owner supplies it)
// and "Additional" with "Return to Gallery View after Spotlight", then the
// button that opens the meeting's own settings at the trailing edge.

#include <QWidget>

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

class InMeetingSettings : public QWidget {
    Q_OBJECT
public:
    explicit InMeetingSettings(QWidget* parent = nullptr);
    ForceGalleryViewSetting* forceGalleryView() const { return forceGallery_; }

private:
    ForceGalleryViewSetting* forceGallery_ = nullptr;
};

} // namespace mivo::ui
