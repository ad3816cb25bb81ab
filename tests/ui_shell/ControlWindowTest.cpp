// The control window: sign-in gate, splash screen, toolbar, tab strip, page
// host and user menu, on the offscreen platform.

#include "ShellTestSupport.h"

#include "ui/shell/AppUpdate.h"
#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/FocusWalk.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/ShellConfig.h"
#include "ui/shell/Splash.h"
#include "ui/shell/Theme.h"

#include "core/GlobalProperties.h"
#include "participants/ProfilePictureGenerator.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

using namespace mivo;
using namespace mivo::ui;

namespace {

// The control window as the composition root makes it.
struct ControlWindow {
    QWidget window;
    // Owned by the window through Qt's parent link, so the pointer holds for as long as the window
    // does.
    HostingViewController* content = nullptr;

    ControlWindow()
    {
        window.setWindowTitle(QStringLiteral("MivoISO Beta"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        content = new HostingViewController(&window);
        layout->addWidget(content);
        window.resize(1350, 700);
        window.show();
        // Lets the pending show, resize and layout events run, so that sizes and positions are
        // settled when a test starts to look at them.
        QApplication::processEvents();
    }
    // Ask for the splash, the shell and the toolbar's buttons again after each change of the
    // sign-in state: they come and go with it, and a pointer kept from before may be stale.
    AuthenticatedRoot* root() const { return content->root(); }
    ControlWindowToolbar* toolbar() const { return root()->toolbar(); }
};

} // namespace

// Replaces the actions of the shared ShellAuth with recorders that append to calls_, so the tests
// can check which actions ran, how often and in what order without a real sign-in. The recorders
// capture this fixture, so they must not be called once the test is over.
class ControlWindowTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that the recorders installed below are the last word on
        // the shared objects.
        ShellFixture::SetUp();
        auto& a = auth().actions;
        a.authorizeSDK = [this]() { calls_ << "authorizeSDK"; };
        a.signInFromSavedCredentials = [this]() { calls_ << "signInFromSavedCredentials"; };
        a.redirectToLoginLink = [this]() { calls_ << "redirectToLoginLink"; };
        a.handleSignIn = [this](const QString& code) { calls_ << "handleSignIn:" + code; };
        // Beyond recording, this drops the status to unauthenticated. The gate follows that
        // status, so this line is what brings the splash back in the sign-out tests.
        a.signOut = [this]() {
            calls_ << "signOut";
            auth().authStatus = AuthStatus::unauthenticated;
        };
        a.clearError = [this]() { calls_ << "clearError"; };
        // Answers within the call itself, with whatever profile_ holds at that moment. A test that
        // wants a profile has to set profile_ before it builds the window.
        a.fetchMyProfile = [this](auto done) {
            calls_ << "fetchMyProfile";
            done(profile_);
        };
        // Nothing answers the version check unless a test says so.
        ShellConfig::current().versionBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
        // Returns a default answer at once, so a test in which an update turns up is not held by a
        // dialog waiting for an operator.
        AppUpdateViewModel::shared().runAlert = [this]() {
            calls_ << "updateAlert";
            return AppUpdateViewModel::AlertAnswer{};
        };
    }
    static ShellAuth& auth() { return ShellAuth::shared(); }
    // The gate needs both values. The status is set last, so the shell appears on that second
    // assignment, when both are in place.
    static void signIn()
    {
        auth().sdkIsAuthorized = true;
        auth().authStatus = AuthStatus::authenticated;
    }
    static AppScreen selected() { return GlobalNavigationController::shared().selectedTab.get(); }

    // Action names in the order they were called. handleSignIn also carries its code after a
    // colon, as in "handleSignIn:abc".
    QStringList calls_;
    // Empty by default, so fetchMyProfile reports no profile unless a test fills this in.
    std::optional<UserInformation> profile_;
};

