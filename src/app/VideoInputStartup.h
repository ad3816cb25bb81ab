#pragma once
// The input bridges in the running program: made on the program's core and
// the library's simulated cards, the outputs list told which card channels
// are captured as inputs, and everything stopped at quit.

namespace mivo {

// After the output library's kinds and the stream model exist. Main thread.
void installInputBridges();
// Hands the card models' sleep and wake to the sleep observers (the video
// device or channel let go before sleep, connected again after the wake).
void connectCardInputSleepWake();
// Quit: every receiver and capture stops.
void teardownInputBridges();

} // namespace mivo
