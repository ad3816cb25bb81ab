#pragma once
// Noise suppression and echo cancellation of the inputs' capture in the
// running program: the talkback settings drive the capture manager's
// clean-up, whose echo canceller takes the meeting's mix as its far end.

namespace mivo {

// After the capture manager, the audio manager and the talkback model exist
// (before the settings document loads, so that its values reach the capture).
void installCaptureCleaning();

} // namespace mivo