// One window goes through all the rows, so each row also tests the change from the row before. The
// rule they spell out: the shell shows when the SDK is authorised and the status is authenticated,
// or when overrideOnline is set, and in both cases no update is pending.
TEST_F(ControlWindowTest, GateCondition)
{
    // The first four fields are the state to set up, mainShell is the expected outcome; the splash
    // is expected exactly when mainShell is false.
    struct Case {
        bool sdk;
        AuthStatus status;
        bool overrideOnline;
        bool updatePending;
        bool mainShell;
    };
    const Case cases[] = {
        {false, AuthStatus::unauthenticated, false, false, false},
        {true, AuthStatus::inProgress, false, false, false},
        {false, AuthStatus::authenticated, false, false, false},
        {true, AuthStatus::authenticated, false, false, true},
        {true, AuthStatus::authenticated, false, true, false},
        {false, AuthStatus::unauthenticated, true, false, true},
        {false, AuthStatus::unauthenticated, true, true, false},
    };
    ControlWindow w;
    // Some rows set showUpdateAvailable, which can bring up the alert; this version answers it
    // without recording anything.
    AppUpdateViewModel::shared().runAlert = []() { return AppUpdateViewModel::AlertAnswer{}; };
    for (const Case& c : cases) {
        auth().sdkIsAuthorized = c.sdk;
        auth().authStatus = c.status;
        GlobalProperties::shared().overrideOnline = c.overrideOnline;
        AppUpdateViewModel::shared().showUpdateAvailable = c.updatePending;
        EXPECT_EQ(AuthenticatedRoot::showsMainShell(), c.mainShell);
        // Checked with no event processing after the assignments: the window has to swap its
        // content as part of the assignment, in step with showsMainShell().
        EXPECT_EQ(w.root()->mainShell() != nullptr, c.mainShell);
        EXPECT_EQ(w.root()->splash() != nullptr, !c.mainShell);
        // Queued work runs after the row's checks, not before. An answered update alert clears
        // showUpdateAvailable, which would turn a row with a pending update back into one without.
        test::drainMainThread();
    }
}

TEST_F(ControlWindowTest, NewUserSeesTheSplashThenTheShellAndBackOnSignOut)
{
    ControlWindow w;
    EXPECT_EQ(w.window.size(), QSize(1350, 700));
    ASSERT_NE(w.root()->splash(), nullptr);
    EXPECT_EQ(w.toolbar()->tabButtons(), nullptr);
    EXPECT_EQ(w.toolbar()->settingsButton(), nullptr);

    // The three start-up tasks, once, in order.
    test::drainMainThread();
    // Compares the first two entries alone, so actions recorded after them do not disturb the
    // check.
    EXPECT_EQ(calls_.mid(0, 2), (QStringList{"authorizeSDK", "signInFromSavedCredentials"}));
    // A new size makes the window lay itself out again. That must not count as another start:
    // authorizeSDK stays at one call and startUpTaskRuns() at 1.
    w.window.resize(1400, 720);
    QApplication::processEvents();
    test::drainMainThread();
    EXPECT_EQ(calls_.count("authorizeSDK"), 1);
    EXPECT_EQ(w.root()->startUpTaskRuns(), 1);

    signIn();
    ASSERT_NE(w.root()->mainShell(), nullptr);
    EXPECT_EQ(w.root()->splash(), nullptr);
    ASSERT_NE(w.toolbar()->tabButtons(), nullptr);
    ASSERT_NE(w.toolbar()->settingsButton(), nullptr);
    ASSERT_NE(w.toolbar()->userProfileButton(), nullptr);
    EXPECT_TRUE(w.toolbar()->settingsButton()->isVisible());
    EXPECT_TRUE(w.toolbar()->userProfileButton()->isVisible());
    // Both positions are mapped into the toolbar's coordinates before they are compared, since
    // each button's own position is relative to its direct parent. The profile button has to sit
    // to the right of the settings button.
    EXPECT_GT(w.toolbar()->userProfileButton()->mapTo(w.toolbar(), QPoint()).x(),
              w.toolbar()->settingsButton()->mapTo(w.toolbar(), QPoint()).x());

    // The Video screen, then a sign-out and a new sign-in: back on Video.
    QTest::mouseClick(w.toolbar()->tabButtons(), Qt::LeftButton, {},
                      w.toolbar()->tabButtons()->button(AppScreen::video)->geometry().center());
    EXPECT_EQ(selected(), AppScreen::video);
    // Leaving authenticated is enough to close the gate, although the SDK stays authorised. The
    // chosen screen lives in GlobalNavigationController and not in the shell, so it outlasts the
    // splash.
    auth().authStatus = AuthStatus::inProgress;
    EXPECT_NE(w.root()->splash(), nullptr);
    EXPECT_EQ(w.toolbar()->settingsButton(), nullptr);
    EXPECT_EQ(w.toolbar()->tabButtons(), nullptr);
    auth().authStatus = AuthStatus::authenticated;
    ASSERT_NE(w.root()->mainShell(), nullptr);
    EXPECT_EQ(w.root()->mainShell()->visiblePage(), w.root()->mainShell()->page(AppScreen::video));
}

