/*
 * Hands the shell the factories and callbacks through which it reaches the meeting views.
 * installMeetingViews registers a factory for the Meeting screen and one for a settings page, then
 * the layout tour's stops and two screenshot scenes. The tour stops build their sheets directly,
 * while the scenes go through the button group of a live MeetingTab. Nothing is shown during
 * registration: the lambdas do their work when they are called.
 */
#include "MeetingWiring.h"

#include "InMeetingButtons.h"
#include "InMeetingSettingsPage.h"
#include "JoinMeetingSheet.h"
#include "MeetingButtonGroup.h"
#include "MeetingTab.h"
#include "MivoEventsView.h"
#include "ui/controls/Popover.h"

#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/LayoutTour.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/SettingsModel.h"

#include <QApplication>
#include <QPointer>

namespace mivo::ui {

namespace {

// Searches the widget trees of the application's top-level windows on each call, so no pointer to
// the tab is kept between calls. The first MeetingTab found wins; null means that no window holds
// one yet, and callers must check for it.
MeetingButtonGroup* meetingButtons()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tab = w->findChild<MeetingTab*>())
            return tab->buttons();
    return nullptr;
}

// The Meeting tab's sheets and the End choices, for the layout tour. The
// sheets are opened as their buttons open them, even in a meeting (when the
// buttons refuse), so that the tour always sees them.
void registerMeetingTourStops()
{
    // Shared by both sheet stops and closeSheet. The sheets delete themselves on closing, and
    // QPointer then turns null, so closeSheet does nothing for a sheet that is already gone.
    static QPointer<QDialog> sheet;
    const auto closeSheet = [] {
        if (sheet)
            sheet->close();
    };
    // Selects the Meeting tab before the sheet is built and passes the control through, so that
    // the call can stand where the sheet's parent is expected.
    const auto onMeetingTab = [](QWidget* control) {
        GlobalNavigationController::shared().selectedTab.set(AppScreen::meeting);
        return control;
    };
    registerLayoutTourStop({QStringLiteral("meeting-join-sheet"), [onMeetingTab](QWidget* control) -> QWidget* {
                                sheet = new JoinMeetingSheet(QString(), QString(), onMeetingTab(control));
                                sheet->setAttribute(Qt::WA_DeleteOnClose);
                                // open() returns at once, unlike exec(), so the stop can hand the
                                // sheet back to its caller while it is on screen.
                                sheet->open();
                                return sheet;
                            },
                            closeSheet});
    registerLayoutTourStop({QStringLiteral("meeting-events-sheet"), [onMeetingTab](QWidget* control) -> QWidget* {
                                sheet = new MivoEventsView(onMeetingTab(control));
                                sheet->setAttribute(Qt::WA_DeleteOnClose);
                                sheet->open();
                                return sheet;
                            },
                            closeSheet});
    // Static because both the opening and the closing callback need it. The button is looked up
    // afresh at each opening, and QPointer covers its deletion in between.
    static QPointer<InMeetingExitMeetingButton> exit;
    registerLayoutTourStop({QStringLiteral("meeting-end-choices"), [onMeetingTab](QWidget* control) -> QWidget* {
                                exit = onMeetingTab(control)->findChild<InMeetingExitMeetingButton*>();
                                // Without choices a click would leave the meeting: nothing to see then.
                                if (!exit || !exit->isVisible() || !exit->offersChoices())
                                    return nullptr;
                                exit->click();
                                return exit->choices();
                            },
                            [] {
                                if (exit && exit->choices())
                                    exit->choices()->dismiss();
                            }});
}

} // namespace

void installMeetingViews()
{
    ShellScreens::registerScreen(AppScreen::meeting, [](QWidget* parent) -> QWidget* { return new MeetingTab(parent); });
    SettingsPages::registerPage(ApplicationSettingsTab::inMeeting,
                                [](QWidget* parent) -> QWidget* { return new InMeetingSettings(parent); });

    registerMeetingTourStops();
    // MIVO_SCREENSHOT_SCENE=joinSheet or eventsSheet: the sheet over the Meeting tab.
    registerScreenshotScene(QStringLiteral("joinSheet"), {{}, []() -> QWidget* {
                                // The tab may not exist when the scene runs; null then says there
                                // is nothing to show.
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
