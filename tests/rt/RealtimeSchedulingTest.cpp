// Which way a thread asks for real-time scheduling, and the one line a
// process writes when nothing is granted.

#include "ScriptedScheduling.h"

#include "core/Logging.h"
#include "core/rt/RealtimeScheduling.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::rt;

namespace {

constexpr long kInf = RealtimeSystem::kUnlimited;

// Answers as scripted and writes down what was tried.
class ScriptedRealtime final : public RealtimeSystem {
public:
    bool off = false;
    // The soft limit comes first and the hard limit second, so {0, 20} in the table means soft 0
    // and hard 20.
    Limit limit;
    // Only the return value is scripted: a raise that works leaves `limit` as it was, so code that
    // read the limit again afterwards would still see the old soft value.
    bool raiseWorks = true;
    // An errno code, with 0 for success, handed back in the manner of pthread_setschedparam. EPERM
    // plays a kernel that refuses.
    int fifoError = 0;
    RtkitAnswer rtkit;

    // Several threads share one scripted system in the fallback test. The trace locks itself,
    // while the other fields are set before the threads start and only read from then on.
    test::StepTrace trace;

    bool switchedOff() override { return off; }
    Limit rtprioLimit() override { return limit; }
    bool raiseRtprioSoftLimit(long to) override
    {
        trace.add("raise(" + std::to_string(to) + ")");
        return raiseWorks;
    }
    int setThisThreadFifo(int priority) override
    {
        trace.add("fifo(" + std::to_string(priority) + ")");
        return fifoError;
    }
    // The scripted answer comes back whole, whatever priority was asked for. The one row that ends
    // in a grant from here is an Audio row, whose 12 matches the 12 in the answer.
    RtkitAnswer askRtkit(int priority) override
    {
        trace.add("rtkit(" + std::to_string(priority) + ")");
        return rtkit;
    }
};

using test::rtkitAnswer;

// Counting first moves pending lines into the model, so a result of 0 means that no such line has
// been handed to the log yet, not that one is still waiting there.
int fallbackLines() { return test::logLinesStartingWith(RealtimeFallbackNote::kLinePrefix); }

} // namespace

