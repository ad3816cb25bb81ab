#include "ShellWiring.h"

#include "core/ServiceRegistry.h"

#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/ShellAuth.h"
#include "ui/shell/ShellConfig.h"

#include "core/Observable.h"

#if MIVO_SHELL_WITH_AUTH
#include "meeting/auth/AuthService.h"
#include "meeting/auth/ServiceConfig.h"
#include "meeting/auth/UrlRouter.h"
#include "meeting/auth/UserInformationService.h"
#include "ui/shell/Splash.h"
#endif
#if MIVO_SHELL_WITH_MEETING_SESSION
#include "meeting/session/MeetingUIManager.h"
#endif
#if MIVO_SHELL_WITH_SETTINGS_DOCUMENT
#include "core/settings/SettingsStores.h"
#endif
#if MIVO_SHELL_WITH_UI_LOGS
#include "ui/logs/LogsView.h"
#endif
#if MIVO_SHELL_WITH_UI_OSC
#include "ui/osc/OscSettings.h"
#endif
#if MIVO_SHELL_WITH_UI_OSC && MIVO_SHELL_WITH_UI_OSCBROWSER
#include "ui/oscbrowser/CommandBrowserView.h"
#endif
#include "ui/shell/SettingsModel.h"

#include <QUrl>

#include <vector>

namespace mivo::ui {

namespace {

std::vector<Subscription>& links()
{
    static std::vector<Subscription> l;
    static const bool registered = ServiceRegistry::registerStateReset("shell links", [] {
        links().clear();
        ShellConfig::setProvider({});
    });
    (void)registered;
    return l;
}

// Copies `from` into the shell's property now and on every change. The
// property is looked up each time, so a replaced shell object (tests) is the
// one written.
template <class A, class B, class Map>
void mirror(Observable<A>& from, Observable<B> ShellAuth::*to, Map map)
{
    ShellAuth::shared().*to = map(from.get());
    links().push_back(from.observe([to, map](const A& v, const A&) { ShellAuth::shared().*to = map(v); }));
}

#if MIVO_SHELL_WITH_AUTH
AuthStatus shellStatus(mivo::AuthStatus s)
{
    switch (s) {
    case mivo::AuthStatus::unauthenticated: return AuthStatus::unauthenticated;
    case mivo::AuthStatus::inProgress: return AuthStatus::inProgress;
    case mivo::AuthStatus::authenticated: return AuthStatus::authenticated;
    }
    return AuthStatus::unauthenticated;
}

std::optional<UserInformation> shellProfile(const std::optional<mivo::UserInformation>& info)
{
    if (!info)
        return std::nullopt;
    return UserInformation{info->first_name, info->last_name, info->display_name, info->pic_url, info->pmi};
}
#endif

} // namespace

void installShellServices(const ShellWiringOptions& options)
{
    removeShellServices();
    ShellAuth& shell = ShellAuth::shared();
    (void)shell;
    (void)options;

#if MIVO_SHELL_WITH_AUTH
    // One place names the maker's origins; the shell reads its addresses from
    // there each time (the stand-in's port is known only once it listens).
    ShellConfig::setProvider([]() {
        ShellConfig config = ShellConfig::fromEnvironment();
        const ServiceConfig& services = ServiceConfig::current();
        if (!services.versionOrigin.isEmpty())
            config.versionBaseUrl = QUrl(services.versionOrigin);
        if (!services.webSite.isEmpty())
            config.websiteUrl = QUrl(services.webSite);
        if (!services.webDomain.isEmpty() && qEnvironmentVariableIsEmpty("MIVO_PORTAL_ORIGIN"))
            config.portalUrl = QUrl(services.webDomain);
        return config;
    });

    AuthService& auth = AuthService::shared();
    mirror(auth.sdkIsAuthorized, &ShellAuth::sdkIsAuthorized, [](bool v) { return v; });
    // The failure texts arrive before the flag.
    shell.errorDetails = {auth.errorDetails.get().title, auth.errorDetails.get().message};
    links().push_back(auth.errorDetails.observe([](const mivo::ErrorDetails& d, const mivo::ErrorDetails&) {
        ShellAuth::shared().errorDetails = {d.title, d.message};
    }));
    mirror(auth.didError, &ShellAuth::didError, [](bool v) { return v; });
    mirror(auth.authStatus, &ShellAuth::authStatus, shellStatus);
    mirror(UserInformationService::shared().myUserInfo, &ShellAuth::myUserInfo, shellProfile);

    ShellAuth::Actions& a = shell.actions;
    if (options.gateStartsAuthorisation) {
        a.authorizeSDK = []() { AuthService::shared().authorizeSDK(); };
        a.signInFromSavedCredentials = []() { AuthService::shared().signInFromSavedCredentials(); };
    }
    a.redirectToLoginLink = []() { AuthService::shared().redirectToLoginLink(); };
    // The splash screen's link handling ends its own wait at once; the sign-in
    // it starts shows as "in progress" until it ends.
    a.handleSignIn = [](const QString& code) { AuthService::shared().handleSignInWith(code, {}); };
    a.signOut = []() { AuthService::shared().signOut(); };
    a.clearError = []() { AuthService::shared().didError = false; };
    a.fetchMyProfile = [](std::function<void(std::optional<UserInformation>)> done) {
        UserInformationService::getUserInfo(
            QStringLiteral("me"), 2,
            [done](const Result<mivo::UserInformation, UserInfoFailure>& r) {
                if (!r.ok()) {
                    done(std::nullopt);
                    return;
                }
                // The profile is the program's, not only this view's.
                UserInformationService::shared().myUserInfo = r.value();
                done(shellProfile(r.value()));
            });
    };
    // Sign-in callbacks reach the splash screen while it is shown, which
    // ends its "Sign in" wait whether or not the link carries a code.
    UrlRouter::setSignInLinkHandler([](const QString& url) { return Splash::openURLOnShownSplash(QUrl(url)); });
#endif

#if MIVO_SHELL_WITH_MEETING_SESSION
    mirror(MOSCMeetingUIManager::shared().inMeeting, &ShellAuth::inMeeting, [](bool v) { return v; });
    // The meeting's own picture of the local user, asked afresh at each drawing.
    shell.actions.localAvatarPath = [] { return MOSCMeetingUIManager::shared().localAvatarPath(); };
#endif

    // Settings pages owned by other view subsystems.
#if MIVO_SHELL_WITH_UI_LOGS
    SettingsPages::registerPage(ApplicationSettingsTab::logs, [](QWidget* parent) { return makeLogsSettingsPage(parent); });
#endif
#if MIVO_SHELL_WITH_UI_OSC
    SettingsPages::registerPage(ApplicationSettingsTab::osc, [](QWidget* parent) { return makeOscSettingsPage(parent); });
#endif
#if MIVO_SHELL_WITH_UI_OSC && MIVO_SHELL_WITH_UI_OSCBROWSER
    OscSettingsPage::setCommandsPageFactory([](QWidget* parent) { return oscbrowser::makeCommandBrowserPage(parent); });
#endif

}

bool registerShellSettingsStore()
{
#if MIVO_SHELL_WITH_SETTINGS_DOCUMENT
    return SettingsStoreRegistry::shared().registerOwner(QString::fromLatin1(InterfaceSettings::storeKey),
                                                         []() { return &InterfaceSettings::shared(); });
#else
    return false;
#endif
}

void removeShellServices()
{
#if MIVO_SHELL_WITH_AUTH
    UrlRouter::setSignInLinkHandler({});
#endif
    links().clear();
    ShellConfig::setProvider({});
    ShellAuth::shared().actions = {};
}

} // namespace mivo::ui
