// The shell follows the sign-in service and registers its settings store.

#include "ShellTestSupport.h"

#include "ui/shell/AppUpdate.h"
#include "ui/shell/InterfaceSettings.h"

#include "core/UserDefaults.h"
#include "ui/shell/ShellAuth.h"
#include "ui/shell/ShellConfig.h"
#include "ui/shell/wiring/ShellWiring.h"

#if MIVO_SHELL_WITH_AUTH
#include "meeting/auth/AuthService.h"
#include "meeting/auth/HttpClient.h"
#include "meeting/auth/ServiceConfig.h"
#include "meeting/auth/UrlRouter.h"
#include "meeting/auth/UserInformationService.h"
#include "system/Keychain.h"
#include "system/Workspace.h"
#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/Splash.h"
#include "webstandin/WebStandIn.h"

#include <QApplication>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtTest/QTest>
#endif
#if MIVO_SHELL_WITH_SETTINGS_DOCUMENT
#include "core/settings/SettingsStores.h"
#endif
#if MIVO_SHELL_WITH_MEETING_SESSION
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/SimMeeting.h"
#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/MainShell.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#endif

using namespace mivo;

// Base of the wiring tests. Each test installs the shell services itself, with the options it
// needs, and the fixture takes them away again.
class ShellWiringTest : public test::ShellFixture {
protected:
    void TearDown() override
    {
        // The services go first, so they are no longer connected when the base fixture closes the
        // windows and resets the shell's singletons.
        ui::removeShellServices();
        ShellFixture::TearDown();
    }
};

#if MIVO_SHELL_WITH_AUTH
// Changes to the sign-in service must show in ShellAuth at once: the checks follow each assignment
// without draining the main thread. Dismissing an error goes the other way, from the shell back to
// the service.
TEST_F(ShellWiringTest, MirrorsTheSignInService)
{
    ui::installShellServices();
    auto& auth = AuthService::shared();
    auto& shell = ui::ShellAuth::shared();
    auth.sdkIsAuthorized = true;
    auth.authStatus = mivo::AuthStatus::authenticated;
    EXPECT_TRUE(shell.sdkIsAuthorized.get());
    EXPECT_EQ(shell.authStatus.get(), ui::AuthStatus::authenticated);

    // The details are set before the flag, so whoever reacts to didError already finds them in
    // place.
    auth.errorDetails = mivo::ErrorDetails{QStringLiteral("T"), QStringLiteral("M")};
    auth.didError = true;
    EXPECT_TRUE(shell.didError.get());
    EXPECT_EQ(shell.errorDetails.title, QStringLiteral("T"));
    shell.dismissError();
    EXPECT_FALSE(auth.didError.get());

    // The gate leaves authorisation to the program's start unless told otherwise.
    EXPECT_FALSE(bool(shell.actions.authorizeSDK));
    // Installed a second time with no removal in between. The option fills in the authorizeSDK
    // action on the same shell object, which was empty until now.
    ui::installShellServices({.gateStartsAuthorisation = true});
    EXPECT_TRUE(bool(shell.actions.authorizeSDK));

    // The addresses follow the one place that names the services, also when set later.
    const ServiceConfig saved = ServiceConfig::current();
    // Only the address is built here and nothing is fetched, so no server has to listen at this
    // origin. The change comes after the services were installed, and the shell's configuration
    // must still follow it.
    ServiceConfig::setCurrent(ServiceConfig::allAt(QStringLiteral("http://127.0.0.1:9")));
    EXPECT_EQ(ui::ShellConfig::current().latestVersionDocumentUrl(),
              QUrl(QStringLiteral("http://127.0.0.1:9/latestMivoISOVersion")));
    // The configuration and the sign-in state are shared by the whole process, so the test puts
    // them back itself.
    ServiceConfig::setCurrent(saved);
    auth.sdkIsAuthorized = false;
    auth.authStatus = mivo::AuthStatus::unauthenticated;
}
#endif

