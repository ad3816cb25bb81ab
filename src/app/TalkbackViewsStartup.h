#pragma once
// The talkback views on the program's own talkback engine: the settings
// page "Audio Inputs and Talkback", the bottom bar's group controls, and
// the warning banners the Audio tab's inputs side and the Video tab show.

#include <QWidget>

#include <functional>

namespace mivo {

// Registers the settings page, the group controls and the banners of the
// Audio tab's inputs and of the Video tab (before the control window is
// made). Does nothing while talkback is not installed.
void installTalkbackViews();
// The banners for `AudioTabInputsSide::makeBanners` (empty while talkback
// is not installed); an inputs side without banners of its own gets them
// anyway through `AudioTab::setInputsBanners`.
std::function<QWidget*(QWidget* parent)> talkbackBannersFactory();

} // namespace mivo