TEST_F(ControlWindowTest, OverrideOnlineShowsTheShellWithoutTrailingButtons)
{
    // Set before the window is built, so the shell is there from the start although nobody has
    // signed in.
    GlobalProperties::shared().overrideOnline = true;
    int toggles = 0;
    // Registered before the window exists, because the toolbar asks for the toggle while it is
    // being built. The counter shows that it asks once.
    ShellScreens::registerCaptureEngineToggle([&](QWidget* parent, std::function<void()>) {
        ++toggles;
        return new QLabel(QStringLiteral("capture"), parent);
    });
    ControlWindow w;
    test::drainMainThread();
    EXPECT_TRUE(calls_.contains("authorizeSDK")) << "the tasks start even with overrideOnline";
    ASSERT_NE(w.root()->mainShell(), nullptr);
    EXPECT_NE(w.toolbar()->tabButtons(), nullptr);
    EXPECT_NE(w.toolbar()->captureEngineToggle(), nullptr);
    EXPECT_EQ(toggles, 1);
    // overrideOnline opens the gate but signs nobody in, and the settings and profile buttons
    // depend on the sign-in, not on the shell being shown.
    EXPECT_EQ(w.toolbar()->settingsButton(), nullptr);
    EXPECT_EQ(w.toolbar()->userProfileButton(), nullptr);
}

TEST_F(ControlWindowTest, UpdateFoundWhileSignedInFadesToSplashAndBack)
{
    test::TinyHttpServer server;
    // A version number high enough to count as newer than the running program, which is what sets
    // off the alert.
    server.respond(200, R"({"version":"99.0.0"})");
    // Has to replace the address from SetUp() before the window is built, since the version check
    // belongs to the window's start-up.
    ShellConfig::current().versionBaseUrl = QUrl(server.origin());
    signIn();
    GlobalNavigationController::shared().selectedTab = AppScreen::audio;
    bool splashDuringAlert = false;
    ControlWindow w;
    // Put in place after the window because it looks into it. The state is noted during the alert,
    // since by the time waitUntil() returns the shell may be back already.
    AppUpdateViewModel::shared().runAlert = [&]() {
        calls_ << "updateAlert";
        splashDuringAlert = w.root()->splash() != nullptr && w.toolbar()->tabButtons() == nullptr;
        return AppUpdateViewModel::AlertAnswer{};
    };
    ASSERT_TRUE(test::waitUntil([&]() { return calls_.contains("updateAlert"); }, test::kNetworkWait));
    EXPECT_TRUE(splashDuringAlert);
    EXPECT_EQ(calls_.count("updateAlert"), 1);
    // The answered alert clears the flag, and with it the gate opens again: the sign-in and the
    // Audio screen chosen before are both still in force.
    EXPECT_FALSE(AppUpdateViewModel::shared().showUpdateAvailable.get());
    ASSERT_NE(w.root()->mainShell(), nullptr);
    EXPECT_EQ(w.root()->mainShell()->visiblePage(), w.root()->mainShell()->page(AppScreen::audio));
}