#if MIVO_SHELL_WITH_AUTH
// Runs three checks against a running version of 3.9.0: 3.10.0 raises an alert, 3.10.0 again stays
// silent because it was skipped, and 3.11.0 raises the second alert.
TEST_F(ShellWiringTest, NewerVersionOnTheStandInIsAnnouncedOnceAndSkipped)
{
    webstandin::WebStandIn standIn;
    ASSERT_TRUE(standIn.start());
    const ServiceConfig saved = ServiceConfig::current();
    ServiceConfig::setCurrent(ServiceConfig::allAt(standIn.origin()));
    ui::installShellServices();
    auto& updates = ui::AppUpdateViewModel::shared();
    updates.runningVersion = []() { return QStringLiteral("3.9.0"); };
    int alerts = 0;
    // Takes the place of the real dialog, which would wait for a person. The answer closes the
    // alert and, with its second field true, asks for this version to be skipped.
    updates.runAlert = [&]() {
        ++alerts;
        return ui::AppUpdateViewModel::AlertAnswer{ui::AppUpdateViewModel::AlertButton::close, true};
    };
    // The check answers through a callback once the network reply is in, so the helper waits for
    // it and presents the alert only if the check raised showUpdateAvailable.
    auto checkAndPresent = [&]() {
        bool done = false;
        updates.checkForUpdates([&]() { done = true; });
        EXPECT_TRUE(test::waitUntil([&]() { return done; }, test::kNetworkWait));
        if (updates.showUpdateAvailable.get())
            updates.presentUpdateAlert();
    };

    standIn.setLatestVersion(QStringLiteral("3.10.0")); // newer by number, older by characters
    checkAndPresent();
    EXPECT_EQ(alerts, 1);
    // The skipped version has to be stored before the next check, or that check could announce
    // 3.10.0 again.
    ASSERT_TRUE(test::waitUntil([]() {
        return UserDefaults::shared().stringForKey(QStringLiteral("SkipUpdateReminderForVersion")) == QStringLiteral("3.10.0");
    }, test::kNetworkWait));
    checkAndPresent(); // skipped
    EXPECT_EQ(alerts, 1);
    // The skip holds for the stored version alone, so a later one is announced.
    standIn.setLatestVersion(QStringLiteral("3.11.0"));
    checkAndPresent();
    EXPECT_EQ(alerts, 2);
    ServiceConfig::setCurrent(saved);
}
#endif

#if MIVO_SHELL_WITH_AUTH
// The program's sign-in side as it runs with windows: the sign-in service
// against the stand-in, the simulated browser, and the program's URL routing.
class SignInLinkWiringTest : public ShellWiringTest {
protected:
    // Replaces the shared services before the shell is installed, so the wiring connects to the
    // new sign-in service and not to one left from before.
    void SetUp() override
    {
        ShellWiringTest::SetUp();
        // Keeps the credentials in memory, so the test neither reads nor changes the user's own
        // keychain.
        KeychainWrapper::setShared(std::make_shared<KeychainWrapper>(std::make_unique<MemoryKeychainBackend>()));
        HttpClient::setShared(std::make_shared<HttpClient>());
        AuthService::setShared(std::make_shared<AuthService>());
        UserInformationService::setShared(std::make_shared<UserInformationService>());
        Workspace::setShared(std::make_shared<Workspace>());
        ASSERT_TRUE(standIn.start());
        savedConfig = ServiceConfig::current();
        ServiceConfig::setCurrent(ServiceConfig::allAt(standIn.origin()));
        // Closes the loop of a browser sign-in: addresses the program opens go to the simulated
        // browser, and links delivered to the application go to the URL router.
        Workspace::shared().setOpener([](const QUrl& url) { return SimulatedBrowser::open(url); });
        Workspace::shared().setApplicationURLHandler([](const QStringList& urls) { UrlRouter::handleOpenURLs(urls); });
        ui::installShellServices();
        // The stand-in's latest version is no news: no update notice covers the shell.
        ui::AppUpdateViewModel::shared().runningVersion = []() { return QStringLiteral("99.0.0"); };
    }
    // Takes things down from the outside in: the shell wiring, the windows, the queued work, and
    // only then the services these were using. The base class removes the shell services once
    // more, so removal has to bear being called twice.
    void TearDown() override
    {
        ui::removeShellServices();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        test::drainMainThread();
        Workspace::resetShared();
        AuthService::resetShared();
        UserInformationService::resetShared();
        HttpClient::resetShared();
        KeychainWrapper::resetShared();
        ServiceConfig::setCurrent(savedConfig);
        ShellWiringTest::TearDown();
    }

