// Leaves requests in flight and quits, as a program (or a test) may: the
// network managers must be gone before the application object is, or their
// request threads can still deliver events to an application that no longer
// exists. Exits with status 3 when a manager outlived the application object.

#include "meeting/session/LinkRedirects.h"
#include "meeting/session/MeetingService.h"
#include "ui/shell/ShellConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

void failIfTheApplicationIsGone()
{
    if (!QCoreApplication::instance()) {
        std::fputs("a network manager outlived the application object\n", stderr);
        std::fflush(stderr);
        ::_exit(3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A server that takes connections and never answers.
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost, 0))
        return 1;
    const QUrl origin(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));

    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (which == QLatin1String("link-redirects")) {
        mivo::MeetingService::setLinkServiceOrigin(origin);
        mivo::followLinkRedirects(QUrl(QStringLiteral("https://mivo.us/my/silent-room")), 3, [](auto) {});
    } else if (which == QLatin1String("shell")) {
        mivo::ui::shellNetwork().get(QNetworkRequest(origin));
    } else {
        return 2;
    }

    QElapsedTimer waited;
    waited.start();
    while (!silent.hasPendingConnections() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (!silent.hasPendingConnections())
        return 4;
    for (auto* manager : app.findChildren<QNetworkAccessManager*>())
        QObject::connect(manager, &QObject::destroyed, &failIfTheApplicationIsGone);
    std::puts("requests in flight");
    return 0;
}