TEST_F(ControlWindowTest, ButtonsFollowTheMeasuredWidth)
{
    signIn();
    ControlWindow w;
    // The minimum width is 1250, so the window can take both widths tried below.
    EXPECT_EQ(w.content->minimumSize(), QSize(1250, 700));
    w.window.resize(1349, 700);
    QApplication::processEvents();
    // The layout has no margins, so the measured width is the window's own. One point decides the
    // look: 1349 gives compact buttons, 1350 expanded ones.
    EXPECT_EQ(w.root()->measuredWidth().get(), 1349.0);
    EXPECT_FALSE(w.toolbar()->settingsButton()->useExpandedButtonStyle());
    w.window.resize(1350, 700);
    QApplication::processEvents();
    EXPECT_TRUE(w.toolbar()->settingsButton()->useExpandedButtonStyle());
    EXPECT_EQ(w.toolbar()->settingsButton()->text(), QStringLiteral("Settings"));

    QTest::mouseClick(w.toolbar()->settingsButton(), Qt::LeftButton);
    // The second click must leave the settings window open; a button that toggled it would fail
    // the check below.
    QTest::mouseClick(w.toolbar()->settingsButton(), Qt::LeftButton);
    ASSERT_NE(SettingsViewController::shared(), nullptr);
    EXPECT_TRUE(ApplicationSettingsViewModel::shared().isSettingsWindowVisible.get());
}

// The toolbar is the keyboard's way between the screens: Tab reaches each of
// its controls, each shows a ring in the focus colour while it has the
// focus, in the compact look and in the expanded one, and Space uses it.
TEST_F(ControlWindowTest, TabReachesEveryToolbarControlAndEachShowsItsFocus)
{
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    signIn();
    ControlWindow w;
    w.window.activateWindow();
    // Keyboard focus moves only in an active window, so the walk would mean nothing if this did
    // not hold.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // Collected once, before the resizes: the same button objects have to last through the change
    // from the compact look to the expanded one.
    const QList<QWidget*> controls{w.toolbar()->tabButtons()->button(AppScreen::meeting),
                                   w.toolbar()->tabButtons()->button(AppScreen::video),
                                   w.toolbar()->tabButtons()->button(AppScreen::audio),
                                   w.toolbar()->tabButtons()->button(AppScreen::participantManagement),
                                   w.toolbar()->settingsButton(),
                                   w.toolbar()->userProfileButton()};
    // The two sides of the limit at which the buttons change their look.
    for (const int width : {1349, 1350}) {
        SCOPED_TRACE(width);
        w.window.resize(width, 700);
        QApplication::processEvents();
        QList<QWidget*> stops;
        // Walks the Tab order, returns its complaints as text and fills stops with the widgets
        // reached. An empty list of complaints does not prove that a given button was reached,
        // hence the loop that follows.
        const QStringList findings = walkFocus(&w.window, 400, &stops);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
        for (QWidget* c : controls)
            EXPECT_TRUE(stops.contains(c)) << c->objectName().toStdString() << " is no Tab stop";
    }
    auto* video = w.toolbar()->tabButtons()->button(AppScreen::video);
    // Gives the focus for the reason a Tab press would, so that the button is used here as the
    // keyboard finds it.
    video->setFocus(Qt::TabFocusReason);
    QTest::keyClick(video, Qt::Key_Space);
    EXPECT_EQ(selected(), AppScreen::video);
    // A click chooses the screen and leaves no ring behind.
    QTest::mouseClick(w.toolbar()->tabButtons(), Qt::LeftButton, {},
                      w.toolbar()->tabButtons()->button(AppScreen::audio)->geometry().center());
    EXPECT_EQ(selected(), AppScreen::audio);
    EXPECT_FALSE(w.toolbar()->tabButtons()->button(AppScreen::audio)->hasFocus());
}

