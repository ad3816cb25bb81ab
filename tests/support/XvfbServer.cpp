#include "support/XvfbServer.h"

#include <QStandardPaths>

namespace mivo::test {

XvfbServer::~XvfbServer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool XvfbServer::installed() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

QString XvfbServer::start()
{
    // -displayfd: the server picks a free display and writes its number once it accepts clients.
    process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("800x600x24")});
    if (!process_.waitForStarted(10000))
        return {};
    QByteArray out;
    while (!out.contains('\n') && process_.waitForReadyRead(20000))
        out += process_.readAllStandardOutput();
    const QString number = QString::fromLatin1(out).trimmed();
    display_ = number.isEmpty() ? QString() : QStringLiteral(":") + number;
    return display_;
}

} // namespace mivo::test
