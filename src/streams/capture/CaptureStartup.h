#pragma once
// Start-up wiring of the capture engine, its rights and its controller.

namespace mivo {

// Makes the stream manager, the capture rights and the controller (in that order).
void createCaptureServices();
// "recordingStore" and "captureEngineStore" of the settings document.
void registerCaptureSettingsStores();
// The meeting session's hooks (meeting join, auto-start, record privilege)
// and the controller's view of the engine state.
void installCaptureEngine();
// Quit: stops the engine (renderers, raw audio, raw capture); no stored setting changes.
void stopCaptureEngineForQuit();

} // namespace mivo