TEST_F(ControlWindowTest, TabStripSwitchesPagesThatStayAlive)
{
    signIn();
    // Registered before the window is made, so that the shell builds its Video page from this
    // factory. The object name lets the test recognise the page later.
    ShellScreens::registerScreen(AppScreen::video, [](QWidget* parent) {
        auto* w = new QLabel(QStringLiteral("video page"), parent);
        w->setObjectName(QStringLiteral("videoPage"));
        return w;
    });
    ControlWindow w;
    AppTabView* shell = w.root()->mainShell();
    ASSERT_NE(shell, nullptr);
    AppTabButtons* strip = w.toolbar()->tabButtons();
    QStringList titles;
    for (AppScreen s : kTabStripScreens)
        titles << strip->button(s)->text();
    EXPECT_EQ(titles, (QStringList{"Meeting", "Video", "Audio", "Participants"}));
    // The strip has no button for the OSC screen and says so with null, so callers have to check
    // before using the result.
    EXPECT_EQ(strip->button(AppScreen::osc), nullptr);

    EXPECT_EQ(selected(), AppScreen::meeting);
    EXPECT_EQ(shell->visiblePage(), shell->page(AppScreen::meeting));
    // Pages that are not showing are disabled as well as hidden, which keeps their controls out of
    // use until they are chosen.
    EXPECT_FALSE(shell->page(AppScreen::video)->isEnabled());
    // The bottom bar is absent on the Meeting screen and present on the other three, as the loop
    // below confirms.
    EXPECT_FALSE(shell->bottomBar()->isVisibleTo(shell));

    // Kept for the comparison after the loop, which shows that going away and coming back yields
    // the same object.
    QWidget* video = shell->page(AppScreen::video);
    EXPECT_EQ(video->objectName(), QStringLiteral("videoPage"));
    // Video comes first and last, so the round also covers the return to a page that was left
    // before.
    for (AppScreen s : {AppScreen::video, AppScreen::audio, AppScreen::participantManagement, AppScreen::video}) {
        // The click goes to the strip, not to the button, because the strip itself works out which
        // button was hit. geometry() is in the parent's coordinates, so its centre can be used as
        // it is.
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->button(s)->geometry().center());
        EXPECT_EQ(selected(), s);
        EXPECT_EQ(shell->visiblePage(), shell->page(s));
        EXPECT_TRUE(shell->page(s)->isEnabled());
        EXPECT_TRUE(shell->bottomBar()->isVisibleTo(shell));
    }
    EXPECT_EQ(shell->page(AppScreen::video), video) << "pages are hidden, not rebuilt";
    auto* audioTitle = shell->page(AppScreen::audio)->findChild<QLabel*>(QStringLiteral("screenTitle"));
    ASSERT_NE(audioTitle, nullptr);
    EXPECT_EQ(audioTitle->text(), QStringLiteral("Audio"));

    int notified = 0;
    auto sub = GlobalNavigationController::shared().selectedTab.observe([&](auto, auto) { ++notified; });
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->button(AppScreen::video)->geometry().center());
    EXPECT_EQ(notified, 0) << "the selected screen again notifies nobody";
}

TEST_F(ControlWindowTest, TabButtonHitAreaHasTheFlares)
{
    AppTabButtons strip;
    CustomTabButton* meeting = strip.button(AppScreen::meeting);
    // tileRect() is in the button's own coordinates and buttonAt() expects the strip's, so the
    // button's position is added.
    const QRect tile = meeting->tileRect().toRect().translated(meeting->pos());
    // Inside the lower-left flare (outside the tile, within 8 points sideways, lowest 8 points).
    EXPECT_EQ(strip.buttonAt(QPoint(tile.left() - 3, tile.bottom() - 1)), meeting);
    // Just outside the rounded top-left corner.
    EXPECT_EQ(strip.buttonAt(QPoint(tile.left() + 1, tile.top() + 1)), nullptr);
    // Between two tiles at mid height: nobody.
    EXPECT_EQ(strip.buttonAt(QPoint(tile.right() + 3, tile.center().y())), nullptr);

    const QPainterPath plain = selectedTabShapePath(QRectF(0, 0, 90, 45), 0);
    EXPECT_EQ(plain.boundingRect(), QRectF(0, 0, 90, 45));
    // The flare adds its size on the left and on the right but not to the height: 90 + 2 * 8 = 106
    // wide, starting at -8, and still 45 high.
    const QPainterPath flared = selectedTabShapePath(QRectF(0, 0, 90, 45), 8);
    EXPECT_EQ(flared.boundingRect().toRect(), QRect(-8, 0, 106, 45));
}

