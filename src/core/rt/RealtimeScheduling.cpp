/*
 * Tries to give the calling thread a real-time priority and reports how that went.
 * `requestRealtime` holds the decision and reaches the machine through a `RealtimeSystem`, first
 * for the direct call and then for RealtimeKit; `MachineRealtime` carries those calls out. The
 * result goes back as a `RealtimeOutcome`, and `makeThisThreadRealtime` hands it to the note,
 * which posts a refusal to the main thread. The limits changed on the way belong to the whole
 * process, while the priority belongs to the one thread.
 */
#include "RealtimeScheduling.h"

#include "RealtimeKit.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QCoreApplication>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mivo::rt {

namespace {

// kUnlimited is -1, below every real limit, so callers must test for it before comparing sizes.
long limitFromRlim(rlim_t value)
{
    return value == RLIM_INFINITY ? RealtimeSystem::kUnlimited : static_cast<long>(value);
}

} // namespace

// A failed read gives 0 for both values, which `requestRealtime` treats like a zero limit: it
// still tries the direct call.
RealtimeSystem::Limit readLimit(int resource)
{
    rlimit rl{};
    if (::getrlimit(static_cast<__rlimit_resource_t>(resource), &rl) != 0)
        return {};
    return {limitFromRlim(rl.rlim_cur), limitFromRlim(rl.rlim_max)};
}

bool raiseSoftLimit(int resource, long to)
{
    // setrlimit writes both values, so the hard one is read first and handed back unchanged.
    rlimit rl{};
    if (::getrlimit(static_cast<__rlimit_resource_t>(resource), &rl) != 0)
        return false;
    rl.rlim_cur = static_cast<rlim_t>(to);
    return ::setrlimit(static_cast<__rlimit_resource_t>(resource), &rl) == 0;
}

void describeLimit(char (&to)[24], long soft)
{
    if (soft == RealtimeSystem::kUnlimited)
        std::snprintf(to, sizeof to, "unlimited");
    else
        std::snprintf(to, sizeof to, "%ld", soft);
}

namespace {

class MachineRealtime final : public RealtimeSystem {
public:
    bool switchedOff() override
    {
        const char* value = std::getenv(kRealtimeSwitch);
        return value && std::strcmp(value, "0") == 0;
    }

    Limit rtprioLimit() override { return readLimit(RLIMIT_RTPRIO); }
    bool raiseRtprioSoftLimit(long to) override { return raiseSoftLimit(RLIMIT_RTPRIO, to); }

    int setThisThreadFifo(int priority) override
    {
        sched_param sp{};
        sp.sched_priority = priority;
        // Returns the error number itself and does not report through errno, which is why the
        // result can be passed on as it is.
        return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
    }

    RtkitAnswer askRtkit(int priority) override
    {
        RtkitAnswer a;
        long long maxPriority = 0, rttimeMax = 0;
        // On failure `a` already holds the kind and the text from `readProperty`.
        if (!realtimeKit().readProperty("MaxRealtimePriority", maxPriority, a)
            || !realtimeKit().readProperty("RTTimeUSecMax", rttimeMax, a))
            return a;
        // With 12 wanted, a maximum of 20 leaves 12 and a maximum of 10 gives 10; a maximum of 0
        // ends in the refusal below.
        priority = std::min<int>(priority, static_cast<int>(maxPriority));
        if (priority < 1) {
            std::snprintf(a.error, sizeof a.error, "its highest priority is %lld", maxPriority);
            a.kind = RtkitAnswer::Kind::Refused;
            return a;
        }
        // The service grants only a process whose real-time threads cannot
        // run away: one that a thread never blocking would be stopped by.
        rlimit rt{};
        // A finite hard limit already within the service's maximum stays as it is. Lowering the
        // hard limit lasts: an unprivileged process cannot raise it again. It has to come before
        // the request, since the service checks it then.
        if (::getrlimit(RLIMIT_RTTIME, &rt) == 0 && rttimeMax > 0
            && (rt.rlim_max == RLIM_INFINITY || rt.rlim_max > rlim_t(rttimeMax))) {
            rt.rlim_cur = rt.rlim_max = rlim_t(rttimeMax);
            ::setrlimit(RLIMIT_RTTIME, &rt);
        }
        realtimeKit().callForThisThread("MakeThreadRealtime", priority, false, a);
        return a;
    }
};

} // namespace

