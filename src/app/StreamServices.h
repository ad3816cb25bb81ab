#pragma once
// The ISO video streams among their neighbours: the one stream list, the
// capture engine that owns it, and what the other subsystems (renderers,
// video loss and following, disk recording, ISO audio, the stream and
// recording commands, the capture views) are told of each other.

namespace mivo {

// Connects the stream list, the capture engine and their neighbours. After
// every manager exists and before the settings document is loaded.
void connectStreamServices();
// Registers the stream commands and "engineState" on the program's list.
void registerStreamCommands();
// Registers the meeting recording commands.
void registerRecordingCommands();
// Registers the toolbar pill and the General page's capture rows (with windows only).
void installCaptureViews();

} // namespace mivo
