#pragma once
// The bounded waits of the quit sequence.

#include "core/Clock.h"

#include <chrono>
#include <cstddef>

class MivoSDK;

namespace mivo {

// When the SDK has a meeting service whose status is not idle, sends the
// leave command (not "end for all") and serves events in 0.05 s slices until
// the status is idle or ended, for at most 2 s. Returns the slices waited.
int leaveMeetingAndWait(MivoSDK& sdk, Clock& clock);

// What was still running when the background drain gave up.
struct BackgroundLeft {
    int meetingRequests = 0;
    int httpRequests = 0; // aborted
    std::size_t keychainOperations = 0;
    bool any() const { return meetingRequests > 0 || httpRequests > 0 || keychainOperations > 0; }
};

inline constexpr Duration kBackgroundDrainLimit = std::chrono::seconds(2);

// Once the SDK is uninitialised: serves events on `clock` in short slices
// until the meeting service's background requests, the HTTP client's
// requests and the queued keychain writes have all finished, for at most
// `limit`. HTTP requests still unanswered then are aborted.
BackgroundLeft drainBackgroundRequests(Clock& clock, Duration limit = kBackgroundDrainLimit);

} // namespace mivo