TEST_F(ControlWindowTest, SplashProgressAndButtonFollowTheSignInState)
{
    Splash splash;
    // Folds the two things to watch into one text: "bar" or "-" for the progress bar, then the
    // button's label. The splash is not shown here, so isVisibleTo() is used; isVisible() would be
    // false throughout.
    auto state = [&]() {
        return QStringLiteral("%1 %2").arg(splash.progressBar()->isVisibleTo(&splash) ? "bar" : "-",
                                           splash.signInButton()->text());
    };
    EXPECT_EQ(state(), QStringLiteral("bar Cancel")) << "SDK not yet authorised";
    auth().sdkIsAuthorized = true;
    EXPECT_EQ(state(), QStringLiteral("- Sign in"));
    auth().authStatus = AuthStatus::inProgress;
    EXPECT_EQ(state(), QStringLiteral("bar Cancel"));
    auth().authStatus = AuthStatus::unauthenticated;

    QTest::mouseClick(splash.signInButton(), Qt::LeftButton);
    EXPECT_TRUE(calls_.contains("redirectToLoginLink"));
    // The click alone puts the splash into waiting. The status is still unauthenticated, yet bar
    // and "Cancel" show because isDeeplinking() counts as progress too.
    EXPECT_TRUE(splash.isDeeplinking());
    EXPECT_EQ(state(), QStringLiteral("bar Cancel"));

    // Cancel: at once back to "Sign in", the sign-out follows.
    QTest::mouseClick(splash.signInButton(), Qt::LeftButton);
    EXPECT_EQ(state(), QStringLiteral("- Sign in"));
    // The label changes within the click, while the sign-out is queued and needs this to run.
    test::drainMainThread();
    EXPECT_TRUE(calls_.contains("signOut"));
    // On its own an unauthorised SDK gives "bar Cancel", as at the start of this test; after a
    // cancel it no longer does.
    auth().sdkIsAuthorized = false;
    EXPECT_EQ(state(), QStringLiteral("- Sign in")) << "a cancel outranks everything";
}

TEST_F(ControlWindowTest, SplashTurnsRedirectsIntoSignIns)
{
    struct Case {
        const char* url;
        const char* code; // null: no sign-in
    };
    // The code is all that follows "code=", so the second row keeps "&state=1". A redirect without
    // a code and an address with a foreign scheme start no sign-in. The last row names one scheme
    // and has the other as its host, and must still lead to a single sign-in.
    const Case cases[] = {
        {"mivoisov3://auth?code=abc", "abc"},
        {"mivooscv5://auth?code=xyz&state=1", "xyz&state=1"},
        {"mivoisov3://auth?state=1", nullptr},
        {"https://example.org/?code=abc", nullptr},
        {"mivoisov3://mivooscv5?code=once", "once"},
    };
    auth().sdkIsAuthorized = true; // so that "Sign in" is offered
    for (const Case& c : cases) {
        calls_.clear();
        // A new splash for each row, because the waiting state belongs to the splash and the row
        // before has ended it.
        Splash splash;
        QTest::mouseClick(splash.signInButton(), Qt::LeftButton);
        ASSERT_TRUE(splash.isDeeplinking());
        testing::internal::CaptureStdout();
        splash.openURL(QUrl(QString::fromLatin1(c.url)));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("onOpenURL :)"), std::string::npos);
        // Holds for all rows: an address that starts no sign-in ends the waiting as well.
        EXPECT_FALSE(splash.isDeeplinking()) << c.url;
        // handleSignIn is queued, so without this the list would be empty even for a good code.
        test::drainMainThread();
        const QStringList signIns = calls_.filter(QStringLiteral("handleSignIn:"));
        if (c.code) {
            EXPECT_EQ(signIns, QStringList{QStringLiteral("handleSignIn:") + QString::fromLatin1(c.code)}) << c.url;
        } else {
            EXPECT_TRUE(signIns.isEmpty()) << c.url;
        }
    }
    Splash splash;
    QTest::mouseClick(splash.signInButton(), Qt::LeftButton);
    splash.continueUserActivity(std::nullopt);
    EXPECT_TRUE(splash.isDeeplinking()) << "an activity without a web page changes nothing";
}