RealtimeSystem& systemRealtime()
{
    static MachineRealtime machine;
    return machine;
}

RealtimeOutcome requestRealtime(RealtimeRole role, RealtimeSystem& system)
{
    RealtimeOutcome out;
    const int wanted = realtimePriority(role);
    if (system.switchedOff()) {
        std::snprintf(out.reason, sizeof out.reason, "switched off by %s=0", kRealtimeSwitch);
        return out;
    }

    RealtimeSystem::Limit limit = system.rtprioLimit();
    const auto allows = [wanted](long l) { return l == RealtimeSystem::kUnlimited || l >= wanted; };
    // For 12 wanted with soft 0 and hard 5, `to` is 5, the soft limit becomes 5 and the direct
    // call asks for 5. With an unlimited hard limit `to` is 12, no more than needed. If raising
    // fails, `limit.soft` keeps its old value and the direct call goes by that.
    if (!allows(limit.soft) && limit.hard != limit.soft) {
        const long to = allows(limit.hard) ? wanted : limit.hard;
        if (to > limit.soft && system.raiseRtprioSoftLimit(to)) {
            limit.soft = to;
            out.rtprioRaised = true;
        }
    }
    // A privileged process is not bound by the limit, so a zero limit still
    // tries; a smaller one lowers the priority rather than giving up.
    const int direct = (allows(limit.soft) || limit.soft < 1) ? wanted : static_cast<int>(limit.soft);
    const int error = system.setThisThreadFifo(direct);
    if (error == 0) {
        out.via = RealtimeOutcome::Via::SchedParam;
        out.policy = SCHED_FIFO;
        out.priority = direct;
        return out;
    }

    out.rtkitAsked = true;
    // Asks for the full role priority again, even where a small limit lowered the direct attempt.
    const RtkitAnswer answer = system.askRtkit(wanted);
    if (answer.kind == RtkitAnswer::Kind::Granted) {
        out.via = RealtimeOutcome::Via::Rtkit;
        out.policy = SCHED_RR;
        out.priority = answer.priority;
        return out;
    }
    // Shows the limit after any raise, the one the direct call was made under.
    char soft[24];
    describeLimit(soft, limit.soft);
    // A cut reason is still a reason.
    [[maybe_unused]] const int full = std::snprintf(out.reason, sizeof out.reason, "RLIMIT_RTPRIO is %s (pthread_setschedparam: %s); RealtimeKit: %s",
                  soft, ::strerrordesc_np(error), answer.error);
    return out;
}

bool RealtimeFallbackNote::note(const RealtimeOutcome& outcome)
{
    if (outcome.granted() || !QCoreApplication::instance())
        return false;
    // The exchange lets one of several refused threads through. It comes after the checks above,
    // so a granted outcome does not use up the line.
    if (written_.exchange(true, std::memory_order_acq_rel))
        return false;
    QString line = QString::fromUtf8(kLinePrefix) + QString::fromUtf8(outcome.reason);
    // The lambda owns its copy of the text, because `outcome` may be gone with its thread by the
    // time the main thread runs it.
    runOnMainThread([line = std::move(line)] { logMessage(MISOLibLogLevelInfo, line); });
    return true;
}

RealtimeFallbackNote& realtimeFallbackNote()
{
    static RealtimeFallbackNote note;
    return note;
}

RealtimeOutcome makeThisThreadRealtime(RealtimeRole role, RealtimeSystem& system, RealtimeFallbackNote& note)
{
    const RealtimeOutcome outcome = requestRealtime(role, system);
    note.note(outcome);
    return outcome;
}

} // namespace mivo::rt
