/*
 * Runs Xvfb as a child process and learns its display number from the child's standard output. The
 * object owns the process, so the server lasts no longer than the object.
 */
#include "support/XvfbServer.h"

#include "support/ChildProcess.h"

#include <QStandardPaths>

namespace mivo::test {

XvfbServer::~XvfbServer()
{
    stopChildProcess(process_);
}

void XvfbServer::kill()
{
    process_.kill();
    // Waits up to five seconds for the process to end, so callers normally return to a server
    // already gone.
    process_.waitForFinished(5000);
}

bool XvfbServer::installed() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

QString XvfbServer::start(QSize size)
{
    // -displayfd: the server picks a free display and writes its number once it accepts clients.
    process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
    if (!process_.waitForStarted(10000))
        return {};
    QByteArray out;
    // Output may arrive in pieces, so reading goes on until the newline; "5\n" becomes ":5". Each
    // wait lasts up to 20 seconds, and silence or an early exit ends the loop, leaving the display
    // empty if nothing was read.
    while (!out.contains('\n') && process_.waitForReadyRead(20000))
        out += process_.readAllStandardOutput();
    const QString number = QString::fromLatin1(out).trimmed();
    display_ = number.isEmpty() ? QString() : QStringLiteral(":") + number;
    return display_;
}

} // namespace mivo::test
