#pragma once
// Leaving the meeting on the way out.

#include <chrono>

class MivoSDK;

namespace mivo {

class Clock;

// When the SDK has a meeting service whose status is not idle, sends the
// leave command (not "end for all") and serves events in 0.05 s slices until
// the status is idle or ended, for at most 2 s. Returns the slices waited.
int leaveMeetingAndWait(MivoSDK& sdk, Clock& clock);

} // namespace mivo
