#include "AuthStartup.h"

#include "AuthService.h"
#include "ServiceConfig.h"
#include "UrlRouter.h"

#include "core/Logging.h"
#include "system/Keychain.h"
#include "system/SingleInstance.h"
#include "system/Workspace.h"
#include "webstandin/WebStandIn.h"

#include <QThread>

namespace mivo {

AuthStartup::AuthStartup() = default;
AuthStartup::~AuthStartup() { stopStandIn(); }

void AuthStartup::stopStandIn()
{
    if (!standInThread_)
        return;
    // Deleted on its own thread, which runs the deferred deletion as it finishes.
    standIn_.release()->deleteLater();
    standInThread_->quit();
    standInThread_->wait();
    standInThread_.reset();
}

bool AuthStartup::configureServices()
{
    bool configured = false;
    const ServiceConfig fromEnv = ServiceConfig::fromEnvironment(&configured);
    if (configured) {
        ServiceConfig::setCurrent(fromEnv);
        return true;
    }
    standIn_ = std::make_unique<webstandin::WebStandIn>();
    const quint16 port = quint16(qEnvironmentVariableIntValue("MIVO_STANDIN_PORT"));
    if (!standIn_->start(port)) {
        logMessage(MISOLibLogLevelError,
                   QStringLiteral("Web services: the local stand-in cannot listen on 127.0.0.1 port %1; "
                                  "sign-in is unavailable in this run")
                       .arg(port));
        standIn_.reset();
        // No origin for the services the stand-in would have served, so that
        // no request or browser page goes to whatever else holds the port;
        // the SDK keeps a well-formed domain and starts as usual.
        ServiceConfig config = ServiceConfig::current();
        config.signInOrigin.clear();
        config.restApiOrigin.clear();
        config.versionOrigin.clear();
        ServiceConfig::setCurrent(config);
        servicesUnavailable_ = true;
        return false;
    }
    if (const QString script = qEnvironmentVariable("MIVO_STANDIN_SCRIPT");
        !script.isEmpty() && !standIn_->scriptFromText(script))
        logMessage(MISOLibLogLevelWarning, QStringLiteral("Web services: MIVO_STANDIN_SCRIPT is not understood and is ignored"));
    ServiceConfig::setCurrent(ServiceConfig::allAt(standIn_->origin()));
    // It answers on a thread of its own, as a remote service would: on the
    // main thread, a start-up that holds that thread for the requests' whole
    // timeout (a loaded machine) would make them time out unanswered.
    standInThread_ = std::make_unique<QThread>();
    standInThread_->setObjectName(QStringLiteral("Web stand-in"));
    standIn_->moveToThread(standInThread_.get());
    standInThread_->start();
    // The simulated browser approves the sign-in page and hands the callback back.
    Workspace::shared().setOpener([](const QUrl& url) { return SimulatedBrowser::open(url); });
    logMessage(MISOLibLogLevelInfo, QStringLiteral("Web services: simulated on ") + standIn_->origin());
    return true;
}

bool AuthStartup::installURLHandling()
{
    Workspace::shared().setApplicationURLHandler([](const QStringList& urls) { UrlRouter::handleOpenURLs(urls); });
    instance_ = std::make_unique<SingleInstance>();
    if (instance_->listen([](const QString& url) { Workspace::shared().deliverToApplication({url}); }))
        return true;
    logMessage(MISOLibLogLevelWarning, QStringLiteral("Another MivoISO is running: links opened later go to it"));
    return false;
}

void AuthStartup::startAuthorisation(const QString& commandLineURL)
{
    AuthService& auth = AuthService::shared();
    if (servicesUnavailable_) {
        // Every step would fail on the missing origins; say once, plainly, why.
        auth.errorDetails = ErrorDetails{QStringLiteral("Sign-in unavailable"),
                                         QStringLiteral("The local web services could not start, so signing in is "
                                                        "not possible until MivoISO is started again.")};
        auth.didError = true;
        if (!commandLineURL.isEmpty())
            Workspace::shared().deliverToApplication({commandLineURL});
        return;
    }
    auth.authorizeSDK();
    const QString scheme = commandLineURL.section(QLatin1Char(':'), 0, 0).toLower();
    const bool signInLinkGiven = scheme == QLatin1String("mivoisov3") || scheme == QLatin1String("mivooscv5");
    const bool autoSignIn = simulated() && !signInLinkGiven && qEnvironmentVariable("MIVO_AUTO_SIGN_IN") != QLatin1String("0");
    auth.signInFromSavedCredentials([autoSignIn]() {
        AuthService& a = AuthService::shared();
        if (autoSignIn && a.authStatus.get() == AuthStatus::unauthenticated)
            a.redirectToLoginLink();
    });
    if (!commandLineURL.isEmpty())
        Workspace::shared().deliverToApplication({commandLineURL});
}

void AuthStartup::shutDown()
{
    if (KeychainWrapper::hasShared())
        KeychainWrapper::shared().waitForPendingOperations();
    instance_.reset();
    stopStandIn();
    standIn_.reset();
}

} // namespace mivo
