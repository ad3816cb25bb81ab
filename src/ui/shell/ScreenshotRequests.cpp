#include "ScreenshotRequests.h"

#include "ControlWindowRoot.h"

#include "core/MainThread.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

namespace mivo::ui {

namespace {
// Takes the picture a request names, if one is there; the request is consumed either way.
void serveScreenshotRequest(QWidget* window, const QString& requestPath)
{
    QFile request(requestPath);
    if (!request.open(QIODevice::ReadOnly))
        return;
    const QString path = QString::fromUtf8(request.readAll()).trimmed();
    request.close();
    QFile::remove(requestPath);
    if (path.isEmpty())
        return;
    const bool saved = saveWindowPicture(window, path) && writeWindowTexts(window, path + QStringLiteral(".txt"));
    printLine(qUtf8Printable(QStringLiteral("%1 %2 (window %3x%4)")
                                 .arg(QLatin1String(saved ? "screenshot saved:" : "screenshot failed:"), path,
                                      QString::number(window->width()), QString::number(window->height()))));
}
} // namespace

void watchScreenshotRequestsIfAsked(QWidget* window)
{
    const QString requestPath = qEnvironmentVariable("MIVO_SCREENSHOT_REQUEST");
    if (requestPath.isEmpty() || window->findChild<QFileSystemWatcher*>(QStringLiteral("screenshotRequests")))
        return;
    // The folder is watched, not the file: the file comes and goes with each request.
    const QString folder = QFileInfo(requestPath).absolutePath();
    auto* watcher = new QFileSystemWatcher(QStringList{folder}, window);
    watcher->setObjectName(QStringLiteral("screenshotRequests"));
    if (watcher->directories().isEmpty())
        printLine(qUtf8Printable(QStringLiteral("screenshot requests not watched: no folder %1").arg(folder)));
    QPointer<QWidget> target(window);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [target, requestPath]() {
        if (target)
            serveScreenshotRequest(target, requestPath);
    });
    // A request written before the window showed is served at once.
    serveScreenshotRequest(window, requestPath);
}

} // namespace mivo::ui
