#pragma once
// Encoders (network streams, recordings) are the heaviest work of a show and
// nobody waits on them: a picture they are late for is dropped from their
// queue and counted. At the main thread's priority, forty encoder threads on
// eight cores kept the main thread waiting for a core for seconds on a busy
// machine (a dialog's key acted on 5-20 s late). So they run as batch work a
// few nice levels down: the main thread and the real-time lanes get a core
// first, and on a machine with cores to spare the encoders still get all
// they need. Threads inherit their maker's priority, so an encoder's own
// worker threads follow the thread that opened it.
//
// MIVO_ENCODER_PRIORITY=normal in the environment leaves them at normal
// priority (for measuring the difference).

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace mivo::rt {

inline constexpr int kEncoderNiceSteps = 5;
inline constexpr const char* kEncoderPrioritySwitch = "MIVO_ENCODER_PRIORITY";

inline bool encoderPrioritySwitchedOff()
{
    const char* value = std::getenv(kEncoderPrioritySwitch);
    return value && std::strcmp(value, "normal") == 0;
}

inline bool thisThreadIsEncoder() { return ::sched_getscheduler(0) == SCHED_BATCH; }

// The calling thread (and the threads it makes from now on) at encoder
// priority, once. Lowering needs no privilege; it is never undone, so call
// it only on a thread that does nothing but encoding. True when the thread
// is at encoder priority.
inline bool makeThisThreadEncoder()
{
    if (encoderPrioritySwitchedOff())
        return false;
    if (thisThreadIsEncoder())
        return true;
    const pid_t self = ::gettid();
    sched_param param{};
    param.sched_priority = 0;
    const bool batch = ::sched_setscheduler(self, SCHED_BATCH, &param) == 0;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(self));
    const bool lowered = errno == 0 && ::setpriority(PRIO_PROCESS, id_t(self), std::min(19, nice + kEncoderNiceSteps)) == 0;
    return batch && lowered;
}

// Runs `work` on a short-lived thread at encoder priority and waits for it:
// for opening an encoder from a thread that must keep its own priority (the
// main thread), since the encoder's worker threads are made by that call.
template <class Work>
void runAtEncoderPriority(Work&& work)
{
    if (encoderPrioritySwitchedOff() || thisThreadIsEncoder()) {
        std::forward<Work>(work)();
        return;
    }
    std::thread opener([&work] {
        makeThisThreadEncoder();
        work();
    });
    opener.join();
}

} // namespace mivo::rt
