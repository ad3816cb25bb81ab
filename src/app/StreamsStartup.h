#pragma once
// Start-up of the stream list with its OSC commands, the meeting recording
// commands and the capture engine's views. Until the capture engine's own
// manager takes them over, the commands act on the list through the default
// engine seam and the views through the stand-in capture controls.

namespace mivo {

// Makes the stream list (one default output) and registers the stream commands and "engineState".
void registerStreamCommands();
// Registers the meeting recording commands.
void registerRecordingCommands();
// Registers the toolbar pill and the General page's capture rows (with windows only).
void installCaptureViews();

} // namespace mivo
