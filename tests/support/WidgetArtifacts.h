#pragma once
// Screenshots of widget tests, kept as build artifacts: in
// $MIVO_ARTIFACTS_DIR when set, else in "artifacts" of the build folder.

#include <QRect>
#include <QString>

class QImage;
class QWidget;

namespace mivo::test {

// The folder (made when missing).
QString artifactsDir();
// Saves `widget` as "<name>.png" in artifactsDir(); returns success.
bool saveScreenshot(QWidget& widget, const QString& name);
// Saves the part `area` of a grab of the screen as `fileName` in artifactsDir(); returns success.
bool saveScreenArtifact(const QImage& screen, const QRect& area, const QString& fileName);
// How many pixels of `picture` differ from its top-left one (taken for the background): its ink.
int inkPixels(const QImage& picture);

} // namespace mivo::test
