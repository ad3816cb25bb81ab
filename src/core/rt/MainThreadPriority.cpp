#include "MainThreadPriority.h"

#include "RealtimeKit.h"

#include "core/Logging.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mivo::rt {

namespace {

// RLIMIT_NICE allows nice levels down to 20 minus its value.
constexpr long kNiceLimitBase = 20;
constexpr long kNiceLimitNeeded = kNiceLimitBase - kMainThreadNice;

class MachinePriority final : public PrioritySystem {
public:
    bool switchedOff() override
    {
        const char* value = std::getenv(kMainPrioritySwitch);
        return value && std::strcmp(value, "normal") == 0;
    }

    int currentNice() override
    {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
        return errno == 0 ? nice : 0;
    }

    int keepFromNewThreads() override
    {
        sched_param param{};
        return ::sched_setscheduler(::gettid(), SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
    }

    Limit niceLimit() override { return readLimit(RLIMIT_NICE); }
    bool raiseNiceSoftLimit(long to) override { return raiseSoftLimit(RLIMIT_NICE, to); }

    int setThisThreadNice(int nice) override
    {
        return ::setpriority(PRIO_PROCESS, id_t(::gettid()), nice) == 0 ? 0 : errno;
    }

    RtkitAnswer askRtkitHighPriority(int nice) override
    {
        RtkitAnswer a;
        long long minNice = 0;
        if (!realtimeKit().readProperty("MinNiceLevel", minNice, a))
            return a;
        nice = std::max(nice, static_cast<int>(minNice));
        if (nice >= 0) {
            std::snprintf(a.error, sizeof a.error, "its lowest nice level is %lld", minNice);
            a.kind = RtkitAnswer::Kind::Refused;
            return a;
        }
        realtimeKit().callForThisThread("MakeThreadHighPriority", nice, true, a);
        return a;
    }
};

} // namespace

PrioritySystem& systemPriority()
{
    static MachinePriority machine;
    return machine;
}

PriorityOutcome requestRaisedPriority(PrioritySystem& system)
{
    PriorityOutcome out;
    const int wanted = kMainThreadNice;
    if (system.switchedOff()) {
        std::snprintf(out.reason, sizeof out.reason, "switched off by %s=normal", kMainPrioritySwitch);
        return out;
    }
    const int current = system.currentNice();
    if (current > 0) {
        // Started lowered (nice -n 10 ..., a batch slot): whoever did that
        // meant the whole program, and a raise would also put every thread
        // started after it back at normal priority (SCHED_RESET_ON_FORK).
        std::snprintf(out.reason, sizeof out.reason, "started at nice %d, which it keeps", current);
        return out;
    }
    if (current <= wanted) {
        // Started raised already (nice -n ...): every thread has it, nothing to ask.
        out.via = PriorityOutcome::Via::AlreadyRaised;
        out.nice = current;
        return out;
    }
    // Threads inherit their maker's nice level: without this, every thread
    // the main thread starts later (workers, encoders' openers) would be
    // raised too, and the encoders' lowered level would start from it.
    if (const int error = system.keepFromNewThreads(); error != 0) {
        std::snprintf(out.reason, sizeof out.reason, "the threads it starts would share it (SCHED_RESET_ON_FORK: %s)",
                      ::strerrordesc_np(error));
        return out;
    }

    PrioritySystem::Limit limit = system.niceLimit();
    const auto allows = [](long l) { return l == PrioritySystem::kUnlimited || l >= kNiceLimitNeeded; };
    if (!allows(limit.soft) && limit.hard != limit.soft) {
        const long to = allows(limit.hard) ? kNiceLimitNeeded : limit.hard;
        if (to > limit.soft && system.raiseNiceSoftLimit(to)) {
            limit.soft = to;
            out.niceLimitRaised = true;
        }
    }
    // A privileged process is not bound by the limit, so a limit that allows
    // nothing below normal still tries; one that allows part of the way
    // takes that part rather than giving up.
    const bool partial = !allows(limit.soft) && kNiceLimitBase - limit.soft < current;
    const int direct = partial ? static_cast<int>(kNiceLimitBase - limit.soft) : wanted;
    const int error = system.setThisThreadNice(direct);
    if (error == 0) {
        out.via = PriorityOutcome::Via::SetPriority;
        out.nice = direct;
        return out;
    }

    out.rtkitAsked = true;
    const RtkitAnswer answer = system.askRtkitHighPriority(wanted);
    if (answer.kind == RtkitAnswer::Kind::Granted) {
        out.via = PriorityOutcome::Via::Rtkit;
        out.nice = answer.priority;
        return out;
    }
    char soft[24];
    describeLimit(soft, limit.soft);
    // A cut reason is still a reason.
    [[maybe_unused]] const int full = std::snprintf(out.reason, sizeof out.reason,
                                                    "RLIMIT_NICE is %s (setpriority: %s); RealtimeKit: %s", soft,
                                                    ::strerrordesc_np(error), answer.error);
    return out;
}

PriorityOutcome raiseMainThreadPriority(PrioritySystem& system)
{
    const PriorityOutcome outcome = requestRaisedPriority(system);
    if (!outcome.granted())
        logMessage(MISOLibLogLevelInfo,
                   QString::fromUtf8(kMainPriorityRefusedPrefix) + QString::fromUtf8(outcome.reason));
    return outcome;
}

} // namespace mivo::rt
