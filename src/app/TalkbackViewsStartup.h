#pragma once
// The talkback views on the program's own talkback engine: the settings
// page "Audio Inputs and Talkback", the bottom bar's group controls, and
// the warning banners the Audio tab's inputs side shows.

#include <QWidget>

#include <functional>

namespace mivo {

// Registers the settings page and the group controls (before the control
// window is made). Does nothing while talkback is not installed.
void installTalkbackViews();
// The banners for `AudioTabInputsSide::makeBanners` (empty while talkback
// is not installed).
std::function<QWidget*(QWidget* parent)> talkbackBannersFactory();

} // namespace mivo
