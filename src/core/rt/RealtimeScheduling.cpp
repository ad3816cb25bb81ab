#include "RealtimeScheduling.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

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

constexpr const char* kRtkitService = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
// A thread start must not hang on a stuck bus.
constexpr int kRtkitTimeoutMs = 250;

long limitFromRlim(rlim_t value)
{
    return value == RLIM_INFINITY ? RealtimeSystem::kUnlimited : static_cast<long>(value);
}

void copyText(char (&to)[kRealtimeTextSize], const QString& text)
{
    std::snprintf(to, sizeof to, "%s", text.toUtf8().constData());
}

class MachineRealtime final : public RealtimeSystem {
public:
    bool switchedOff() override
    {
        const char* value = std::getenv(kRealtimeSwitch);
        return value && std::strcmp(value, "0") == 0;
    }

    Limit rtprioLimit() override
    {
        rlimit rl{};
        if (::getrlimit(RLIMIT_RTPRIO, &rl) != 0)
            return {};
        return {limitFromRlim(rl.rlim_cur), limitFromRlim(rl.rlim_max)};
    }

    bool raiseRtprioSoftLimit(long to) override
    {
        rlimit rl{};
        if (::getrlimit(RLIMIT_RTPRIO, &rl) != 0)
            return false;
        rl.rlim_cur = static_cast<rlim_t>(to);
        return ::setrlimit(RLIMIT_RTPRIO, &rl) == 0;
    }

    int setThisThreadFifo(int priority) override
    {
        sched_param sp{};
        sp.sched_priority = priority;
        return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
    }

    RtkitAnswer askRtkit(int priority) override
    {
        RtkitAnswer a;
        if (unreachable_.load(std::memory_order_relaxed)) {
            std::snprintf(a.error, sizeof a.error, "not reachable (asked before)");
            return a;
        }
        if (!QCoreApplication::instance()) {
            std::snprintf(a.error, sizeof a.error, "no application object to reach the system bus");
            return a;
        }
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            copyText(a.error, QStringLiteral("no system bus (%1)").arg(bus.lastError().message()));
            unreachable_.store(true, std::memory_order_relaxed);
            return a;
        }
        long long maxPriority = 0, rttimeMax = 0;
        if (!readProperty(bus, "MaxRealtimePriority", maxPriority, a)
            || !readProperty(bus, "RTTimeUSecMax", rttimeMax, a))
            return a;
        priority = std::min<int>(priority, static_cast<int>(maxPriority));
        if (priority < 1) {
            std::snprintf(a.error, sizeof a.error, "its highest priority is %lld", maxPriority);
            a.kind = RtkitAnswer::Kind::Refused;
            return a;
        }
        // The service grants only a process whose real-time threads cannot
        // run away: one that a thread never blocking would be stopped by.
        rlimit rt{};
        if (::getrlimit(RLIMIT_RTTIME, &rt) == 0 && rttimeMax > 0
            && (rt.rlim_max == RLIM_INFINITY || rt.rlim_max > rlim_t(rttimeMax))) {
            rt.rlim_cur = rt.rlim_max = rlim_t(rttimeMax);
            ::setrlimit(RLIMIT_RTTIME, &rt);
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kRtkitService, kRtkitPath, kRtkitService,
                                                           QStringLiteral("MakeThreadRealtime"));
        call << quint64(::gettid()) << quint32(priority);
        const QDBusMessage reply = bus.call(call, QDBus::Block, kRtkitTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            a.kind = RtkitAnswer::Kind::Refused;
            copyText(a.error, reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
            return a;
        }
        a.kind = RtkitAnswer::Kind::Granted;
        a.priority = priority;
        return a;
    }

private:
    bool readProperty(QDBusConnection& bus, const char* name, long long& value, RtkitAnswer& a)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kRtkitService, kRtkitPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QString::fromLatin1(kRtkitService) << QString::fromLatin1(name);
        const QDBusMessage reply = bus.call(get, QDBus::Block, kRtkitTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            const QString error = reply.errorName();
            if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
                || error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
                unreachable_.store(true, std::memory_order_relaxed);
                std::snprintf(a.error, sizeof a.error, "the service is not running");
            } else {
                a.kind = RtkitAnswer::Kind::Refused;
                copyText(a.error, error + QStringLiteral(": ") + reply.errorMessage());
            }
            return false;
        }
        value = reply.arguments().first().value<QDBusVariant>().variant().toLongLong();
        return true;
    }

    // Once the bus or the service is missing, later threads do not ask again.
    std::atomic<bool> unreachable_{false};
};

void describeLimit(char (&to)[24], long soft)
{
    if (soft == RealtimeSystem::kUnlimited)
        std::snprintf(to, sizeof to, "unlimited");
    else
        std::snprintf(to, sizeof to, "%ld", soft);
}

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
    const RtkitAnswer answer = system.askRtkit(wanted);
    if (answer.kind == RtkitAnswer::Kind::Granted) {
        out.via = RealtimeOutcome::Via::Rtkit;
        out.policy = SCHED_RR;
        out.priority = answer.priority;
        return out;
    }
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
    if (written_.exchange(true, std::memory_order_acq_rel))
        return false;
    QString line = QString::fromUtf8(kLinePrefix) + QString::fromUtf8(outcome.reason);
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