    webstandin::WebStandIn standIn;
    ServiceConfig savedConfig;
};

// Goes through a refused sign-in and then an approved one on the same splash screen, so the second
// also shows that the first left nothing behind.
TEST_F(SignInLinkWiringTest, RedirectsReachTheSplashScreenAndEndItsWait)
{
    AuthService::shared().sdkIsAuthorized = true; // "Sign in" is offered
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* content = new ui::HostingViewController(&window);
    layout->addWidget(content);
    window.resize(1350, 700);
    window.show();
    QApplication::processEvents();
    // Asked for anew each time instead of kept, because the root replaces the splash screen with
    // the main shell once the gate opens.
    auto splash = [&]() { return content->root()->splash(); };
    ASSERT_NE(splash(), nullptr);
    // Puts the progress bar and the button's label into one string, such as "bar Cancel" while
    // waiting. isVisibleTo() asks about the bar relative to the splash screen, whatever the state
    // of the window.
    auto state = [&]() {
        return QStringLiteral("%1 %2").arg(splash()->progressBar()->isVisibleTo(splash()) ? "bar" : "-",
                                           splash()->signInButton()->text());
    };
    EXPECT_EQ(state(), QStringLiteral("- Sign in"));

    // The operator refuses consent: the browser comes back without a code.
    standIn.setAutoApprove(false);
    // With approval off the browser only loads the authorisation page, so the count of 1 shows
    // that it got there while the splash screen is still waiting.
    QTest::mouseClick(splash()->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&]() { return standIn.requestCount(webstandin::Endpoint::AuthorizePage) == 1; },
                                test::kNetworkWait));
    EXPECT_EQ(state(), QStringLiteral("bar Cancel"));
    // The test delivers the refusal itself, as the redirect a browser would hand to the
    // application.
    Workspace::shared().deliverToApplication({QStringLiteral("mivoisov3://signin?error=access_denied")});
    test::drainMainThread();
    EXPECT_EQ(state(), QStringLiteral("- Sign in")) << "the wait ends without a Cancel";
    EXPECT_FALSE(splash()->isDeeplinking());
    EXPECT_EQ(AuthService::shared().authStatus.get(), mivo::AuthStatus::unauthenticated);
    // Without a code there is nothing to exchange, so the token endpoint must not have been asked.
    EXPECT_EQ(standIn.requestCount(webstandin::Endpoint::TokenExchange), 0);

    // Approved: the browser's callback signs in, once, and the gate opens.
    standIn.setAutoApprove(true);
    QTest::mouseClick(splash()->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&]() { return content->root()->mainShell() != nullptr; }, test::kNetworkWait))
        << state().toStdString();
    EXPECT_EQ(AuthService::shared().authStatus.get(), mivo::AuthStatus::authenticated);
    EXPECT_EQ(standIn.requestCount(webstandin::Endpoint::TokenExchange), 1);
}

TEST_F(SignInLinkWiringTest, WithoutASplashScreenTheRouterSignsInItself)
{
    Workspace::shared().deliverToApplication({QStringLiteral("mivoisov3://signin?code=") + standIn.issueCode()});
    ASSERT_TRUE(test::waitUntil(
        []() { return AuthService::shared().authStatus.get() == mivo::AuthStatus::authenticated; }, test::kNetworkWait));
    EXPECT_EQ(standIn.requestCount(webstandin::Endpoint::TokenExchange), 1);
}
#endif