TEST_F(ControlWindowTest, SplashShowsFailuresInAnAlert)
{
    auth().sdkIsAuthorized = true;
    Splash splash;
    splash.show();
    QTest::mouseClick(splash.signInButton(), Qt::LeftButton);
    // The details go in before didError, because raising that flag is what opens the alert, and
    // the alert takes its title and text from them.
    auth().errorDetails = {QStringLiteral("Sign-in failed"), QStringLiteral("The sign-in service did not answer.")};
    auth().didError = true;
    // The failure ends the waiting at once, before the operator has dismissed the alert.
    EXPECT_EQ(splash.signInButton()->text(), QStringLiteral("Sign in"));
    EXPECT_FALSE(splash.progressBar()->isVisibleTo(&splash));
    QMessageBox* alert = splash.errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Sign-in failed"));
    EXPECT_EQ(alert->text(), QStringLiteral("The sign-in service did not answer."));
    alert->button(QMessageBox::Ok)->click();
    // The recorded clearError does not touch didError, so the flag has to be lowered by the
    // alert's own handling.
    EXPECT_FALSE(auth().didError.get());
    EXPECT_TRUE(calls_.contains("clearError"));
    EXPECT_EQ(splash.signInButton()->text(), QStringLiteral("Sign in"));
}

TEST_F(ControlWindowTest, UserMenuAndSignOut)
{
    signIn();
    // Set before the window is made, since the profile is fetched while it is being built.
    profile_ = UserInformation{QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Ada Lovelace"), {}, 123};
    ControlWindow w;
    UserProfileButton* user = w.toolbar()->userProfileButton();
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(calls_.contains("fetchMyProfile"));
    EXPECT_EQ(user->previewParticipantName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(user->currentPicture().size(), QSize(60, 60));

    QStringList items;
    // Separators have no text of their own to compare, so they are written as "-" to pin their
    // place in the menu.
    for (QAction* a : user->menu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Mivo Web Portal", "-", "Sign Out"}));

    QUrl opened;
    // Catches the address instead of letting a browser open it.
    externalUrlOpener() = [&](const QUrl& u) { opened = u; };
    user->menu()->actions()[0]->trigger();
    // Checks the path alone, which leaves the host free to vary.
    EXPECT_EQ(opened.path(), QStringLiteral("/profile"));

    // In a meeting: a confirmation first; "Cancel" keeps everything.
    auth().inMeeting = true;
    // Returns with the confirmation still open, which is why the test can inspect it and press its
    // buttons afterwards.
    user->signOutRequested();
    QMessageBox* confirm = user->signOutConfirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Are you sure you want to sign out? MivoISO will leave the current meeting."));
    QStringList buttons;
    for (QAbstractButton* b : confirm->buttons())
        buttons << b->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Leave Meeting & Sign Out")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel")));
    for (QAbstractButton* b : confirm->buttons())
        if (b->text() == QStringLiteral("Cancel"))
            b->click();
    // A sign-out would be queued, so its absence proves something only after the queue has run.
    test::drainMainThread();
    EXPECT_FALSE(calls_.contains("signOut"));

    // Asking again must bring up a fresh confirmation: the cancel before has not used up the
    // request.
    user->signOutRequested();
    for (QAbstractButton* b : user->signOutConfirmation()->buttons())
        if (b->text() == QStringLiteral("Leave Meeting & Sign Out"))
            b->click();
    test::drainMainThread();
    EXPECT_TRUE(calls_.contains("signOut"));
    // The recorder set the status to unauthenticated, the gate closed, and the profile button went
    // along with the shell.
    EXPECT_NE(w.root()->splash(), nullptr) << "signing out leaves the main shell";
    EXPECT_EQ(w.toolbar()->userProfileButton(), nullptr);
}

TEST_F(ControlWindowTest, SignOutOutsideAMeetingAsksNothing)
{
    signIn();
    ControlWindow w;
    // inMeeting is not set in this test, so the request goes straight to the queued sign-out.
    w.toolbar()->userProfileButton()->signOutRequested();
    test::drainMainThread();
    EXPECT_TRUE(calls_.contains("signOut"));
    EXPECT_NE(w.root()->splash(), nullptr);
}

TEST_F(ControlWindowTest, ProfileNameFallsBackToTheProductName)
{
    signIn();
    // A profile that exists but has no names, which is a different case from having no profile at
    // all.
    profile_ = UserInformation{QString(), QString(), QString(), {}, 0};
    ControlWindow w;
    EXPECT_EQ(w.toolbar()->userProfileButton()->previewParticipantName(), QStringLiteral("MivoISO Meeting"));
}

