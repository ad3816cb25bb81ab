/*
 * Connects the program with the desktop in both directions. Outgoing URLs go through a replaceable
 * opener or a started desktop program, and files are shown by a D-Bus call that falls back to
 * opening their folder. Incoming URLs are passed by deliverToApplication() to one handler.
 * SimulatedBrowser joins the two: it follows redirects from a loopback page itself and delivers
 * the first target that is not http or https to that handler.
 */
#include "Workspace.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

#include <memory>

namespace mivo {

bool Workspace::openURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return opener_ ? opener_(url) : openWithDesktop(url);
}

void Workspace::setOpener(Opener opener) { opener_ = std::move(opener); }

void Workspace::setApplicationURLHandler(ApplicationURLHandler handler) { handler_ = std::move(handler); }

void Workspace::deliverToApplication(const QStringList& urls)
{
    runOnMainThreadOrNow([this, urls]() {
        // The handler is looked up when this runs, not when it was queued, and the list is
        // captured by value so that it outlives the caller. Without a handler the URLs are
        // dropped.
        if (handler_)
            handler_(urls);
    });
}

bool Workspace::openWithDesktop(const QUrl& url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    // The arguments go to the program directly, without a shell, so the URL needs no quoting. True
    // means only that a program started, not that it could show the URL.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {text}) ||
           QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("open"), text});
}

namespace {

// The connection to a bus given by address, apart from the process's session bus.
const QString kFileManagerBusName = QStringLiteral("mivo-workspace-file-manager");

void openFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!Workspace::openWithDesktop(QUrl::fromLocalFile(folder)))
        logMessage(2, QStringLiteral("Could not open the folder %1 in the file manager: neither xdg-open nor gio could be started")
                          .arg(folder));
}

} // namespace

void Workspace::setFileManagerBusAddress(const QString& address)
{
    // Qt returns an open connection of the same name and ignores the address, so the old one must
    // be closed before a new address can take effect.
    QDBusConnection::disconnectFromBus(kFileManagerBusName);
    fileManagerBus_ = address;
}

void Workspace::revealFile(const QString& path)
{
    QDBusConnection bus = fileManagerBus_.isEmpty() ? QDBusConnection::sessionBus()
                                                    : QDBusConnection::connectToBus(fileManagerBus_, kFileManagerBusName);
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a file manager started on demand may take a while.
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The answer arrives after revealFile() has returned, so `path` is captured by value.
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer, [path](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) // no file manager on the bus that selects files
            openFolderOf(path);
    });
}

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // Only literal addresses are parsed and no name is looked up, so a host name other than
    // "localhost" counts as not loopback.
    return address.setAddress(host) && address.isLoopback();
}

class LoopbackBypassFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        if (isLoopbackHost(query.peerHostName()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

constexpr int kMaxRedirects = 10;

void follow(QNetworkAccessManager* nam, const QUrl& url, int hops)
{
    QNetworkRequest request(url);
    // Redirects are followed by hand because the network manager cannot load a target with the
    // program's own scheme; that target has to be seen here.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = nam->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [nam, reply, url, hops]() {
        reply->deleteLater();
        const QVariant location = reply->header(QNetworkRequest::LocationHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A request that got no HTTP answer has status 0 and stops here too. Counting starts at 0,
        // so ten redirects are followed and the eleventh is not.
        if (status < 300 || status >= 400 || !location.isValid() || hops >= kMaxRedirects) {
            nam->deleteLater(); // a page for a person to read: the simulated browser stops here
            return;
        }
        const QUrl next = url.resolved(location.toUrl());
        const QString scheme = next.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            // `nam` passes on to the next step; whichever step ends the chain deletes it.
            follow(nam, next, hops + 1);
            return;
        }
        nam->deleteLater();
        Workspace::shared().deliverToApplication({next.toString(QUrl::FullyEncoded)});
    });
}

} // namespace

void bypassProxyForLoopback()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Qt takes ownership of the factory and uses it for the whole program, so one installation is
    // enough.
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackBypassFactory);
}

bool SimulatedBrowser::open(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !isLoopbackHost(url.host()))
        return Workspace::openWithDesktop(url);
    bypassProxyForLoopback();
    // Loading goes on after the return, so true says that it was started; a page that fails to
    // load is not reported to the caller.
    follow(new QNetworkAccessManager, url, 0);
    return true;
}

} // namespace mivo
