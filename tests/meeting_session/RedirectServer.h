/*
 * Accepts connections on the event loop of its thread, notes each request's target in `requests`
 * and closes the connection after one answer. Connections share a single read buffer, so a client
 * must finish one request before starting another.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 for meeting-link redirects: each path
// answers with a chosen redirect or with 200.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace mivo::test {

class RedirectServer : public QObject {
public:
    RedirectServer()
    {
        // Port 0 lets the system pick a free port, which origin() reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        });
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    // `path` (with its query) answers 302 with this Location.
    void redirect(const QString& path, const QString& location) { redirects_[path] = location; }
    QStringList requests;

private:
    void serve(QTcpSocket* s)
    {
        buffer_ += s->readAll();
        // Headers may arrive in pieces; nothing is answered until the blank line ends them.
        if (!buffer_.contains("\r\n\r\n"))
            return;
        // "GET /j/1?x=2 HTTP/1.1" splits into three parts, and the second, query included, is the
        // key looked up in redirects_.
        const QList<QByteArray> first = buffer_.left(buffer_.indexOf("\r\n")).split(' ');
        buffer_.clear();
        const QString target = first.size() > 1 ? QString::fromUtf8(first[1]) : QString();
        requests << target;
        QByteArray answer;
        if (redirects_.contains(target))
            answer = "HTTP/1.1 302 Found\r\nLocation: " + redirects_[target].toUtf8() +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        s->write(answer);
        s->disconnectFromHost();
    }
    QTcpServer server_;
    QMap<QString, QString> redirects_;
    QByteArray buffer_;
};

} // namespace mivo::test
