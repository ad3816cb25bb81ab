#pragma once
// The three rows of the General page's "Capture settings": the capture
// permissions mode, auto-start on meeting join and always asking the host.
// They hold nothing themselves and write straight into the bound values.

#include "streams/StreamManagerModel.h"
#include "streams/osc/CaptureControls.h"

#include <QWidget>

#include <memory>

namespace mivo::ui {

// Picker "Capture permissions mode" ("Record", "Live Stream"); disabled while capture runs.
QWidget* makeCapturePermissionsRow(std::shared_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls,
                                   QWidget* parent);
// Toggle "Auto-start capture engine on meeting join".
QWidget* makeAutostartOnJoinRow(std::shared_ptr<CaptureControls> controls, QWidget* parent);
// Toggle "Always request capture permission from the host".
QWidget* makeAlwaysRequestPermissionRow(std::shared_ptr<CaptureControls> controls, QWidget* parent);

// Registers the toolbar pill and the three rows with the shell; the
// toggle's meeting flag is the shell's. Until `removeCaptureViews`.
void installCaptureViews(std::weak_ptr<StreamManagerModel> streamModel, std::shared_ptr<CaptureControls> controls);
void removeCaptureViews();

} // namespace mivo::ui