TEST_F(ControlWindowTest, InitialsTileTakesTheColourOfTheProfilePictureGenerator)
{
    signIn();
    // The empty name stands for the fallback case: the colour then has to come from the name shown
    // in its place, so the expected colour is computed from previewParticipantName() and not from
    // the loop's name.
    for (const char* name : {"Ada Lovelace", "Mary Ann Smith", "abc", ""}) {
        profile_ = UserInformation{QString(), QString(), QString::fromUtf8(name), {}, 1};
        // Set along with the fetch result, so that the name from the previous round does not
        // linger in the shared object.
        auth().myUserInfo = profile_;
        ControlWindow w;
        UserProfileButton* user = w.toolbar()->userProfileButton();
        ASSERT_NE(user, nullptr);
        const QImage tile = user->currentPicture();
        ASSERT_EQ(tile.size(), QSize(60, 60));
        // Top middle of the square: tile colour, clear of the centred initials.
        const QColor expected = MOSCProfilePictureGenerator::deterministicColor(user->previewParticipantName());
        const QColor got = tile.pixelColor(30, 3);
        // Adds up the differences of the three channels and allows 3 in total, so a rounding step
        // of one in each of red, green and blue still passes.
        EXPECT_LE(std::abs(got.red() - expected.red()) + std::abs(got.green() - expected.green()) +
                      std::abs(got.blue() - expected.blue()),
                  3)
            << name;
    }
}

TEST_F(ControlWindowTest, ProfilePictureIsDownloadedAndKeptOverAnErrorPage)
{
    test::TinyHttpServer server;
    // A plain red picture, so that a single pixel is enough to tell the download from the initials
    // tile.
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    server.respond(200, png);

    signIn();
    ControlWindow w;
    UserProfileButton* user = w.toolbar()->userProfileButton();
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(user->downloadedAvatar().has_value()) << "no picture address: the initials tile";

    // The path alone differs between profiles; a new path makes a new picture address, which is
    // what starts another download.
    auto profile = [&](const QString& path) {
        return UserInformation{"Ada", "L", "Ada L", server.origin() + path, 1};
    };
    auth().myUserInfo = profile(QStringLiteral("/a.png"));
    ASSERT_TRUE(test::waitUntil([&]() { return user->downloadedAvatar().has_value(); }, test::kNetworkWait));
    EXPECT_EQ(user->currentPicture().pixelColor(2, 2), QColor(Qt::red));

    // A new address that answers with a page that is no picture keeps the previous one.
    server.respond(404, "<html>not found</html>");
    // Counted before the profile changes, so that the wait below ends with the new request and not
    // with the one for the first picture.
    const int before = server.requests();
    auth().myUserInfo = profile(QStringLiteral("/b.png"));
    ASSERT_TRUE(test::waitUntil([&]() { return server.requests() > before; }, test::kNetworkWait));
    // The condition can never hold, so this simply keeps events running for 200 ms. A request seen
    // by the server does not yet mean that its answer has been handled here, and the result is not
    // needed.
    test::waitUntil([]() { return false; }, std::chrono::milliseconds(200));
    ASSERT_TRUE(user->downloadedAvatar().has_value());
    EXPECT_EQ(user->currentPicture().pixelColor(2, 2), QColor(Qt::red));

    // No profile: back to the tile.
    auth().myUserInfo = std::nullopt;
    // Checked without waiting: dropping the profile discards the picture at once, unlike the
    // failed download, which kept it.
    EXPECT_FALSE(user->downloadedAvatar().has_value());
    EXPECT_EQ(user->currentPicture().size(), QSize(60, 60));
}

TEST_F(ControlWindowTest, Screenshots)
{
    ControlWindow w;
    QApplication::processEvents();
    // An empty path means that no file was written.
    EXPECT_FALSE(test::saveShellScreenshot(w.window, QStringLiteral("control-window-splash")).isEmpty());
    signIn();
    GlobalNavigationController::shared().selectedTab = AppScreen::video;
    // The screen change needs its layout done before the window is captured.
    QApplication::processEvents();
    const QString path = test::saveShellScreenshot(w.window, QStringLiteral("control-window-main"));
    EXPECT_FALSE(path.isEmpty());
    std::printf("main window screenshot: %s\n", qPrintable(path));
}