#if MIVO_SHELL_WITH_MEETING_SESSION
// Follows the toolbar picture through three states: the downloaded blue one before the meeting,
// the red file while in it, and blue again when that file cannot be found.
TEST_F(ShellWiringTest, MeetingsPictureOfTheLocalUserWinsOverTheDownloadedOne)
{
    // A downloadable profile picture (blue) and the meeting's own picture file (red).
    auto png = [](const QColor& c) {
        // A single solid colour, so one pixel is enough to tell which picture is shown.
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(c);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes;
    };
    test::TinyHttpServer server;
    server.respond(200, png(Qt::blue));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sdkPicture = dir.filePath(QStringLiteral("me.png"));
    {
        // The inner scope closes the file, so its bytes are on disk before the path is handed to
        // the meeting.
        QFile f(sdkPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png(Qt::red));
    }

    mivosdk::sim::SimConfig config;
    // Lets the simulated meeting be joined without an SDK authorisation step, which is not what is
    // tested here.
    config.requireAuthorization = false;
    auto sim = std::make_shared<mivosdk::sim::SimMeeting>(config);
    // The simulated SDK is shared and initialised before the shell services are installed, so the
    // wiring finds it in place.
    MivoSDK::setSharedSDK(sim);
    ASSERT_EQ(sim->initSDKWithParams(MivoSDKInitParams{}), MivoSDKError_Success);
    sim->setLocalAvatarPath(sdkPicture);
    ui::installShellServices();

    auto& shell = ui::ShellAuth::shared();
    // Emptied before the state becomes authenticated, so no fetch can overwrite the profile set
    // below.
    shell.actions.fetchMyProfile = {}; // the profile comes from here
    shell.sdkIsAuthorized = true;
    shell.authStatus = ui::AuthStatus::authenticated;
    shell.myUserInfo = ui::UserInformation{"Ada", "L", "Ada L", server.origin() + QStringLiteral("/me.png"), 1};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* content = new ui::HostingViewController(&window);
    layout->addWidget(content);
    window.resize(1350, 700);
    window.show();
    QApplication::processEvents();
    ui::UserProfileButton* user = content->root()->toolbar()->userProfileButton();
    ASSERT_NE(user, nullptr);
    // The download must be complete first. Otherwise red could win later merely because there was
    // no other picture.
    ASSERT_TRUE(test::waitUntil([&]() { return user->downloadedAvatar().has_value(); }, test::kNetworkWait));
    EXPECT_EQ(shell.localAvatarPath(), QString()) << "no meeting, no picture from it";
    EXPECT_EQ(user->currentPicture().pixelColor(2, 2), QColor(Qt::blue));

    MivoSDKJoinMeetingElements join;
    join.setMeetingNumber(81234567890LL);
    join.setDisplayName(QStringLiteral("Ada L"));
    ASSERT_EQ(sim->getMeetingService()->joinMeeting(join), MivoSDKError_Success);
    // The meeting is entered only after the configured connection delay. The test moves time on by
    // that amount and then runs what was queued on the main thread.
    advance(config.connectDelay);
    test::drainMainThread();
    ASSERT_EQ(sim->status(), MivoSDKMeetingStatus_InMeeting);
    EXPECT_EQ(shell.localAvatarPath(), sdkPicture);
    EXPECT_EQ(user->currentPicture().pixelColor(2, 2), QColor(Qt::red));

    // A picture file that went away gives way to the downloaded one again.
    sim->setLocalAvatarPath(dir.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(user->currentPicture().pixelColor(2, 2), QColor(Qt::blue));

    // The window and the wiring go before the SDK they read from, and the shared pointer is
    // cleared so that the next test does not inherit this meeting.
    window.close();
    ui::removeShellServices();
    sim->unInitSDK();
    MivoSDK::setSharedSDK(nullptr);
}
#endif

#if MIVO_SHELL_WITH_SETTINGS_DOCUMENT
// Saves the interface settings through the registered functions and loads them into a new settings
// object, as happens between two runs of the program.
TEST_F(ShellWiringTest, InterfaceSettingsOwnTheirStore)
{
    ASSERT_TRUE(ui::registerShellSettingsStore());
    const auto* f = SettingsStoreRegistry::shared().functions(QStringLiteral("interfaceSettingsStore"));
    ASSERT_NE(f, nullptr);
    ui::InterfaceSettings::shared().compactMode = true;
    QString error;
    const auto store = f->encode(&error);
    ASSERT_TRUE(store.has_value());
    EXPECT_TRUE(store->value(QStringLiteral("compactMode")).toBool());
    // The flag checked at the end belongs to a new object. The functions obtained earlier are
    // still used after this, so they must reach the current shared settings and not hold on to the
    // old ones.
    ui::InterfaceSettings::resetShared(); // a restart
    ASSERT_TRUE(f->load(*store, &error));
    EXPECT_TRUE(ui::InterfaceSettings::shared().compactMode.get());
}
#endif
