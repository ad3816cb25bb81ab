/*
 * Gives each shell test a clean start and end, and supplies a small local HTTP server and a place
 * for screenshots. Set-up runs the core fixture first, then applies the theme and resets the
 * shell's shared state; tear-down closes the windows, resets that state again and ends with the
 * core fixture. The server collects each request up to its blank line, records it and sends the
 * configured reply. Screenshots go to the artifacts folder, which is created on demand.
 */
#include "ShellTestSupport.h"

#include "ui/shell/AppUpdate.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/SettingsModel.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/ShellAuth.h"
#include "ui/shell/ShellConfig.h"
#include "ui/shell/Theme.h"

#include "core/GlobalProperties.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTcpSocket>
#include <QWidget>

namespace mivo::test {

void ShellFixture::resetShellSingletons()
{
    // The services themselves are dropped by the core fixture.
    ui::SettingsViewController::resetShared();
    ui::ShellScreens::clear();
    // Read from the environment again, so addresses changed by an earlier test do not last.
    ui::ShellConfig::current() = ui::ShellConfig::fromEnvironment();
    // No test opens a real browser.
    ui::externalUrlOpener() = [](const QUrl&) {};
}

void ShellFixture::SetUp()
{
    CoreFixture::SetUp();
    // The program's look, as the composition root sets it.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        ui::Theme::apply(*app);
    resetShellSingletons();
}

void ShellFixture::TearDown()
{
    // Windows close while the shell state they were built on still exists; it is reset only
    // afterwards.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    resetShellSingletons();
    // Runs work still queued on the main thread before the core fixture is torn down.
    drainMainThread();
    CoreFixture::TearDown();
}

TinyHttpServer::TinyHttpServer()
{
    // Port 0 lets the system choose a free one, which port() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // One buffer per connection, kept alive by the lambda, because a request may arrive in
            // several pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n"))
                    return;
                ++requests_;
                // "GET /me.png HTTP/1.1" splits into three parts, and the second is the path.
                const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                lastPath_ = line.size() > 1 ? QString::fromUtf8(line[1]) : QString();
                QByteArray reply = "HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Type: application/json\r\n"
                                   "Connection: close\r\nContent-Length: " + QByteArray::number(body_.size()) +
                                   "\r\n\r\n" + body_;
                socket->write(reply);
                // Qt sends the data still waiting to be written before it closes the connection.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString TinyHttpServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString shellArtifactsDir()
{
    QString dir = qEnvironmentVariable("MIVO_ARTIFACTS_DIR");
    if (dir.isEmpty()) {
        // The build folder is the first parent holding CMakeCache.txt.
        QDir d(QCoreApplication::applicationDirPath());
        while (!QFileInfo::exists(d.filePath(QStringLiteral("CMakeCache.txt"))) && d.cdUp()) {
        }
        dir = QFileInfo::exists(d.filePath(QStringLiteral("CMakeCache.txt")))
                  ? d.filePath(QStringLiteral("artifacts"))
                  : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("artifacts"));
    }
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString saveShellScreenshot(QWidget& widget, const QString& name)
{
    const QString path = QDir(shellArtifactsDir()).filePath(name + QStringLiteral(".png"));
    return widget.grab().save(path) ? path : QString();
}

} // namespace mivo::test
