// How the main thread asks for its raised priority, that the raise stays
// with the asking thread, never a real-time class, and the one line written
// when nothing is granted.

#include "ScriptedScheduling.h"

#include "core/Logging.h"
#include "core/rt/MainThreadPriority.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

using namespace mivo;
using namespace mivo::rt;

namespace {

// Limits in this file are on the RLIMIT_NICE scale, where a limit allows a nice value down to 20
// minus the limit: 31 reaches nice -11, 25 reaches -5 and 40 reaches -20.
constexpr long kNoLimit = PrioritySystem::kUnlimited;

// Answers as scripted and writes down what was tried.
class ScriptedPriority final : public PrioritySystem {
public:
    bool off = false;
    int nice = 0;
    int resetOnForkError = 0;
    Limit limit;
    bool raiseWorks = true;
    int niceError = 0;
    RtkitAnswer rtkit;

    // Holds only the steps that try to change something. The plain queries (switchedOff,
    // currentNice, niceLimit) leave no mark, so an empty trace means that nothing was attempted.
    test::StepTrace trace;

    bool switchedOff() override { return off; }
    int currentNice() override { return nice; }
    // Returns an errno value, 0 for success, as setThisThreadNice does. The scripted number ends
    // up as the error text in the expected reason.
    int keepFromNewThreads() override
    {
        trace.add("resetOnFork");
        return resetOnForkError;
    }
    Limit niceLimit() override { return limit; }
    // Leaves `limit` as it was scripted, so the returned flag is the only sign here that the soft
    // limit moved.
    bool raiseNiceSoftLimit(long to) override
    {
        trace.add("raise(" + std::to_string(to) + ")");
        return raiseWorks;
    }
    // Does not touch `nice`: currentNice() goes on answering with the starting level even after a
    // scripted success.
    int setThisThreadNice(int value) override
    {
        trace.add("nice(" + std::to_string(value) + ")");
        return niceError;
    }
    RtkitAnswer askRtkitHighPriority(int value) override
    {
        trace.add("rtkit(" + std::to_string(value) + ")");
        return rtkit;
    }
};

using test::rtkitAnswer;

int refusalLines() { return test::logLinesStartingWith(kMainPriorityRefusedPrefix); }

// On Linux a nice value belongs to a single thread, and PRIO_PROCESS accepts a thread id, so this
// reads the calling thread's level and not that of the whole program.
int threadNice()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

} // namespace

