// The settings window: its controller, sidebar, page registry and General page.

#include "ShellTestSupport.h"

#include "ui/shell/GeneralSettings.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/ShellConfig.h"
#include "ui/shell/WindowPlacement.h"

#include "core/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QtTest/QTest>

#include <algorithm>

using namespace mivo;
using namespace mivo::ui;

// Drives the real settings window through its shared controller: a test opens it with
// showSharedWindow, changes page through the view model or a sidebar click, and reads back
// widgets, the visibility flag and stored defaults. The helpers look the window and its page up
// afresh at each call, and page() needs the window to have been opened first. View model, page
// registry, row registry and defaults are shared objects, so tests that register a page or a row
// take it out again. Two tests leave the window aside and exercise the update notice row alone,
// against a local server or an address that does not answer.
class SettingsWindowTest : public test::ShellFixture {
protected:
    static ApplicationSettingsViewModel& model() { return ApplicationSettingsViewModel::shared(); }
    static SettingsViewController* window() { return SettingsViewController::shared(); }
    static QWidget* page() { return window()->content()->currentPage(); }
    // Counts hidden windows too, since topLevelWidgets lists them, so a second window that was
    // made and closed would still show up.
    static int settingsWindows()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<SettingsViewController*>(w) != nullptr;
        return n;
    }
};

TEST_F(SettingsWindowTest, PagesAndTheirTitles)
{
    // The order matters as well as the wording: the titles are gathered in the order of
    // kAllSettingsTabs.
    const QStringList expected = {"General Settings", "In-meeting", "Output Effects", "Video Loss",
                                  "Audio Inputs and Talkback", "NDI and SRT", "OSC", "Recording", "Logs"};
    QStringList titles;
    for (ApplicationSettingsTab t : kAllSettingsTabs)
        titles << settingsTabTitle(t);
    EXPECT_EQ(titles, expected);
    // Raw value 8 is the last of the nine pages; the values just outside the range, 9 and -1, must
    // give an empty optional rather than some page.
    EXPECT_EQ(settingsTabFromRaw(8), ApplicationSettingsTab::logs);
    EXPECT_FALSE(settingsTabFromRaw(9).has_value());
    EXPECT_FALSE(settingsTabFromRaw(-1).has_value());
}

