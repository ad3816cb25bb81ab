#pragma once
// Fixture and helpers of the shell's tests: fresh shell singletons on top of
// the core fixture, a tiny HTTP server on 127.0.0.1 for the latest-version
// document, and screenshots kept as artifacts.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <chrono>

class QWidget;

namespace mivo::test {

// Bound of the waits for real network answers (a loaded machine can be slow).
inline constexpr std::chrono::milliseconds kNetworkWait{20000};

class ShellFixture : public CoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    static void resetShellSingletons();
};

// Answers every request with the configured status and body.
class TinyHttpServer : public QObject {
public:
    TinyHttpServer();
    quint16 port() const { return server_.serverPort(); }
    QString origin() const;
    void respond(int status, QByteArray body)
    {
        status_ = status;
        body_ = std::move(body);
    }
    int requests() const { return requests_; }
    QString lastPath() const { return lastPath_; }

private:
    QTcpServer server_;
    int status_ = 200;
    QByteArray body_;
    int requests_ = 0;
    QString lastPath_;
};

// <build>/artifacts, or $MIVO_ARTIFACTS_DIR.
QString shellArtifactsDir();
// Saves widget.grab() as <name>.png there; returns the path, empty on failure.
QString saveShellScreenshot(QWidget& widget, const QString& name);

} // namespace mivo::test
