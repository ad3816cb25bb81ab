#pragma once
// A private X server (Xvfb) on a display it picks itself, for tests of
// code that talks to X11. Skip such a test when `installed()` is false.

#include <QProcess>
#include <QSize>
#include <QString>

namespace mivo::test {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    static bool installed();
    // Starts the server with one screen of `size` (24-bit colour); returns its
    // display (":N"), or empty when it did not come up.
    QString start(QSize size = QSize(800, 600));
    QString display() const { return display_; }
    // Ends the server at once (SIGKILL), as a crashed or logged-out display
    // would end: its clients' connections break.
    void kill();
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
    QString display_;
};

} // namespace mivo::test