TEST_F(SettingsWindowTest, OpensOnceOnGeneralAndRemembersThePage)
{
    // A copy of the hook, put back at the end of the test so that later tests ask for the real
    // screen again.
    const auto usual = screenAreaOf();
    // A fixed, roomy screen, so that the sizes of 1200 x 600 and 1300 x 650 checked below do not
    // depend on the display of the machine.
    screenAreaOf() = [](const QWidget*) { return QRect(0, 0, 1920, 1080); };
    EXPECT_EQ(window(), nullptr);
    SettingsViewController::showSharedWindow();
    // The second call must bring up the window that is already there; the count below would be 2
    // otherwise.
    SettingsViewController::showSharedWindow();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(window()->size(), QSize(1200, 600));
    EXPECT_TRUE(model().isSettingsWindowVisible.get());
    EXPECT_EQ(model().selectedTab.get(), ApplicationSettingsTab::general);
    EXPECT_NE(qobject_cast<GeneralSettings*>(page()), nullptr);

    // The sidebar lists nine entries; choosing "Logs" shows its page (a title until it is registered).
    auto* logs = window()->content()->buttonFor(ApplicationSettingsTab::logs);
    ASSERT_NE(logs, nullptr);
    // A click at the empty right end of the row selects it too.
    QTest::mouseClick(logs, Qt::LeftButton, {}, QPoint(logs->width() - 15, logs->height() / 2));
    // The click went 15 pixels from the row's right end, clear of the text, so this holds if the
    // whole row is sensitive and not just its label.
    EXPECT_EQ(model().selectedTab.get(), ApplicationSettingsTab::logs);
    EXPECT_TRUE(logs->isSelectedPage());
    EXPECT_EQ(page()->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Logs"));

    // Closing hides the window but does not destroy it: the same object is resized on the lines
    // below and then shown again.
    window()->close();
    EXPECT_FALSE(model().isSettingsWindowVisible.get());
    window()->resize(1300, 650);
    SettingsViewController::showSharedWindow();
    // Opening without a page argument keeps the last selection; General was the choice for the
    // first opening alone.
    EXPECT_EQ(model().selectedTab.get(), ApplicationSettingsTab::logs);
    EXPECT_EQ(window()->size(), QSize(1300, 650)) << "later openings keep the user's size";

    // An explicit page wins over the remembered one, and the window is still reused.
    SettingsViewController::showSharedWindow(ApplicationSettingsTab::recording);
    EXPECT_EQ(model().selectedTab.get(), ApplicationSettingsTab::recording);
    EXPECT_EQ(page()->property("settingsTab").toInt(), int(ApplicationSettingsTab::recording));
    EXPECT_EQ(settingsWindows(), 1);
    screenAreaOf() = usual;
}

// Escape closes the window as its close button does, from wherever the
// keyboard is in it; the window keeps its page for the next opening.
TEST_F(SettingsWindowTest, EscapeClosesTheWindow)
{
    SettingsViewController::showSharedWindow(ApplicationSettingsTab::general);
    QApplication::setActiveWindow(window());
    ASSERT_TRUE(window()->isVisible());
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(model().isSettingsWindowVisible.get());

    // Opened without a page, so the check at the end also proves that Escape left the selection
    // alone.
    SettingsViewController::showSharedWindow();
    QWidget* inside = page()->findChild<QAbstractButton*>();
    ASSERT_NE(inside, nullptr);
    // The key goes to a button inside the page and not to the window, so closing must work when a
    // child has the keyboard.
    QTest::keyClick(inside, Qt::Key_Escape);
    EXPECT_FALSE(window()->isVisible()) << "from a control of the page";
    EXPECT_EQ(model().selectedTab.get(), ApplicationSettingsTab::general);
}

TEST_F(SettingsWindowTest, MinimisingFollowsVisibility)
{
    SettingsViewController::showSharedWindow();
    // A minimised window counts as not visible to the view model, although it has not been closed.
    window()->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(model().isSettingsWindowVisible.get());
    window()->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(model().isSettingsWindowVisible.get());
    window()->setWindowState(Qt::WindowMinimized);
    // Asking for the window while it is minimised has to bring it back, not merely find that it
    // exists.
    SettingsViewController::showSharedWindow();
    EXPECT_TRUE(model().isSettingsWindowVisible.get());
}

TEST_F(SettingsWindowTest, RegisteredPagesAreMadeAnewOnEachSelection)
{
    int made = 0;
    // The factory counts its calls through a reference to a local variable, so the page must be
    // unregistered before this test returns.
    SettingsPages::registerPage(ApplicationSettingsTab::osc, [&](QWidget* parent) {
        ++made;
        auto* w = new QLabel(QStringLiteral("osc page"), parent);
        w->setObjectName(QStringLiteral("oscPage"));
        return w;
    });
    SettingsViewController::showSharedWindow(ApplicationSettingsTab::osc);
    EXPECT_EQ(page()->objectName(), QStringLiteral("oscPage"));
    model().selectedTab = ApplicationSettingsTab::osc; // the same page again: kept
    // Selecting the page already shown does not call the factory again, so whatever state the page
    // holds survives.
    EXPECT_EQ(made, 1);
    model().selectedTab = ApplicationSettingsTab::general;
    model().selectedTab = ApplicationSettingsTab::osc;
    // Leaving for General and coming back builds a second page: one call for the opening, one for
    // the return.
    EXPECT_EQ(made, 2);
    SettingsPages::unregisterPage(ApplicationSettingsTab::osc);
}

TEST_F(SettingsWindowTest, GeneralPageSwitchesStartOnAndWriteAtOnce)
{
    SettingsViewController::showSharedWindow();
    auto* general = qobject_cast<GeneralSettings*>(page());
    ASSERT_NE(general, nullptr);
    QStringList headers;
    for (auto* l : general->findChildren<QLabel*>(QStringLiteral("sectionHeader")))
        headers << l->text();
    // Compared as a whole list, so a missing, extra or misplaced section fails as well as a wrong
    // title.
    EXPECT_EQ(headers, (QStringList{"Capture settings", "Render settings", "Audio settings", "Auto assign settings",
                                    "Interface settings"}));

    // All of these must read on with nothing stored. SkipUpdateReminderForVersion is the odd one:
    // it holds a version text instead of a flag, and its switch is on while no version is being
    // skipped.
    const QStringList keys = {"warnOnOutputDeletion", "talkbackWarnHostRole", "talkbackWarnMicMuted",
                              "talkbackWarnNoRouting", "outputEffectsExperimentalWarning",
                              "audioInputsAndTalkbackExperimentalWarning", "performanceDetailsExperimentalWarning",
                              "SkipUpdateReminderForVersion", "showSystemPerformanceSummary"};
    for (const QString& key : keys) {
        ToggleSwitch* s = general->switchFor(key);
        ASSERT_NE(s, nullptr) << key.toStdString();
        EXPECT_TRUE(s->isChecked()) << key.toStdString();
    }
    QStringList labels;
    for (auto* l : general->findChildren<QLabel*>(QStringLiteral("rowLabel")))
        labels << l->text();
    for (const char* label : {"Warn when reducing output count", "Warn when Talkback requires Host/Co-host role",
                              "Show experimental warning for Performance Details", "Show new update available notice",
                              "Show system performance summary"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(label))) << label;

    QTest::mouseClick(general->switchFor(QStringLiteral("warnOnOutputDeletion")), Qt::LeftButton);
    // Checked before the value, so that the false read next is known to be stored and not the
    // answer for a missing key.
    EXPECT_TRUE(UserDefaults::shared().contains(QStringLiteral("warnOnOutputDeletion")));
    EXPECT_FALSE(UserDefaults::shared().boolForKey(QStringLiteral("warnOnOutputDeletion")));
    QTest::mouseClick(general->switchFor(QStringLiteral("showSystemPerformanceSummary")), Qt::LeftButton);
    // Read from the shared settings object instead of the stored key, which shows that the switch
    // reaches the value other code looks at.
    EXPECT_FALSE(InterfaceSettings::shared().showSystemPerformanceSummary.get());

}

TEST_F(SettingsWindowTest, GeneralPageShowsOtherSubsystemsRowsOnlyOnceRegistered)
{
    // Its destructor takes the rows out however the test ends, also when a failed assertion
    // returns early. Rows left behind would turn up in the General page of later tests.
    struct Unregister {
        ~Unregister()
        {
            for (const char* name : {"CaptureOutput_CapturePermissions", "CaptureOutput_AutostartOnJoin", "DefaultFormatPicker"})
                GeneralSettingsRows::unregisterRow(QString::fromLatin1(name));
        }
    } unregister;
    // A row another subsystem registered before the page opens.
    GeneralSettingsRows::registerRow(QStringLiteral("DefaultFormatPicker"), [](QWidget* parent) {
        return makeFormRow(QStringLiteral("Default format"), new QLabel(QStringLiteral("1080p30")), parent);
    });
    SettingsViewController::showSharedWindow();
    auto* general = qobject_cast<GeneralSettings*>(page());
    ASSERT_NE(general, nullptr);
    QApplication::processEvents();
    // Lists the visible row labels from top to bottom. They are sorted by their height on the page
    // because findChildren follows the order of the object tree, which need not match the places
    // of rows added late.
    auto shownLabels = [&]() {
        QList<QPair<int, QString>> rows;
        for (auto* l : general->findChildren<QLabel*>(QStringLiteral("rowLabel")))
            if (l->isVisibleTo(general))
                rows.push_back({l->mapTo(general, QPoint()).y(), l->text()});
        std::sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto& r : rows)
            out << r.second;
        return out;
    };
    auto headers = [&]() {
        QStringList out;
        for (auto* l : general->findChildren<QLabel*>(QStringLiteral("sectionHeader")))
            out << l->text();
        return out;
    };
    const QStringList sections{"Capture settings", "Render settings", "Audio settings", "Auto assign settings",
                               "Interface settings"};
    EXPECT_EQ(headers(), sections);
    QStringList shown = shownLabels();
    // No greyed placeholder: a row nobody registered is not there at all.
    EXPECT_FALSE(shown.contains(QStringLiteral("Capture permissions mode")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Rendering engine")));
    // The place for the row exists before anyone registers it, but is hidden; that is how a late
    // row can land in its proper position.
    ASSERT_NE(general->rowPlace(QStringLiteral("CaptureOutput_CapturePermissions")), nullptr);
    EXPECT_FALSE(general->rowPlace(QStringLiteral("CaptureOutput_CapturePermissions"))->isVisibleTo(general));
    EXPECT_EQ(shown.first(), QStringLiteral("Default format")) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.at(1), QStringLiteral("Show system performance summary"));

    // Owners that register while the page is open: their rows appear, each in
    // its own place, the section order unchanged.
    QPointer<ToggleSwitch> autostart;
    // The page is open, so the factory runs inside this call and fills autostart before it
    // returns; the assertion that follows relies on that, as no events are processed in between.
    GeneralSettingsRows::registerRow(QStringLiteral("CaptureOutput_AutostartOnJoin"), [&autostart](QWidget* parent) {
        autostart = new ToggleSwitch;
        return makeFormRow(QStringLiteral("Auto-start capture engine on meeting join"), autostart, parent);
    });
    ASSERT_NE(autostart, nullptr) << "made at once for the open page";
    GeneralSettingsRows::registerRow(QStringLiteral("CaptureOutput_CapturePermissions"), [](QWidget* parent) {
        return makeFormRow(QStringLiteral("Capture permissions mode"), new QLabel(QStringLiteral("Record")), parent);
    });
    // Lets the layout place the new rows; the order read next comes from their positions.
    QApplication::processEvents();
    shown = shownLabels();
    ASSERT_GE(shown.size(), 4);
    // The rows were registered in the opposite order, Default format first and Capture permissions
    // last, so this order can come only from their fixed places.
    EXPECT_EQ(shown.mid(0, 3), (QStringList{"Capture permissions mode", "Auto-start capture engine on meeting join",
                                            "Default format"}));
    EXPECT_TRUE(autostart->isEnabled());
    EXPECT_TRUE(autostart->isVisibleTo(general));
    EXPECT_EQ(headers(), sections);

    // An owner that goes away takes its row along.
    GeneralSettingsRows::unregisterRow(QStringLiteral("CaptureOutput_AutostartOnJoin"));
    QApplication::processEvents();
    EXPECT_FALSE(shownLabels().contains(QStringLiteral("Auto-start capture engine on meeting join")));
}

TEST_F(SettingsWindowTest, UpdateNoticeSwitchSkipsTheFetchedVersion)
{
    test::TinyHttpServer server;
    server.respond(200, R"({"version":"3.1.0"})");
    // Set before the row is made, because the row fetches the version without being asked.
    ShellConfig::current().versionBaseUrl = QUrl(server.origin());
    ShowUpdateAvailableNoticeToggle row;
    // Waits for the fetch, since switching off stores the version it brought.
    ASSERT_TRUE(test::waitUntil([&]() { return row.fetchDone(); }, test::kNetworkWait));
    EXPECT_TRUE(row.toggle()->isChecked());
    row.toggle()->click();
    // Off means skipping the version on offer, so the served 3.1.0 is stored. Switching on again
    // empties the entry.
    EXPECT_EQ(UserDefaults::shared().stringForKey(QStringLiteral("SkipUpdateReminderForVersion")), QStringLiteral("3.1.0"));
    EXPECT_FALSE(row.toggle()->isChecked());
    row.toggle()->click();
    EXPECT_EQ(UserDefaults::shared().stringForKey(QStringLiteral("SkipUpdateReminderForVersion")), QString());
    EXPECT_TRUE(row.toggle()->isChecked());

    // An older skipped version still reads off.
    UserDefaults::shared().setString(QStringLiteral("SkipUpdateReminderForVersion"), QStringLiteral("1.0.0"));
    ShowUpdateAvailableNoticeToggle other;
    // The skipped 1.0.0 is not the 3.1.0 being served, yet the switch is off. No events run after
    // the row is made, so this state comes from the stored text and not from the fetch.
    EXPECT_FALSE(other.toggle()->isChecked());
}

TEST_F(SettingsWindowTest, UpdateNoticeSwitchCannotTurnOffWithoutNetwork)
{
    // An address where no server is expected, so the request fails quickly instead of hanging. A
    // failed fetch must still count as done, or the wait below would time out.
    ShellConfig::current().versionBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
    ShowUpdateAvailableNoticeToggle row;
    ASSERT_TRUE(test::waitUntil([&]() { return row.fetchDone(); }, test::kNetworkWait));
    row.toggle()->click();
    // With no version known there is nothing to skip, so the click leaves the switch on and writes
    // no entry.
    EXPECT_TRUE(row.toggle()->isChecked());
    EXPECT_FALSE(UserDefaults::shared().contains(QStringLiteral("SkipUpdateReminderForVersion")));
}

TEST_F(SettingsWindowTest, Screenshot)
{
    SettingsViewController::showSharedWindow();
    QApplication::processEvents();
    // The check covers the file having been written under some path, not what the picture shows;
    // the path is printed so that a person can look at it.
    const QString path = test::saveShellScreenshot(*window(), QStringLiteral("settings-window"));
    EXPECT_FALSE(path.isEmpty());
    std::printf("settings window screenshot: %s\n", qPrintable(path));
}
