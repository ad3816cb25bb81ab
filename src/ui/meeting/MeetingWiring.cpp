#include "MeetingWiring.h"

#include "InMeetingSettingsPage.h"
#include "MeetingTab.h"

#include "ui/shell/MainShell.h"
#include "ui/shell/SettingsModel.h"

namespace mivo::ui {

void installMeetingViews()
{
    ShellScreens::registerScreen(AppScreen::meeting, [](QWidget* parent) -> QWidget* { return new MeetingTab(parent); });
    SettingsPages::registerPage(ApplicationSettingsTab::inMeeting,
                                [](QWidget* parent) -> QWidget* { return new InMeetingSettings(parent); });
}

} // namespace mivo::ui