TEST(MainThreadPriority, TriesTheLimitThenRealtimeKitAndNamesWhyNot)
{
    const RtkitAnswer granted = rtkitAnswer(RtkitAnswer::Kind::Granted, -11, "");
    const RtkitAnswer capped = rtkitAnswer(RtkitAnswer::Kind::Granted, -10, "");
    const RtkitAnswer gone = rtkitAnswer(RtkitAnswer::Kind::Unreachable, 0, "the service is not running");
    const RtkitAnswer denied =
        rtkitAnswer(RtkitAnswer::Kind::Refused, 0, "org.freedesktop.DBus.Error.AccessDenied: Operation not permitted");
    using Via = PriorityOutcome::Via;
    // One row scripts the system's answers (the fields up to `rtkit`) and states what must come
    // out: the exact steps in order, the way that worked, the nice value in force and the reason
    // for a refusal.
    struct Case {
        const char* name;
        bool off;
        int nice;
        int resetOnForkError;
        PrioritySystem::Limit limit;
        bool raiseWorks;
        int niceError;
        RtkitAnswer rtkit;
        std::string trace;
        Via via;
        int granted;
        const char* reason;
    };
    // Limits are written {soft, hard}. With {0, 25} the hard limit reaches only 20 - 25 = -5, so
    // the soft limit is raised to 25 and -5 is asked for. From nice -8 that same -5 would be a
    // step down, so the full -11 is tried instead. A zero limit does not end the attempt either,
    // since a privileged thread may pass it; only when setpriority fails is RealtimeKit asked. If
    // the reset-on-fork flag cannot be set, nothing further is tried, even with no limit in the
    // way.
    const Case cases[] = {
        {"switched off", true, 0, 0, {kNoLimit, kNoLimit}, true, 0, granted, "", Via::None, 0,
         "switched off by MIVO_MAIN_PRIORITY=normal"},
        {"started lowered keeps it", false, 10, 0, {kNoLimit, kNoLimit}, true, 0, granted, "", Via::None, 0,
         "started at nice 10, which it keeps"},
        {"started raised already", false, -15, 0, {0, 0}, true, 0, granted, "", Via::AlreadyRaised, -15, ""},
        {"limit allows", false, 0, 0, {31, 31}, true, 0, granted, "resetOnFork nice(-11)", Via::SetPriority, -11, ""},
        {"unlimited", false, 0, 0, {kNoLimit, kNoLimit}, true, 0, granted, "resetOnFork nice(-11)", Via::SetPriority, -11, ""},
        {"soft raised to the level", false, 0, 0, {0, 40}, true, 0, granted, "resetOnFork raise(31) nice(-11)",
         Via::SetPriority, -11, ""},
        {"soft raised to an unlimited hard", false, 0, 0, {0, kNoLimit}, true, 0, granted,
         "resetOnFork raise(31) nice(-11)", Via::SetPriority, -11, ""},
        {"hard allows part of the way", false, 0, 0, {0, 25}, true, 0, granted, "resetOnFork raise(25) nice(-5)",
         Via::SetPriority, -5, ""},
        {"a part above where it stands asks for all", false, -8, 0, {25, 25}, true, 0, granted,
         "resetOnFork nice(-11)", Via::SetPriority, -11, ""},
        {"privileged despite a zero limit", false, 0, 0, {0, 0}, true, 0, granted, "resetOnFork nice(-11)",
         Via::SetPriority, -11, ""},
        {"no limit: RealtimeKit grants", false, 0, 0, {0, 0}, true, EACCES, granted,
         "resetOnFork nice(-11) rtkit(-11)", Via::Rtkit, -11, ""},
        {"RealtimeKit caps the level", false, 0, 0, {0, 0}, true, EACCES, capped, "resetOnFork nice(-11) rtkit(-11)",
         Via::Rtkit, -10, ""},
        {"raise refused, service missing", false, 0, 0, {0, 40}, false, EACCES, gone,
         "resetOnFork raise(31) nice(-11) rtkit(-11)", Via::None, 0,
         "RLIMIT_NICE is 0 (setpriority: Permission denied); RealtimeKit: the service is not running"},
        {"kernel and service refuse", false, 0, 0, {0, 0}, true, EPERM, denied, "resetOnFork nice(-11) rtkit(-11)",
         Via::None, 0,
         "RLIMIT_NICE is 0 (setpriority: Operation not permitted); RealtimeKit: "
         "org.freedesktop.DBus.Error.AccessDenied: Operation not permitted"},
        {"the raise cannot be kept from new threads", false, 0, EINVAL, {kNoLimit, kNoLimit}, true, 0, granted, "resetOnFork",
         Via::None, 0, "the threads it starts would share it (SCHED_RESET_ON_FORK: Invalid argument)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so the trace holds that row's steps alone.
        ScriptedPriority system;
        system.off = c.off;
        system.nice = c.nice;
        system.resetOnForkError = c.resetOnForkError;
        system.limit = c.limit;
        system.raiseWorks = c.raiseWorks;
        system.niceError = c.niceError;
        system.rtkit = c.rtkit;
        const PriorityOutcome out = requestRaisedPriority(system);
        // Compares the whole text, so an extra step, a missing one or a changed order fails the
        // row.
        EXPECT_EQ(system.trace.text(), c.trace);
        EXPECT_EQ(out.via, c.via);
        // The level reported is the one given, not the one asked for: the capped row asks
        // RealtimeKit for -11 and must report -10.
        EXPECT_EQ(out.nice, c.granted);
        EXPECT_STREQ(out.reason, c.reason);
    }
}

class MainThreadPriorityTest : public test::CoreFixture {};

TEST_F(MainThreadPriorityTest, ARefusalIsLoggedOnceWithItsReasonAndAGrantNotAtAll)
{
    ScriptedPriority refusing;
    // Closes both ways at once: setpriority fails under a zero limit, and RealtimeKit cannot be
    // reached. Opening either one would turn this into a grant.
    refusing.limit = {0, 0};
    refusing.niceError = EACCES;
    refusing.rtkit = rtkitAnswer(RtkitAnswer::Kind::Unreachable, 0, "no system bus");
    EXPECT_FALSE(raiseMainThreadPriority(refusing).granted());
    EXPECT_EQ(refusalLines(), 1);
    // Relies on the refusal being the newest message, so it has to be read before anything else
    // logs.
    const auto& last = MOSCLogging::sharedManager().model().messages().back();
    EXPECT_TRUE(last->message.endsWith(QStringLiteral("RealtimeKit: no system bus"))) << last->message.toStdString();
    EXPECT_EQ(last->level, MISOLibLogLevelInfo);

    ScriptedPriority granting;
    granting.limit = {kNoLimit, kNoLimit};
    EXPECT_TRUE(raiseMainThreadPriority(granting).granted());
    // Still the one line from the refusal above; the grant added none.
    EXPECT_EQ(refusalLines(), 1);
}

// This machine, as it is: the asking thread is raised (or the line says why
// not), stays under the normal policy, and a thread it starts afterwards
// begins at normal priority again.
TEST_F(MainThreadPriorityTest, OnThisMachineOnlyTheAskingThreadIsRaisedNeverToARealtimeClass)
{
    // Written by the two threads below and read only after the outer join, so plain fields are
    // enough.
    struct Seen {
        PriorityOutcome outcome;
        int before = 0, after = 0, policy = -1;
        int childNice = 0, childPolicy = -1;
    } seen;
    // Runs on a thread of its own so that the raise ends with it and the test runner's thread
    // keeps its level. The inner thread starts after the raise, which is what shows whether the
    // raise is inherited.
    std::thread([&seen] {
        seen.before = threadNice();
        seen.outcome = raiseMainThreadPriority(systemPriority());
        seen.after = threadNice();
        seen.policy = ::sched_getscheduler(0);
        std::thread([&seen] {
            seen.childNice = threadNice();
            seen.childPolicy = ::sched_getscheduler(0);
        }).join();
    }).join();

    // sched_getscheduler returns the reset-on-fork flag mixed into the policy, so the flag is
    // masked off before comparing.
    EXPECT_EQ(seen.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    EXPECT_EQ(seen.childPolicy, SCHED_OTHER) << "the raise and its flag stay with the asking thread";
    if (seen.before > 0) {
        EXPECT_FALSE(seen.outcome.granted()) << "a program started lowered keeps its level";
    }
    // AlreadyRaised counts as granted although nothing was changed, so it belongs in the other
    // branch: same level before and after, and no refusal line.
    if (seen.outcome.granted() && seen.outcome.via != PriorityOutcome::Via::AlreadyRaised) {
        EXPECT_EQ(seen.after, seen.outcome.nice);
        EXPECT_LT(seen.after, seen.before);
        // A partial grant is allowed, and a smaller raise is a higher number: -5 or -10 passes
        // where -11 was asked for.
        EXPECT_GE(seen.after, kMainThreadNice);
        EXPECT_NE(seen.policy & SCHED_RESET_ON_FORK, 0);
        EXPECT_EQ(seen.childNice, 0) << "a thread it starts begins at normal priority";
        EXPECT_EQ(refusalLines(), 0);
    } else {
        EXPECT_EQ(seen.after, seen.before);
        EXPECT_EQ(refusalLines(), seen.outcome.granted() ? 0 : 1);
    }
    // The outcome depends on the machine and the test passes either way, so the result is printed
    // to show which branch ran.
    std::printf("main-thread priority here: %s, nice %d -> %d%s%s\n", seen.outcome.granted() ? "raised" : "not raised",
                seen.before, seen.after, seen.outcome.granted() ? "" : "; ", seen.outcome.reason);
}
