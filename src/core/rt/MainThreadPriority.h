#pragma once
// A raised priority for the main thread. OSC answers (a ping, the lists a
// controller asks for), the views and the meeting's callbacks all wait for
// this thread; on a machine busy with other work it would wait for a core
// as long as any batch job. So it asks, once at start-up, for a higher nice
// level, as sound servers raise their threads:
//   1. it keeps the raise to itself: SCHED_RESET_ON_FORK, so every thread
//      (and process) it starts from then on begins at normal priority;
//   2. directly (setpriority), after raising the soft RLIMIT_NICE as far as
//      the hard limit allows; a privileged process is not bound by it;
//   3. else through RealtimeKit's MakeThreadHighPriority (the level capped
//      by the service's MinNiceLevel);
//   4. else it stays at normal priority and writes one log line with the
//      reason.
// A program started at a lowered priority (a positive nice level) keeps it,
// with the same line: lowering it was somebody's choice.
// Never a real-time class: the main thread runs the views and may be busy
// for long stretches, and a real-time thread that is busy holds its core
// from everything else. MIVO_MAIN_PRIORITY=normal leaves it at normal
// priority (for measuring "without").

#include "core/rt/RealtimeScheduling.h"

namespace mivo::rt {

// The nice level sound servers give their threads.
inline constexpr int kMainThreadNice = -11;
inline constexpr const char* kMainPrioritySwitch = "MIVO_MAIN_PRIORITY";

// The system calls behind a request; tests script them.
class PrioritySystem {
public:
    using Limit = RealtimeSystem::Limit;
    static constexpr long kUnlimited = RealtimeSystem::kUnlimited;

    virtual ~PrioritySystem() = default;
    virtual bool switchedOff() = 0;                       // MIVO_MAIN_PRIORITY=normal
    virtual int currentNice() = 0;                        // the calling thread's
    virtual int keepFromNewThreads() = 0;                 // SCHED_OTHER | SCHED_RESET_ON_FORK: 0 or the errno
    virtual Limit niceLimit() = 0;                        // RLIMIT_NICE (20 - the lowest nice it allows)
    virtual bool raiseNiceSoftLimit(long to) = 0;         // setrlimit, soft only
    virtual int setThisThreadNice(int nice) = 0;          // 0 or the errno
    virtual RtkitAnswer askRtkitHighPriority(int nice) = 0; // granted priority: the nice level
};

// The machine's own: getenv, sched_setscheduler, getrlimit/setrlimit,
// setpriority for the calling thread and RealtimeKit over Qt's D-Bus.
PrioritySystem& systemPriority();

struct PriorityOutcome {
    enum class Via { None, AlreadyRaised, SetPriority, Rtkit };
    Via via = Via::None;
    int nice = 0; // the thread's nice level when raised
    bool niceLimitRaised = false;
    bool rtkitAsked = false;
    char reason[2 * kRealtimeTextSize] = {}; // why not, when not

    bool granted() const { return via != Via::None; }
};

// The decision: what is tried, in which order, and the reason when nothing
// is granted. Calls only `system`.
PriorityOutcome requestRaisedPriority(PrioritySystem& system);

// Asks for the calling thread (the main thread, at start-up); a refusal is
// logged once, at Info level, with this prefix and the reason.
inline constexpr const char* kMainPriorityRefusedPrefix = "Raised priority not granted; the main thread keeps the priority it started with: ";
PriorityOutcome raiseMainThreadPriority(PrioritySystem& system = systemPriority());

} // namespace mivo::rt
