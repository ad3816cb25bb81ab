#pragma once
// The audio inputs in the running program: the capture manager made on the
// audio manager's backend and core, following system sleep and wake, and
// stopped before the output library goes down.

namespace mivo {

// After the audio manager exists. Main thread.
void installAudioInputCapture();
// Hands the capture manager's part of sleep and wake to the sleep observers
// (before sleep every input lets go; after the wake's settle delay the
// wanted ones are opened again).
void connectAudioInputSleepWake();
// Quit: every capture ends; the inputs stay chosen.
void stopAudioInputsForQuit();

} // namespace mivo
