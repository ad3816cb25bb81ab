#pragma once
// Real-time scheduling for the threads whose delays the operator sees: the
// audio device threads, the OSC intake and the frame lanes. On a machine busy
// with other work (a build, a second program) normal scheduling lets them wait
// tens of milliseconds for a core; at a modest real-time priority they run
// as soon as they wake, and the kernel's real-time budget still keeps some
// time for everyone else.
//
// A thread asks once, at its start, with `makeThisThreadRealtime(role)`:
//   1. directly (pthread_setschedparam, SCHED_FIFO), after raising the soft
//      RLIMIT_RTPRIO as far as the hard limit allows;
//   2. else through RealtimeKit on the system bus (SCHED_RR, the priority
//      capped by the service's maximum; it requires a finite RLIMIT_RTTIME,
//      which also stops a thread that never blocks);
//   3. else it stays at normal priority, and the process writes one log line
//      with the reason, however many threads were refused.
// MIVO_REALTIME=0 in the environment switches all of it off (for measuring
// "without"). Nothing here loops or waits, apart from the bounded bus call.
//
// The request allocates (the bus call, the one log line): it belongs at the
// top of a thread, before its real-time loop.

#include <atomic>
#include <cstddef>

namespace mivo::rt {

enum class RealtimeRole { Audio, OscIntake, FrameLane };

// Audio misses are heard, so audio goes first; then control, then pictures.
// All stay well under RealtimeKit's usual cap of 20 and far from the
// kernel's own threads.
constexpr int realtimePriority(RealtimeRole role)
{
    switch (role) {
    case RealtimeRole::Audio: return 12;
    case RealtimeRole::OscIntake: return 10;
    case RealtimeRole::FrameLane: return 8;
    }
    return 1;
}

inline constexpr const char* kRealtimeSwitch = "MIVO_REALTIME";
inline constexpr std::size_t kRealtimeTextSize = 160;

struct RtkitAnswer {
    enum class Kind { Granted, Refused, Unreachable };
    Kind kind = Kind::Unreachable;
    int priority = 0;                   // granted priority
    char error[kRealtimeTextSize] = {}; // why not, when not
};

// The system calls behind a request; tests script them.
class RealtimeSystem {
public:
    static constexpr long kUnlimited = -1;
    struct Limit {
        long soft = 0;
        long hard = 0;
    };

    virtual ~RealtimeSystem() = default;
    virtual bool switchedOff() = 0;                          // MIVO_REALTIME=0
    virtual Limit rtprioLimit() = 0;                         // RLIMIT_RTPRIO
    virtual bool raiseRtprioSoftLimit(long to) = 0;          // setrlimit, soft only
    virtual int setThisThreadFifo(int priority) = 0;         // 0 or the errno
    virtual RtkitAnswer askRtkit(int priority) = 0;          // for this thread's tid
};

// The machine's own: getenv, getrlimit/setrlimit, pthread_setschedparam and
// RealtimeKit over Qt's D-Bus.
RealtimeSystem& systemRealtime();

// A resource limit (RLIMIT_RTPRIO, RLIMIT_NICE) of the process, kUnlimited
// for no limit; raising its soft value up to the hard one; its text for a reason.
RealtimeSystem::Limit readLimit(int resource);
bool raiseSoftLimit(int resource, long to);
void describeLimit(char (&to)[24], long soft);

struct RealtimeOutcome {
    enum class Via { None, SchedParam, Rtkit };
    Via via = Via::None;
    int policy = 0;   // SCHED_FIFO or SCHED_RR when granted
    int priority = 0; // when granted
    bool rtprioRaised = false;
    bool rtkitAsked = false;
    char reason[2 * kRealtimeTextSize] = {}; // why not, when not

    bool granted() const { return via != Via::None; }
};

// The decision: what is tried, in which order, and the reason when nothing
// is granted. Calls only `system`.
RealtimeOutcome requestRealtime(RealtimeRole role, RealtimeSystem& system);

// One log line per process for the threads left at normal priority. The
// line is written on the main thread (a media thread never calls the log);
// without an application object there is nowhere to write it, and the next
// refused thread tries again.
class RealtimeFallbackNote {
public:
    static constexpr const char* kLinePrefix = "Real-time scheduling not granted; media and OSC threads run at normal priority: ";

    // Any thread. True when this call posted the line.
    bool note(const RealtimeOutcome& outcome);
    bool written() const { return written_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> written_{false};
};

RealtimeFallbackNote& realtimeFallbackNote();

// Asks for `role`'s priority for the calling thread; a refusal is noted.
RealtimeOutcome makeThisThreadRealtime(RealtimeRole role, RealtimeSystem& system = systemRealtime(),
                                       RealtimeFallbackNote& note = realtimeFallbackNote());

} // namespace mivo::rt
