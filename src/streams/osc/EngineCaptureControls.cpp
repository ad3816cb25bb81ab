/*
 * Forwards the capture views' reads and requests to the shared engine objects and keeps no state
 * of its own. The views therefore observe the very fields the engine uses, and a write through a
 * returned reference changes the engine's preference itself. The capture mode comes from the
 * recording manager's model, the preferences and prompt flags from the engine controller.
 */
#include "streams/osc/EngineCaptureControls.h"

#include "streams/capture/CaptureEngineController.h"
#include "streams/capture/RecordingManager.h"
#include "streams/capture/StreamManager.h"

namespace mivo {

namespace {
CaptureEngineController& controller() { return CaptureEngineController::shared(); }
} // namespace

Observable<MISOCaptureMode>& EngineCaptureControls::captureMode()
{
    return MOSCRecordingManager::shared().model().captureModeProperty();
}
Observable<bool>& EngineCaptureControls::autoStartOnMeetingJoin() { return controller().autoStartOnMeetingJoin; }
Observable<bool>& EngineCaptureControls::alwaysRequestStreamPermissionFromHost()
{
    return controller().alwaysRequestStreamPermissionFromHost;
}
Observable<bool>& EngineCaptureControls::isPresentingPermissionPrompt() { return controller().isPresentingPermissionPrompt; }
Observable<bool>& EngineCaptureControls::isPresentingRestrictedRecordingPrompt()
{
    return controller().isPresentingRestrictedRecordingPrompt;
}
Observable<bool>& EngineCaptureControls::isPresentingCloudRecordingConflictPrompt()
{
    return controller().isPresentingCloudRecordingConflictPrompt;
}

bool EngineCaptureControls::captureRequested() const { return controller().captureRequested(); }
void EngineCaptureControls::setCaptureRequested(bool on) { controller().setCaptureRequested(on); }
void EngineCaptureControls::requestPermission() { controller().requestPermission(); }
// Goes straight to the stream manager, whereas the on/off request above passes through the
// controller first.
void EngineCaptureControls::setState(MISOStreamManagerState state) { MOSCStreamManager::shared().setState(state); }

} // namespace mivo
