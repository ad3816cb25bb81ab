#pragma once
// The maker's web addresses the shell uses. They are configuration: the
// composition root sets them from the program's web-service settings, and
// the environment can override them (MIVO_VERSION_ORIGIN, MIVO_WEB_SITE,
// MIVO_PORTAL_ORIGIN) so a test or a demo can point the
// version check at a local server.

#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace mivo::ui {

struct ShellConfig {
    // Base of the latest-version document; the check asks base + "/latestMivoISOVersion".
    QUrl versionBaseUrl;
    // The maker's web site: the footer link and the download page (+ "/mivoiso-v3").
    QUrl websiteUrl;
    // The web portal: the user menu's "Mivo Web Portal" opens base + "/profile".
    QUrl portalUrl;

    // The addresses in use: the provider's answer when one is installed
    // (read afresh at each call, so later configuration is seen), otherwise
    // a value that tests and callers may change.
    static ShellConfig& current();
    static void setProvider(std::function<ShellConfig()> provider);
    // Defaults, then the environment's overrides.
    static ShellConfig fromEnvironment();

    QUrl latestVersionDocumentUrl() const;
    QUrl downloadPageUrl() const;
    QUrl profilePageUrl() const;
    // The footer link's title: the site's host name.
    QString websiteTitle() const;
};

// Opens a web page in the default browser (tests replace the opener).
void openExternalUrl(const QUrl& url);
std::function<void(const QUrl&)>& externalUrlOpener();
// The shell's one network access manager (version check, profile picture).
QNetworkAccessManager& shellNetwork();

// Appends `path` to the path of `base`; an invalid or relative base gives an invalid URL.
QUrl appendPath(const QUrl& base, const QString& path);

} // namespace mivo::ui
