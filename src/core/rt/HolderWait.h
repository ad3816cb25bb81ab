#pragma once
// Waiting out a lock holder that needs only a few instructions more, from any
// thread, real-time ones included.
//
// Yielding alone is not enough on a real-time thread: a holder at normal
// priority that it preempted on the same core gets the core back only when
// the real-time thread blocks (a yield makes room for real-time threads of
// the same priority alone), so the wait could last until the kernel's
// real-time budget runs out, most of a second. After a short spin and a few
// yields the waiter sleeps for a moment instead.

#include <chrono>
#include <thread>

namespace mivo::rt {

inline constexpr int kHolderSpins = 64;
inline constexpr int kHolderYields = 16;
inline constexpr std::chrono::microseconds kHolderNap{50};

// Call with 0, 1, 2, ... for as long as the holder is still there.
inline void waitForHolder(int attempt)
{
    if (attempt < kHolderSpins)
        return;
    if (attempt < kHolderSpins + kHolderYields)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(kHolderNap);
}

} // namespace mivo::rt
