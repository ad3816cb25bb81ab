/*
 * Chooses and creates the folder for test pictures, then writes widget grabs and cut-outs of
 * screen images there. Both savers ask for the folder on each call, so they need no setup first. A
 * separate pixel count lets a test measure what was drawn.
 */
#include "support/WidgetArtifacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace mivo::test {

QString artifactsDir()
{
    QString dir = qEnvironmentVariable("MIVO_ARTIFACTS_DIR");
    if (dir.isEmpty()) {
        // Test binaries live in <build>/tests/<folder>/.
        dir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../artifacts"));
    }
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

bool saveScreenshot(QWidget& widget, const QString& name)
{
    return widget.grab().save(QDir(artifactsDir()).filePath(name + QStringLiteral(".png")));
}

bool saveScreenArtifact(const QImage& screen, const QRect& area, const QString& fileName)
{
    return screen.copy(area).save(QDir(artifactsDir()).filePath(fileName));
}

int inkPixels(const QImage& picture)
{
    // An empty picture gives 0, since the loops never reach pixel(0, 0).
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += picture.pixel(x, y) != picture.pixel(0, 0);
    return n;
}

} // namespace mivo::test
