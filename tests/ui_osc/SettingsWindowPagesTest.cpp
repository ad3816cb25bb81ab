// The settings window hosting the OSC and Logs pages: each sidebar button
// shows the page its subsystem registered.

#include "OscPanelFixture.h"

#include "ui/logs/LogsView.h"
#include "ui/osc/OscSettings.h"

#include "support/WidgetArtifacts.h"
#include "ui/shell/SettingsWindow.h"

#include <gtest/gtest.h>

using namespace mivo;

namespace {
// Both pages are registered before a test builds its window. The registry is reached through
// static calls and outlives the fixture, so TearDown takes the same two tabs out again.
class SettingsWindowPagesTest : public test::OscPanelFixture {
protected:
    void SetUp() override
    {
        // The base goes first, so a page built from these factories finds the new shared objects.
        OscPanelFixture::SetUp();
        ui::SettingsPages::registerPage(ui::ApplicationSettingsTab::osc, makeOscSettingsPage);
        ui::SettingsPages::registerPage(ui::ApplicationSettingsTab::logs, makeLogsSettingsPage);
    }
    void TearDown() override
    {
        ui::SettingsPages::unregisterPage(ui::ApplicationSettingsTab::osc);
        ui::SettingsPages::unregisterPage(ui::ApplicationSettingsTab::logs);
        OscPanelFixture::TearDown();
    }
};
} // namespace

TEST_F(SettingsWindowPagesTest, SidebarShowsTheOscAndLogsPages)
{
    logMessage(1, QStringLiteral("an error line"));
    logOSCMessage(4, QStringLiteral("an OSC line"));
    MOSCLogging::sharedManager().model().drainPending();
    // Level 4 equals that of the OSC line, so both it and the error at level 1 pass the filter
    // checked below.
    MOSCLogging::sharedManager().model().setLevel(4);

    ui::ApplicationSettingsWindow window;
    window.resize(1500, 700);
    window.show();

    window.buttonFor(ui::ApplicationSettingsTab::osc)->click();
    test::drainMainThread();
    // The cast gives null for a page of another type, so this proves which page the button opened.
    EXPECT_NE(qobject_cast<OscSettingsPage*>(window.currentPage()), nullptr);
    test::saveScreenshot(window, "settings-window-osc");

    window.buttonFor(ui::ApplicationSettingsTab::logs)->click();
    test::drainMainThread();
    auto* logs = qobject_cast<LogsView*>(window.currentPage());
    ASSERT_NE(logs, nullptr);
    // The settings window's log page shows both groups.
    EXPECT_EQ(logs->group(), std::nullopt);
    // One line came from logMessage and one from logOSCMessage; a page limited to one group would
    // not hold both.
    EXPECT_EQ(logs->filteredMessages().size(), 2u);
    advance(std::chrono::milliseconds(100));
    test::drainMainThread();
    test::saveScreenshot(window, "settings-window-logs");
}