TEST(RealtimeScheduling, TriesTheLimitThenRealtimeKitAndNamesWhyNot)
{
    // This grant is also scripted in rows that must not reach RealtimeKit. An unwanted request
    // there would show up as an extra rtkit step in the trace.
    const RtkitAnswer granted = rtkitAnswer(RtkitAnswer::Kind::Granted, 12, "");
    const RtkitAnswer gone = rtkitAnswer(RtkitAnswer::Kind::Unreachable, 0, "the service is not running");
    const RtkitAnswer denied =
        rtkitAnswer(RtkitAnswer::Kind::Refused, 0, "org.freedesktop.DBus.Error.AccessDenied: Operation not permitted");
    struct Case {
        const char* name;
        RealtimeRole role;
        bool off;
        RealtimeSystem::Limit limit;
        bool raiseWorks;
        int fifoError;
        RtkitAnswer rtkit;
        std::string trace;
        RealtimeOutcome::Via via;
        int priority;
        const char* reason;
    };
    using Via = RealtimeOutcome::Via;
    // With limits {0, 5} Audio wants 12 but the hard limit allows 5, so both the raise and the
    // request use 5. With {0, 0} there is nothing to raise to, yet the request still goes out at
    // the full 12, because a privileged process may succeed whatever the limit says.
    const Case cases[] = {
        {"switched off", RealtimeRole::Audio, true, {95, 95}, true, 0, granted, "", Via::None, 0,
         "switched off by MIVO_REALTIME=0"},
        {"limit allows", RealtimeRole::Audio, false, {95, 95}, true, 0, granted, "fifo(12)", Via::SchedParam, 12, ""},
        {"unlimited", RealtimeRole::OscIntake, false, {kInf, kInf}, true, 0, granted, "fifo(10)", Via::SchedParam, 10,
         ""},
        {"soft raised to the role", RealtimeRole::Audio, false, {0, 20}, true, 0, granted, "raise(12) fifo(12)",
         Via::SchedParam, 12, ""},
        {"soft raised to an unlimited hard", RealtimeRole::FrameLane, false, {0, kInf}, true, 0, granted,
         "raise(8) fifo(8)", Via::SchedParam, 8, ""},
        {"hard below the role lowers it", RealtimeRole::Audio, false, {0, 5}, true, 0, granted, "raise(5) fifo(5)",
         Via::SchedParam, 5, ""},
        {"privileged despite a zero limit", RealtimeRole::Audio, false, {0, 0}, true, 0, granted, "fifo(12)",
         Via::SchedParam, 12, ""},
        {"no limit: RealtimeKit grants", RealtimeRole::Audio, false, {0, 0}, true, EPERM, granted,
         "fifo(12) rtkit(12)", Via::Rtkit, 12, ""},
        {"raise refused, service missing", RealtimeRole::Audio, false, {0, 20}, false, EPERM, gone,
         "raise(12) fifo(12) rtkit(12)", Via::None, 0,
         "RLIMIT_RTPRIO is 0 (pthread_setschedparam: Operation not permitted); RealtimeKit: the service is not "
         "running"},
        {"limit allows, kernel refuses, service refuses", RealtimeRole::FrameLane, false, {20, 20}, true, EPERM,
         denied, "fifo(8) rtkit(8)", Via::None, 0,
         "RLIMIT_RTPRIO is 20 (pthread_setschedparam: Operation not permitted); RealtimeKit: "
         "org.freedesktop.DBus.Error.AccessDenied: Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRealtime system;
        system.off = c.off;
        system.limit = c.limit;
        system.raiseWorks = c.raiseWorks;
        system.fifoError = c.fifoError;
        system.rtkit = c.rtkit;
        const RealtimeOutcome out = requestRealtime(c.role, system);
        EXPECT_EQ(system.trace.text(), c.trace);
        EXPECT_EQ(out.via, c.via);
        EXPECT_EQ(out.priority, c.priority);
        EXPECT_STREQ(out.reason, c.reason);
        // A direct grant runs as SCHED_FIFO and one through RealtimeKit as SCHED_RR. The 0 for no
        // grant is the value of SCHED_OTHER on Linux.
        const int policy = c.via == Via::SchedParam ? SCHED_FIFO : c.via == Via::Rtkit ? SCHED_RR : 0;
        EXPECT_EQ(out.policy, policy);
    }
}

TEST(RealtimeScheduling, RolesAreOrderedAudioFirstAndStayModest)
{
    EXPECT_GT(realtimePriority(RealtimeRole::Audio), realtimePriority(RealtimeRole::OscIntake));
    EXPECT_GT(realtimePriority(RealtimeRole::OscIntake), realtimePriority(RealtimeRole::FrameLane));
    EXPECT_GE(realtimePriority(RealtimeRole::FrameLane), 1);
    EXPECT_LE(realtimePriority(RealtimeRole::Audio), 20); // RealtimeKit's usual cap
}

class RealtimeFallbackTest : public test::CoreFixture {};

// Threads of every role refused at once: one line for the process, written
// on the main thread; a granted thread writes none.
TEST_F(RealtimeFallbackTest, ManyRefusedThreadsWriteOneLine)
{
    ScriptedRealtime refusing;
    refusing.limit = {0, 0};
    // With soft and hard limit both 0 no raise is tried. The direct request then fails with EPERM
    // and RealtimeKit cannot be reached, so every role ends without a grant.
    refusing.fifoError = EPERM;
    refusing.rtkit = rtkitAnswer(RtkitAnswer::Kind::Unreachable, 0, "no system bus");
    // The note is what holds the output to one line, so threads that should share the line must
    // share the note. Each test makes its own and so starts with the line unwritten.
    RealtimeFallbackNote note;
    std::vector<std::thread> threads;
    for (RealtimeRole role : {RealtimeRole::Audio, RealtimeRole::OscIntake, RealtimeRole::FrameLane,
                              RealtimeRole::FrameLane, RealtimeRole::FrameLane})
        threads.emplace_back([&, role] { makeThisThreadRealtime(role, refusing, note); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(fallbackLines(), 0) << "written on the main thread, not by the refused threads";
    // The refused threads only queue the line; the main thread has to process its events before
    // the line is written.
    QCoreApplication::processEvents();
    EXPECT_EQ(fallbackLines(), 1);
    const auto& last = MOSCLogging::sharedManager().model().messages().back();
    EXPECT_TRUE(last->message.endsWith(QStringLiteral("RealtimeKit: no system bus"))) << last->message.toStdString();
    EXPECT_EQ(last->level, MISOLibLogLevelInfo);

    // The note stays used after its line is out: a later refusal, this time on the main thread
    // itself, adds nothing.
    makeThisThreadRealtime(RealtimeRole::Audio, refusing, note);
    QCoreApplication::processEvents();
    EXPECT_EQ(fallbackLines(), 1);
}

TEST_F(RealtimeFallbackTest, AGrantedThreadWritesNothing)
{
    ScriptedRealtime granting;
    granting.limit = {kInf, kInf};
    RealtimeFallbackNote note;
    std::thread([&] { makeThisThreadRealtime(RealtimeRole::Audio, granting, note); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(fallbackLines(), 0);
}

// This machine, as it is: each thread either runs under a real-time policy
// at its role's priority (or the lower one a limit allowed), or the process
// wrote the single fallback line.
TEST_F(RealtimeFallbackTest, RealThreadsGetRealtimeOrOneLine)
{
    RealtimeFallbackNote note;
    const RealtimeRole roles[] = {RealtimeRole::Audio, RealtimeRole::OscIntake, RealtimeRole::FrameLane};
    struct Seen {
        RealtimeOutcome outcome;
        int policy = -1;
        int priority = -1;
    };
    Seen seen[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            seen[i].outcome = makeThisThreadRealtime(roles[i], systemRealtime(), note);
            sched_param sp{};
            // Asks the system what the thread really runs under, so the outcome is checked against
            // the kernel's view and not against itself.
            pthread_getschedparam(pthread_self(), &seen[i].policy, &sp);
            seen[i].priority = sp.sched_priority;
        });
    for (auto& t : threads)
        t.join();
    QCoreApplication::processEvents();
    int refused = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (seen[i].outcome.granted()) {
            EXPECT_TRUE(seen[i].policy == SCHED_FIFO || seen[i].policy == SCHED_RR);
            EXPECT_EQ(seen[i].policy, seen[i].outcome.policy);
            EXPECT_EQ(seen[i].priority, seen[i].outcome.priority);
            EXPECT_GE(seen[i].priority, 1);
            EXPECT_LE(seen[i].priority, realtimePriority(roles[i]));
        } else {
            ++refused;
            // A new thread inherits its creator's policy by default, so this holds only when the
            // test process itself runs under SCHED_OTHER.
            EXPECT_EQ(seen[i].policy, SCHED_OTHER);
            EXPECT_STRNE(seen[i].outcome.reason, "");
        }
    }
    EXPECT_EQ(fallbackLines(), refused ? 1 : 0);
    std::printf("real-time here: %d of 3 threads granted%s%s\n", 3 - refused, refused ? "; " : "",
                refused ? seen[0].outcome.reason : "");
}
