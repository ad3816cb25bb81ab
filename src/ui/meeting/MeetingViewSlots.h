#pragma once
// Places in the Meeting tab's panel and on the In-meeting settings page that
// the views of the meeting devices and inputs fill: the meeting-window and
// settings buttons, the camera preview, the input source row and the device
// rows. A place nobody filled takes no room. Register at start-up, before
// the views are made.

#include <QWidget>

#include <functional>

namespace mivo::ui {

enum class MeetingViewSlot {
    // The Meeting tab's panel, between the status line and the in-meeting row.
    panelWindowButtons,
    panelPreview,
    panelInputSource,
    panelDeviceRows,
    // The In-meeting settings page.
    settingsVideoRows,
    settingsAudioRows,
    settingsOpenMeetingSettings,
};

class MeetingViewSlots {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static void fill(MeetingViewSlot slot, Factory factory);
    // The registered view, or null.
    static QWidget* make(MeetingViewSlot slot, QWidget* parent);
    static void clear();
};

} // namespace mivo::ui
