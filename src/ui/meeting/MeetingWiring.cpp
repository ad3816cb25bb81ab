#include "MeetingWiring.h"

#include "InMeetingSettingsPage.h"
#include "MeetingButtonGroup.h"
#include "MeetingTab.h"

#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/SettingsModel.h"

#include <QApplication>

namespace mivo::ui {

namespace {

MeetingButtonGroup* meetingButtons()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tab = w->findChild<MeetingTab*>())
            return tab->buttons();
    return nullptr;
}

} // namespace

void installMeetingViews()
{
    ShellScreens::registerScreen(AppScreen::meeting, [](QWidget* parent) -> QWidget* { return new MeetingTab(parent); });
    SettingsPages::registerPage(ApplicationSettingsTab::inMeeting,
                                [](QWidget* parent) -> QWidget* { return new InMeetingSettings(parent); });

    // MIVO_SCREENSHOT_SCENE=joinSheet or eventsSheet: the sheet over the Meeting tab.
    registerScreenshotScene(QStringLiteral("joinSheet"), {{}, []() -> QWidget* {
                                MeetingButtonGroup* buttons = meetingButtons();
                                if (!buttons)
                                    return nullptr;
                                buttons->toggleJoinSheet();
                                return buttons->joinSheet();
                            }});
    registerScreenshotScene(QStringLiteral("eventsSheet"), {{}, []() -> QWidget* {
                                MeetingButtonGroup* buttons = meetingButtons();
                                if (!buttons)
                                    return nullptr;
                                buttons->toggleEventsSheet();
                                return buttons->eventsSheet();
                            }});
}

} // namespace mivo::ui
