#pragma once
// The Audio tab's inputs side in the running program: the pane's model made
// from the talkback model and the input captures, the sheet's inputs side
// from the inputs model and the video-input side's source lists, and the
// records' view of those lists (whether an NDI, Blackmagic or AJA input is
// present and available).

namespace mivo {

// After the talkback model exists and before the Audio tab is built. Main thread.
void installAudioInputsTab();

} // namespace mivo
