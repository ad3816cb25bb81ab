#pragma once
// The desktop's workspace: opening a URL in the default browser, showing a
// file in the desktop's file manager, and handing URLs of the program's own
// schemes to the running program.

#include "core/SharedInstance.h"

#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace mivo {

class Workspace : public SharedInstance<Workspace> {
public:
    using Opener = std::function<bool(const QUrl&)>;
    using ApplicationURLHandler = std::function<void(const QStringList&)>;

    // Opens `url` with the installed opener (by default the desktop's
    // xdg-open); returns whether it was opened.
    bool openURL(const QUrl& url);
    void setOpener(Opener opener);

    // Shows the file at `path` in the desktop's file manager: selected in its
    // folder where the file manager offers that on the session bus
    // (org.freedesktop.FileManager1), else its folder opened with the
    // desktop's opener. Returns at once; a failure is logged.
    void revealFile(const QString& path);
    // The bus the file manager is asked on: the session bus unless an
    // address is given here (tests run a bus of their own).
    void setFileManagerBusAddress(const QString& address);

    // URLs the system (or a second instance, or the simulated browser) hands
    // to the program go to this handler, on the main thread.
    void setApplicationURLHandler(ApplicationURLHandler handler);
    void deliverToApplication(const QStringList& urls);

    // Opens `url` with xdg-open, else with gio (GLib's opener, on desktops
    // without xdg-utils); false when neither could be started.
    static bool openWithDesktop(const QUrl& url);

private:
    Opener opener_;
    ApplicationURLHandler handler_;
    QString fileManagerBus_;
};

// Lets requests to loopback hosts bypass any configured proxy (the local
// stand-in services must never be sent through a proxy).
void bypassProxyForLoopback();

// A browser for the simulated set-up: it loads http(s) pages on the loopback
// host, follows their redirects, and when a redirect leads to a scheme of the
// program hands that URL to the program, as a desktop browser would after the
// operator approved the sign-in. Other URLs go to the desktop.
class SimulatedBrowser {
public:
    static bool open(const QUrl& url);
};

} // namespace mivo
