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
#include "meeting/auth/ServiceConfig.h"
#include "webstandin/WebStandIn.h"
#endif
#if MIVO_SHELL_WITH_SETTINGS_DOCUMENT
#include "core/settings/SettingsStores.h"
#endif

using namespace mivo;

class ShellWiringTest : public test::ShellFixture {
protected:
    void TearDown() override
    {
        ui::removeShellServices();
        ShellFixture::TearDown();
    }
};

#if MIVO_SHELL_WITH_AUTH
TEST_F(ShellWiringTest, MirrorsTheSignInService)
{
    ui::installShellServices();
    auto& auth = AuthService::shared();
    auto& shell = ui::ShellAuth::shared();
    auth.sdkIsAuthorized = true;
    auth.authStatus = mivo::AuthStatus::authenticated;
    EXPECT_TRUE(shell.sdkIsAuthorized.get());
    EXPECT_EQ(shell.authStatus.get(), ui::AuthStatus::authenticated);

    auth.errorDetails = mivo::ErrorDetails{QStringLiteral("T"), QStringLiteral("M")};
    auth.didError = true;
    EXPECT_TRUE(shell.didError.get());
    EXPECT_EQ(shell.errorDetails.title, QStringLiteral("T"));
    shell.dismissError();
    EXPECT_FALSE(auth.didError.get());

    // The gate leaves authorisation to the program's start unless told otherwise.
    EXPECT_FALSE(bool(shell.actions.authorizeSDK));
    ui::installShellServices({.gateStartsAuthorisation = true});
    EXPECT_TRUE(bool(shell.actions.authorizeSDK));

    // The addresses follow the one place that names the services, also when set later.
    const ServiceConfig saved = ServiceConfig::current();
    ServiceConfig::setCurrent(ServiceConfig::allAt(QStringLiteral("http://127.0.0.1:9")));
    EXPECT_EQ(ui::ShellConfig::current().latestVersionDocumentUrl(),
              QUrl(QStringLiteral("http://127.0.0.1:9/latestMivoISOVersion")));
    ServiceConfig::setCurrent(saved);
    auth.sdkIsAuthorized = false;
    auth.authStatus = mivo::AuthStatus::unauthenticated;
}
#endif

#if MIVO_SHELL_WITH_AUTH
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
    updates.runAlert = [&]() {
        ++alerts;
        return ui::AppUpdateViewModel::AlertAnswer{ui::AppUpdateViewModel::AlertButton::close, true};
    };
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
    ASSERT_TRUE(test::waitUntil([]() {
        return UserDefaults::shared().stringForKey(QStringLiteral("SkipUpdateReminderForVersion")) == QStringLiteral("3.10.0");
    }, test::kNetworkWait));
    checkAndPresent(); // skipped
    EXPECT_EQ(alerts, 1);
    standIn.setLatestVersion(QStringLiteral("3.11.0"));
    checkAndPresent();
    EXPECT_EQ(alerts, 2);
    ServiceConfig::setCurrent(saved);
}
#endif

#if MIVO_SHELL_WITH_SETTINGS_DOCUMENT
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
    ui::InterfaceSettings::resetShared(); // a restart
    ASSERT_TRUE(f->load(*store, &error));
    EXPECT_TRUE(ui::InterfaceSettings::shared().compactMode.get());
}
#endif
