#pragma once
// Screenshots of widget tests, kept as build artifacts: in
// $MIVO_ARTIFACTS_DIR when set, else in "artifacts" of the build folder.

#include <QString>

class QWidget;

namespace mivo::test {

// The folder (made when missing).
QString artifactsDir();
// Saves `widget` as "<name>.png" in artifactsDir(); returns success.
bool saveScreenshot(QWidget& widget, const QString& name);

} // namespace mivo::test
