/*
 * Carries one URL from a freshly started process to the one already running, as a UTF-8 line that
 * is answered with "ok". forward() is the sending side and listen() the receiving side; they find
 * each other only because both ask socketPath() for the name. listen() keeps its server and
 * handler for the life of the object, and the connections it accepts delete themselves once
 * disconnected.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace mivo {

namespace {
constexpr qint64 kMaxUrlBytes = 64 * 1024;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::socketPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/mivoiso-%1.sock").arg(::getuid());
}

bool SingleInstance::forward(const QString& url, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(url.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen(std::function<void(const QString&)> handler)
{
    handler_ = std::move(handler);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    if (!server_->listen(path)) {
        // A socket file left by a program that ended without closing it.
        QLocalSocket probe;
        // A successful connection proves a live owner, so its socket file must stay. Only when
        // nobody answers within 500 ms is the file removed and listening tried once more.
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return false;
        QLocalServer::removeServer(path);
        if (!server_->listen(path))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket]() {
                if (!socket->canReadLine()) {
                    // A partial line stays buffered until the next readyRead; more than 65536
                    // bytes without a newline ends the connection.
                    if (socket->bytesAvailable() > kMaxUrlBytes)
                        socket->abort();
                    return;
                }
                const QString url = QString::fromUtf8(socket->readLine(kMaxUrlBytes)).trimmed();
                // The answer goes out before the handler runs, so "ok" means received, not
                // handled, and a slow handler does not delay the sender.
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                if (!url.isEmpty() && handler_)
                    handler_(url);
            });
        }
    });
    return true;
}

} // namespace mivo
