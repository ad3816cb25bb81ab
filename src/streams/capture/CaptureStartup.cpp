/*
 * Creates the three shared capture objects, then connects them to the settings stores and the
 * meeting session, and stops the engine at quit; creation has to come first because the later
 * steps reach for the shared instances.
 */
#include "streams/capture/CaptureStartup.h"

#include "streams/capture/CaptureEngineController.h"
#include "streams/capture/RecordingManager.h"
#include "streams/capture/StreamManager.h"

#include "meeting/session/Neighbours.h"

#include "core/settings/SettingsStores.h"

namespace mivo {

void createCaptureServices()
{
    MOSCStreamManager::create();
    MOSCRecordingManager::create();
    CaptureEngineController::create();
}

void registerCaptureSettingsStores()
{
    auto& stores = SettingsStoreRegistry::shared();
    // The owner is looked up at each call, so a replaced instance is found without registering
    // again.
    stores.registerOwner(QStringLiteral("recordingStore"), [] { return &MOSCRecordingManager::shared().model(); });
    stores.registerOwner(QStringLiteral("captureEngineStore"), [] { return &CaptureEngineController::shared(); });
}

void installCaptureEngine()
{
    MeetingNeighbours hooks;
    hooks.captureOnMeetingJoin = [] { CaptureEngineController::shared().onMeetingJoin(); };
    hooks.captureAutoStartOnMeetingJoin = [] { return CaptureEngineController::shared().autoStartOnMeetingJoin.get(); };
    hooks.onRecordPrivilegeChange = [](bool canRec) { MOSCRecordingManager::shared().onRecordPrivilegeChange(canRec); };
    setMeetingNeighbours(hooks);
    CaptureEngineController::shared().followEngineState(MOSCStreamManager::shared().model());
}

void stopCaptureEngineForQuit()
{
    // Quit may come before the services were created, and then there is nothing to stop.
    if (!MOSCStreamManager::hasShared())
        return;
    // Cancelled before the stop, so that no pending retry can start the engine again.
    MOSCRecordingManager::shared().cancelTooFrequentStartRetry();
    MOSCStreamManager::shared().setState(MISOStreamManagerState::OFF);
}

} // namespace mivo
