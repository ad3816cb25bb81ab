/*
 * Resolves the web addresses the shell uses and holds the browser hook and the network manager
 * that go with them. The base addresses come from the environment or built-in defaults, unless a
 * provider is installed, whose answer current() copies in at each call. appendPath() derives the
 * page addresses from those bases and returns an empty URL for an unusable base, which
 * openExternalUrl() then ignores.
 */
#include "ShellConfig.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QtGlobal>

namespace mivo::ui {

namespace {

QUrl envUrl(const char* name, const QString& fallback)
{
    // An unset variable and one set to an empty string both read as empty, so neither can blank
    // out an address.
    const QString v = qEnvironmentVariable(name);
    return QUrl(v.isEmpty() ? fallback : v);
}

} // namespace

ShellConfig ShellConfig::fromEnvironment()
{
    ShellConfig c;
    c.versionBaseUrl = envUrl("MIVO_VERSION_ORIGIN", QStringLiteral("https://api.mivo.example"));
    c.websiteUrl = envUrl("MIVO_WEB_SITE", QStringLiteral("https://www.mivo.example"));
    c.portalUrl = envUrl("MIVO_PORTAL_ORIGIN", QStringLiteral("https://portal.mivo.example"));
    return c;
}

namespace {
std::function<ShellConfig()>& provider()
{
    static std::function<ShellConfig()> p;
    return p;
}
} // namespace

ShellConfig& ShellConfig::current()
{
    // The environment is read once, at the first call. With a provider, each call assigns over
    // this same object, so references handed out earlier see the new values and edits made through
    // them are lost.
    static ShellConfig c = fromEnvironment();
    if (provider())
        c = provider()();
    return c;
}

void ShellConfig::setProvider(std::function<ShellConfig()> p) { provider() = std::move(p); }

std::function<void(const QUrl&)>& externalUrlOpener()
{
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

void openExternalUrl(const QUrl& url)
{
    if (url.isValid() && externalUrlOpener())
        externalUrlOpener()(url);
}

namespace {
QPointer<QNetworkAccessManager> gShellNetwork;

// Requests still in flight at exit are aborted while the application object
// is whole: as its child the manager would go after it, and its request
// thread could still be delivering events to an application that is gone.
void deleteShellNetwork() { delete gShellNetwork.data(); }
} // namespace

QNetworkAccessManager& shellNetwork()
{
    // The QPointer turns null once the manager is deleted, so a stale pointer is not returned.
    if (!gShellNetwork) {
        gShellNetwork = new QNetworkAccessManager(QCoreApplication::instance());
        qAddPostRoutine(deleteShellNetwork);
    }
    return *gShellNetwork;
}

QUrl appendPath(const QUrl& base, const QString& path)
{
    if (!base.isValid() || base.isRelative() || base.host().isEmpty())
        return {};
    QUrl u = base;
    QString p = u.path();
    // Trailing slashes go first so that the join has just one: a base path "/a/" plus "/profile"
    // gives "/a/profile".
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    u.setPath(p + path);
    u.setQuery(QString());
    u.setFragment(QString());
    return u;
}

QUrl ShellConfig::latestVersionDocumentUrl() const { return appendPath(versionBaseUrl, QStringLiteral("/latestMivoISOVersion")); }
QUrl ShellConfig::downloadPageUrl() const { return appendPath(websiteUrl, QStringLiteral("/mivoiso-v3")); }
QUrl ShellConfig::profilePageUrl() const { return appendPath(portalUrl, QStringLiteral("/profile")); }
QString ShellConfig::websiteTitle() const { return websiteUrl.host(); }

} // namespace mivo::ui
