#pragma once
// The main window's screens and the process-wide record of the selected one.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>

#include <optional>

namespace mivo::ui {

enum class AppScreen : int { meeting = 0, video = 1, audio = 2, participantManagement = 3, osc = 4 };

// All screens in order; a raw value outside 0..4 is no screen.
inline constexpr AppScreen kAllAppScreens[] = {AppScreen::meeting, AppScreen::video, AppScreen::audio,
                                               AppScreen::participantManagement, AppScreen::osc};
// The screens the tab strip offers (OSC has no entry and no page).
inline constexpr AppScreen kTabStripScreens[] = {AppScreen::meeting, AppScreen::video, AppScreen::audio,
                                                 AppScreen::participantManagement};

std::optional<AppScreen> appScreenFromRaw(int raw);
// "Meeting", "Video", "Audio", "Participants", "OSC".
QString appScreenLabel(AppScreen screen);
// The icon of the screen's tab button.
QString appScreenIconName(AppScreen screen);

class GlobalNavigationController : public SharedInstance<GlobalNavigationController> {
public:
    // Every launch starts on Meeting; assigning the held value notifies nobody.
    Observable<AppScreen> selectedTab{AppScreen::meeting};
};

} // namespace mivo::ui
