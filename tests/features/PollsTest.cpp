// Polls: the seven commands against the simulated meeting, their refusals,
// log lines and replies.

#include "FeatureHarness.h"

#include "core/RepeatedLines.h"

#include "mivosdk/MivoSDKErrorHelp.h"

using namespace mivo;
using namespace mivo::test;

namespace {


// Runs the poll commands against a simulated meeting that starts with three fixed polls. The
// fixture builds the polls, starts the meeting and then empties the log and the wire, so each test
// sees only what it causes itself. Commands come in through receive(), do their work during run(),
// and are judged by three traces: log lines, replies on the wire and the status held by the
// simulation. State carries over from row to row inside a test, so the order of the table rows
// matters.
class PollsTest : public FeatureFixture {
protected:
    void SetUp() override
    {
        FeatureFixture::SetUp();
        using namespace mivosdk::sim;
        auto& polls = simFeatures().polls;
        // The gaps in P1 are deliberate. Answer A1 has no sub id and answer A2 has no name, so the
        // reader test can check the texts that stand in for them.
        polls.addPoll(SimPollSpec{QStringLiteral("P1"), QStringLiteral("Lunch"), 1, true,
                                  {SimPollQuestionSpec{QStringLiteral("Q1"), QStringLiteral("Soup?"), 0,
                                                       {{QStringLiteral("A1"), QStringLiteral("Yes"), std::nullopt, 0},
                                                        {QStringLiteral("A2"), std::nullopt, QStringLiteral("S1"), 0}}}}});
        // P2 has no name at all, which lets the list reply and the info reply show their different
        // fallbacks.
        polls.addPoll(SimPollSpec{QStringLiteral("P2"), std::nullopt, 2, false, {}});
        polls.addPoll(SimPollSpec{QStringLiteral("P3"), QStringLiteral("Quiz"), 3, false, {}});
        startMeeting();
        takeLog();
        wire.clear();
    }
};

TEST_F(PollsTest, ActionsCheckTheirArgumentAndLogTheOutcome)
{
    const QString notString = QStringLiteral("osc 1 Got OSC Error first argument must be a string");
    const QString noPoll = QStringLiteral("osc 1 Got OSC Error Not poll with sent ID");
    const struct Row {
        const char* word;
        OscValues args;
        QStringList log;
        // The status of P1 once the row has run, whichever poll the row named. A refused command
        // must leave it as the previous row did: 0 before the start, 1 while running, 2 after the
        // stop.
        std::uint32_t statusAfter;
    } table[] = {
        {"startPoll", {OscValue::int32(1)}, {notString}, 0},
        {"startPoll", {OscValue::float32(1.5f)}, {notString}, 0},
        {"startPoll", {s("NOPE")}, {noPoll}, 0},
        {"startPoll", {s("p1")}, {noPoll}, 0},
        {"startPoll", {}, {"osc 1 not enough arguments for startpoll - message requires minimum 1 arguments, received 0"}, 0},
        {"relaunchPoll", {s("P1")}, {"3 Failed to restart poll with uid P1 error " + MivoSDKErrorDescription(MivoSDKError_WrongUsage)}, 0},
        {"startPoll", {s("P1")}, {"3 Started poll with uid P1"}, 1},
        {"startPoll", {s("P1")}, {"3 Failed to start poll with uid P1 error " + MivoSDKErrorDescription(MivoSDKError_WrongUsage)}, 1},
        {"stopPoll", {s("P1")}, {"3 Stopped poll with uid P1"}, 2},
        {"relaunchPoll", {s("P1")}, {"3 Restarted poll with uid P1"}, 1},
    };
    // The rows form one story about P1. Relaunching fails while the status is 0, the first start
    // moves it to 1, a second start fails, the stop moves it to 2, and only then does the relaunch
    // succeed and bring it back to 1. Moving a row changes the outcome of those after it. The "p1"
    // row shows that ids are matched with their case.
    for (const auto& row : table) {
        // A row a second: an error text repeated within one second is only counted.
        advance(RepeatedLines::kInterval);
        // Lets work set off by the clock step finish, and the next two lines drop its output, so
        // that it isn't counted against this row.
        run();
        takeLog();
        takeStdout();
        receive(QStringLiteral("/mivo/") + QLatin1String(row.word), row.args);
        run();
        EXPECT_EQ(takeLog(), row.log) << row.word;
        EXPECT_EQ(simFeatures().polls.pollStatus(QStringLiteral("P1")), row.statusAfter) << row.word;
        // The client learns nothing of an action's outcome.
        EXPECT_EQ(takeAddresses(), QStringList{}) << row.word;
    }
}

TEST_F(PollsTest, ReadersReplyOneMessagePerItemWithUnsignedValuesAsInt64)
{
    // P1 gets status 1 and a single vote for A2. That vote is the 1 at the end of P1's list and
    // info replies and of A2's answer row, while A1 stays at 0.
    simFeatures().polls.startPolling(QStringLiteral("P1"));
    simFeatures().polls.vote(QStringLiteral("P1"), QStringLiteral("Q1"), QStringLiteral("A2"));
    run();
    wire.clear();
    const struct Row {
        const char* word;
        OscValues args;
        const char* reply;
        // The complete replies in order; an empty list means that nothing may be sent. The layouts
        // differ between readers: for P2 the list has status 0 before the 2 from its spec, gives
        // the flag as an integer and the missing name as "", while the info reply has the 2 first,
        // a real boolean and "no name". An unknown id is logged by getPollInfo but passes silently
        // in the question and answer readers.
        std::vector<OscValues> messages;
        QStringList log;
    } table[] = {
        {"getPollList", {}, "polls",
         {{i(0), i(3), s("P1"), s("Lunch"), h(1), h(1), i(1), h(1)},
          {i(1), i(3), s("P2"), s(""), h(0), h(2), i(0), h(0)},
          {i(2), i(3), s("P3"), s("Quiz"), h(0), h(3), i(0), h(0)}},
         {}},
        {"getPollInfo", {s("P2")}, "pollInfo", {{s("P2"), s("no name"), h(2), h(0), OscValue::boolean(false), h(0)}}, {}},
        {"getPollInfo", {s("P1")}, "pollInfo", {{s("P1"), s("Lunch"), h(1), h(1), OscValue::boolean(true), h(1)}}, {}},
        {"getPollInfo", {s("P9")}, "pollInfo", {}, {"osc 1 Got OSC Error Not poll with sent ID"}},
        {"getPollQuestions", {s("P1")}, "pollQuestions", {{i(0), i(1), s("P1"), s("Q1"), s("Soup?"), h(0)}}, {}},
        {"getPollQuestions", {s("P9")}, "pollQuestions", {}, {}},
        {"getPollQuestions", {i(1)}, "pollQuestions", {}, {"osc 1 Got OSC Error first argument must be a string"}},
        {"getPollAnswers", {s("P1")}, "pollAnswers",
         {{i(0), i(2), s("P1"), s("Q1"), s("no sub id"), s("A1"), s("Yes"), h(0)},
          {i(1), i(2), s("P1"), s("Q1"), s("S1"), s("A2"), s("no name"), h(1)}},
         {}},
        {"getPollAnswers", {s("P9")}, "pollAnswers", {}, {}},
    };
    for (const auto& row : table) {
        receive(QStringLiteral("/mivo/") + QLatin1String(row.word), row.args);
        run();
        EXPECT_EQ(take(QStringLiteral("/mivoosc/") + QLatin1String(row.reply)), row.messages) << row.word;
        EXPECT_EQ(takeLog(), row.log) << row.word;
    }
}

TEST_F(PollsTest, PollEventsSendNothingAndNoMeetingRefusesTheList)
{
    simFeatures().polls.startPolling(QStringLiteral("P3"));
    simFeatures().polls.vote(QStringLiteral("P1"), QStringLiteral("Q1"), QStringLiteral("A1"));
    run();
    EXPECT_EQ(takeAddresses(), QStringList{});

    std::optional<MOSCError> error;
    MivoSDK::setSharedSDK(nullptr);
    EXPECT_FALSE(polls_->getPollList(error));
    // Put back before the ASSERT below, which leaves the test on failure and would otherwise leave
    // later code without the shared SDK.
    MivoSDK::setSharedSDK(sim_);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("No poll list"));
}

} // namespace
