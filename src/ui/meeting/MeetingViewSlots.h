#pragma once
// Places in the Meeting tab's panel, the return feed and on the In-meeting
// settings page that the views of the meeting's camera preview and devices
// fill. The previews keep their size in black while nobody filled them. Register at start-up, before the views are made.

#include <QWidget>

#include <functional>

namespace mivo::ui {

enum class MeetingViewSlot {
    // The preview of the outgoing camera: 400 × 225 in the Meeting tab's
    // panel, 145 × 82 in the return feed.
    panelPreview,
    returnFeedPreview,
    // The In-meeting settings page's preview, 400 × 225.
    settingsPreview,
};

class MeetingViewSlots {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static void fill(MeetingViewSlot slot, Factory factory);
    // The registered view, or null.
    static QWidget* make(MeetingViewSlot slot, QWidget* parent);
    static void clear();
};

// The registered preview, or black of the same size; fixed at `size`.
QWidget* makeMeetingPreview(MeetingViewSlot slot, QSize size, QWidget* parent);

} // namespace mivo::ui
