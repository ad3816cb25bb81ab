#pragma once
// Places the recording views in the shell: the toolbar button and the
// settings window's "Recording" page, both on the shared settings and manager.

namespace mivo::ui {

void installRecordingViews();

} // namespace mivo::ui
