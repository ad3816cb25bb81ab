#pragma once
// One running program per user session: a later start with a URL hands the
// URL to the running program through a local socket and ends.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace mivo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket of this user session ($XDG_RUNTIME_DIR, else the temp folder).
    static QString socketPath();

    // Hands `url` to a running program; true when one acknowledged it.
    // Waits at most `timeoutMs` for the running program (real I/O).
    static bool forward(const QString& url, int timeoutMs = 3000);

    // Accepts URLs from later starts; each reaches `handler` on the main thread.
    // False when another running program already holds the socket.
    bool listen(std::function<void(const QString&)> handler);

private:
    QLocalServer* server_ = nullptr;
    std::function<void(const QString&)> handler_;
};

} // namespace mivo
