// Q&A: the commands and readers against the simulated meeting, and the
// SDK's Q&A events as per-participant and deleted-item messages.

#include "FeatureHarness.h"

#include "core/RepeatedLines.h"

#include "core/TextLimits.h"
#include "mivosdk/MivoSDKErrorHelp.h"

#include <limits>

using namespace mivo;
using namespace mivo::test;

namespace {


// Drives the Q&A commands, readers and events through a simulated meeting with two users and three
// questions. The fixture adds Ana and Ben, asks one open question, one anonymous one and one from
// a sender called "*", then empties all output. Commands enter through receive() and take effect
// in run(); their results are read from the log, from stdout, from raw replies on the wire, or
// from the per-participant messages gathered in "sent". Those channels are emptied between steps,
// so a test that skips this sees leftovers of an earlier step.
class QATest : public FeatureFixture {
protected:
    void SetUp() override
    {
        FeatureFixture::SetUp();
        startMeeting();
        ana_ = addUser(QStringLiteral("Ana Lima"));
        ben_ = addUser(QStringLiteral("Ben"));
        // The users have to be settled before the first question, because a question finds its
        // asker's record by the sender's name.
        settle();
        ask("Q1", "Ana Lima", "Is lunch served?");
        // Ben's name is given, but the question is anonymous, so it must not show up on Ben's
        // record.
        ask("Q2", "Ben", "Who pays?", true);
        ask("Q3", "*", "Any star?");
        run();
        takeStdout();
        takeLog();
        wire.clear();
        sent.clear();
    }

    // Adds a question straight to the simulation, without a command. The ASSERT inside ends only
    // this helper, not the calling test. Callers need run() afterwards for the event to reach the
    // records.
    void ask(const char* id, const char* name, const char* text, bool anonymous = false)
    {
        mivosdk::sim::SimQuestionSpec spec;
        spec.id = QString::fromLatin1(id);
        spec.senderName = QString::fromUtf8(name);
        spec.text = QString::fromUtf8(text);
        spec.anonymous = anonymous;
        // A fixed time that still fits a signed 32-bit integer, so the info reader sends it as an
        // int32. Larger values have a test of their own.
        spec.timeStamp = 1767268800;
        ASSERT_TRUE(simFeatures().qa.ask(spec));
    }

    // The per-participant messages sent since the last call: address, then
    // the values after the four leading ones.
    std::vector<std::pair<QString, OscValues>> takeSent()
    {
        std::vector<std::pair<QString, OscValues>> out;
        // The size check keeps begin() + 4 from running past the end of a short message, which
        // then yields an empty list. A message of four leading values and "Q2" comes out as just
        // {"Q2"}.
        for (const auto& m : sent)
            out.push_back({m.address, m.values.size() >= 4 ? OscValues(m.values.begin() + 4, m.values.end()) : OscValues{}});
        // Reading consumes: a second call without new messages returns an empty list, which the
        // tests use to show that nothing was sent.
        sent.clear();
        return out;
    }

    // Passing false only looks the record up and doesn't create one, so the check can't bring
    // about what it is checking.
    MOSCParticipantPtr record(MivoSDKUserID id) { return registry().participantWithMivoID(id, false); }
    MOSCParticipantPtr anonymous() { return model().getAnonymousParticipant(); }

    MivoSDKUserID ana_ = 0, ben_ = 0;
};

TEST_F(QATest, ActionsCheckTheirArgumentsAndReportThroughTheQueue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The three helpers build the expected output for two channels. Text from err() belongs in the
    // log column, while ok() and failed() describe stdout.
    auto err = [](const char* text) { return QStringList{QStringLiteral("osc 1 Got OSC Error ") + QLatin1String(text)}; };
    auto ok = [](const char* text) { return QStringList{QStringLiteral("success for ") + QLatin1String(text)}; };
    auto failed = [](const char* text, MivoSDKError code) {
        return QStringList{QLatin1String(text) + QStringLiteral(" with error ") + MivoSDKErrorDescription(code)};
    };
    const struct Row {
        const char* word;
        OscValues args;
        // Refused arguments show up here and leave stdout empty. A command that got as far as the
        // SDK leaves the log empty and reports success or failure in the other column.
        QStringList log;
        QStringList out;
    } table[] = {
        {"answerQuestionLive", {i(1)}, err("first argument must be string"), {}},
        {"answerQuestionDone", {i(1)}, err("first argument must be a string"), {}},
        {"answerQuestionText", {s("Q1"), i(5)}, err("first two argument must be string"), {}},
        {"answerQuestionText", {s("Q1"), s("x"), OscValue::float64(nan)}, err("third argument must be a finite number"), {}},
        // A flag is no number; a T meant "private", so it is refused rather than answered publicly.
        {"answerQuestionText", {s("Q1"), s("x"), OscValue::boolean(true)}, err("third argument must be a number, not a flag"), {}},
        {"answerQuestionText", {s("Q1")}, {"osc 1 not enough arguments for answerquestiontext - message requires minimum 2 arguments, received 1"}, {}},
        {"answerQuestionText", {s("Q1"), s("Yes"), i(0)}, {}, ok("Answered Question")},
        {"answerQuestionText", {s("Q1"), s("Yes"), s("1")}, {}, ok("Answered Question")},
        {"answerQuestionText", {s("Q1"), s("Yes")}, {}, ok("Answered Question")},
        {"answerQuestionText", {s("Q1"), s("Psst"), i(1)}, {}, ok("Answered Question Privately")},
        {"answerQuestionText", {s("Q1"), s("Psst"), OscValue::float32(-2.5f)}, {}, ok("Answered Question Privately")},
        {"answerQuestionText", {s("NOPE"), s("Psst"), i(1)}, {}, failed("Failed to Answer Question Privately", MivoSDKError_InvalidParameter)},
        // An answer longer than the meeting takes never reaches the queue.
        {"answerQuestionText", {s("Q1"), OscValue::string(QString(kLongestMeetingMessage + 1, QLatin1Char('a')))},
         err("answer of 4097 characters refused: at most 4096 characters"), {}},
        {"answerQuestionText", {s("Q1"), OscValue::string(QString(kLongestMeetingMessage, QLatin1Char('a')))}, {}, ok("Answered Question")},
        {"answerQuestionLive", {s("Q2")}, {}, ok("Marked Message As Live")},
        {"answerQuestionDone", {s("Q2")}, {}, ok("Marked Question Done")},
        {"answerQuestionDone", {s("Q2")}, {}, failed("Marked to Question Done", MivoSDKError_WrongUsage)},
        {"dismissQuestion", {i(1)}, err("first argument must be string"), {}},
        {"dismissQuestion", {s("Q1")}, {}, ok("Dismissed Message")},
        {"reopenQuestion", {s("Q1")}, {}, ok("Reopened Question")},
        {"reopenQuestion", {s("Q1")}, {}, failed("Failed to Reopen Question", MivoSDKError_WrongUsage)},
        {"deleteQuestion", {s("q3")}, {}, failed("Failed to Delete Question", MivoSDKError_InvalidParameter)},
        {"deleteQuestion", {s("Q3")}, {}, ok("Deleted Question")},
        {"getQuestionInfo", {i(3)}, err("first argument must be string"), {}},
        {"getAnswerInfo", {OscValue::float32(1)}, err("first argument must be string"), {}},
    };
    // Rows build on each other. Q2 goes live, is marked done, and fails when marked done again; Q1
    // is dismissed and reopened, and fails when reopened twice. The "q3" row has to come before Q3
    // is deleted, or its failure would no longer show that ids are matched with their case. In the
    // text answers, a third argument of 1 or -2.5 makes the answer private, while 0, the string
    // "1" or no argument leaves it public.
    for (const auto& row : table) {
        // A row a second: an error text repeated within one second is only counted.
        advance(RepeatedLines::kInterval);
        run();
        // Both channels are emptied here so that the comparisons below cover this row's command
        // alone.
        takeLog();
        takeStdout();
        receive(QStringLiteral("/mivo/") + QLatin1String(row.word), row.args);
        run();
        EXPECT_EQ(takeLog(), row.log) << row.word;
        EXPECT_EQ(takeStdout(), row.out) << row.word;
    }
}

TEST_F(QATest, ReadersReplyWithTheirLayouts)
{
    auto& sim = simFeatures().qa;
    // Two answers for each of two questions, with ids fixed by the test. The list reader can then
    // be checked both across all questions and for a single one.
    sim.answerAs(QStringLiteral("Q1"), QStringLiteral("Panel A"), QStringLiteral("Soon"), false, QStringLiteral("A1"));
    sim.answerAs(QStringLiteral("Q1"), QStringLiteral("Panel B"), QStringLiteral("At noon"), true, QStringLiteral("A2"));
    sim.answerAs(QStringLiteral("Q2"), QStringLiteral("Panel A"), QStringLiteral("The host"), false, QStringLiteral("A3"));
    sim.answerAs(QStringLiteral("Q2"), QStringLiteral("Panel C"), QStringLiteral("Nobody"), false, QStringLiteral("A4"));
    sim.upvote(QStringLiteral("Q1"));
    run();
    wire.clear();
    // Builds one answerList message: position, total, answer id, question id, answer text and the
    // answerer's name.
    const auto a = [](int index, int count, const char* id, const char* q, const char* text, const char* name) {
        return OscValues{i(index), i(count), s(id), s(q), s(text), s(name)};
    };
    // There is no log column, since each row must leave the log empty, including those with an
    // unknown id.
    const struct Row {
        const char* word;
        OscValues args;
        const char* reply;
        std::vector<OscValues> messages;
    } table[] = {
        {"getQuestionList", {}, "questionList",
         {{i(0), i(3), s("Q1"), s("Is lunch served?"), s("Ana Lima")},
          {i(1), i(3), s("Q2"), s("Who pays?"), s("NO SEND NAME")},
          {i(2), i(3), s("Q3"), s("Any star?"), s("*")}}},
        {"getQuestionInfo", {s("Q2")}, "questionInfo",
         {{s("Q2"), s(" NO SEND NAME"), s("Who pays?"), i(0), i(1767268800), i(1), i(1), i(0), i(0), i(0), i(1), i(0), i(0)}}},
        {"getQuestionInfo", {s("Q9")}, "questionInfo", {}},
        {"getAnswerList", {}, "answerList",
         {a(0, 4, "A1", "Q1", "Soon", "Panel A"), a(1, 4, "A2", "Q1", "At noon", "Panel B"),
          a(2, 4, "A3", "Q2", "The host", "Panel A"), a(3, 4, "A4", "Q2", "Nobody", "Panel C")}},
        {"getAnswerList", {i(7)}, "answerList",
         {a(0, 4, "A1", "Q1", "Soon", "Panel A"), a(1, 4, "A2", "Q1", "At noon", "Panel B"),
          a(2, 4, "A3", "Q2", "The host", "Panel A"), a(3, 4, "A4", "Q2", "Nobody", "Panel C")}},
        {"getAnswerList", {s("Q2")}, "answerList", {a(0, 2, "A3", "Q2", "The host", "Panel A"), a(1, 2, "A4", "Q2", "Nobody", "Panel C")}},
        {"getAnswerList", {s("q2")}, "answerList", {}},
        {"getAnswerInfo", {s("A2")}, "answerInfo",
         {{s("A2"), s("Q1"), s("Panel B"), s("At noon"), i(0), OscValue::integer(simFeatures().qa.getAnswerByAnswerID("A2")->getTimeStamp()), i(0), i(1)}}},
        {"getAnswerInfo", {s("A9")}, "answerInfo", {}},
    };
    // For getAnswerList, a string argument filters by question and the numbering restarts: "Q2"
    // gives 0 of 2 and 1 of 2, although those answers are 2 and 3 of 4 in the full list. The
    // integer 7 is not a filter, so all four come back, and "q2" matches nothing. The anonymous
    // sender reads "NO SEND NAME" in the list but has a leading space in the info reply; both are
    // pinned exactly.
    for (const auto& row : table) {
        receive(QStringLiteral("/mivo/") + QLatin1String(row.word), row.args);
        run();
        EXPECT_EQ(take(QStringLiteral("/mivoosc/") + QLatin1String(row.reply)), row.messages) << row.word;
        EXPECT_EQ(takeLog(), QStringList{}) << row.word;
    }
}

TEST_F(QATest, TimeStampsBeyondInt32GoOutAsInt64)
{
    mivosdk::sim::SimQuestionSpec spec;
    spec.id = QStringLiteral("Q-late");
    spec.text = QStringLiteral("Far future");
    spec.senderName = QStringLiteral("Ben");
    // Above 2147483647, the largest int32. Sent in 32 bits, the value could not arrive intact.
    spec.timeStamp = 4102444800LL; // 2100
    simFeatures().qa.ask(spec);
    run();
    wire.clear();
    receive(QStringLiteral("/mivo/getQuestionInfo"), {s("Q-late")});
    run();
    const auto replies = take(QStringLiteral("/mivoosc/questionInfo"));
    // Stops the test here if there is no reply, because the next line indexes into it. Position 4
    // holds the time stamp, after id, sender, text and one flag.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][4], OscValue::int64(4102444800LL));
}

TEST_F(QATest, OutsideTheMeetingOnlyGetAnswerInfoPassesAndAQueuedActionFails)
{
    // Only received, not yet run: the deletion is still waiting when the shared SDK is taken away
    // on the next line. It must then report a failure on stdout instead of using a missing
    // service.
    receive(QStringLiteral("/mivo/deleteQuestion"), {s("Q1")});
    MivoSDK::setSharedSDK(nullptr); // the meeting service is gone before the queue runs
    run();
    MivoSDK::setSharedSDK(sim_);
    EXPECT_EQ(takeStdout(), QStringList{"Failed to Delete Question with error " + MivoSDKErrorDescription(MivoSDKError_NotInMeeting)});

    sim().endMeeting();
    // The registry is told separately, so that both the simulation and the program's own records
    // are out of the meeting before the readers are tried.
    registry().meetingEnded();
    run();
    takeLog();
    wire.clear();
    receive(QStringLiteral("/mivo/getQuestionList"));
    receive(QStringLiteral("/mivo/getAnswerInfo"), {s("A1")});
    run();
    // Joined and lowercased so that the checks depend neither on which line holds the text nor on
    // how the command name is capitalised.
    const QString log = takeLog().join(QLatin1Char('\n')).toLower();
    EXPECT_TRUE(log.contains(QStringLiteral("getquestionlist requires host privileges"))) << log.toStdString();
    // A1 doesn't exist here, so a reply can't be expected. That the command passed shows only in
    // the missing refusal.
    EXPECT_FALSE(log.contains(QStringLiteral("getanswerinfo"))) << log.toStdString();
    EXPECT_TRUE(take(QStringLiteral("/mivoosc/questionList")).empty());
}

TEST_F(QATest, EventsReachTheAskersRecordsAndGoOutPerParticipant)
{
    // The questions asked in SetUp: Ana's went out; the anonymous one and
    // the one from "*" (nobody has that name) went to the anonymous participant.
    EXPECT_EQ(record(ana_)->lastAskedQuestion.get()->sdk->getQuestionId(), QStringLiteral("Q1"));
    // Ben is the real sender of Q2, yet his record stays empty because the question was anonymous.
    EXPECT_FALSE(record(ben_)->lastAskedQuestion.get());
    ASSERT_TRUE(anonymous()->lastAskedQuestion.get());
    // A record keeps only its latest question. Q2 and Q3 both landed on the anonymous participant,
    // and Q3 was asked last.
    EXPECT_EQ(anonymous()->lastAskedQuestion.get()->sdk->getQuestionId(), QStringLiteral("Q3"));

    // The up-vote makes the count in the following messages 1, so it can be told apart from a
    // default of 0. Those messages carry question text, up-votes and question id.
    simFeatures().qa.upvote(QStringLiteral("Q1"));
    receive(QStringLiteral("/mivo/answerQuestionLive"), {s("Q1")});
    run();
    EXPECT_EQ(takeSent(), (std::vector<std::pair<QString, OscValues>>{
                              {"/mivoosc/user/questionAnsweredLive", {s("Is lunch served?"), i(1), s("Q1")}}}));
    receive(QStringLiteral("/mivo/answerQuestionDone"), {s("Q1")});
    run();
    auto done = takeSent();
    // Marking a question done sends two messages. They are sorted by address because the test
    // fixes their content, not which of them goes first.
    std::sort(done.begin(), done.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    EXPECT_EQ(done, (std::vector<std::pair<QString, OscValues>>{
                        {"/mivoosc/user/questionAnsweredDone", {s("Is lunch served?"), i(1), s("Q1")}},
                        {"/mivoosc/user/questionDone", {s("Is lunch served?"), i(1), s("Q1")}}}));

    // A public answer goes to the answerer (the local user) with the question's up-votes.
    receive(QStringLiteral("/mivo/answerQuestionText"), {s("Q1"), s("Yes, at noon")});
    run();
    EXPECT_EQ(takeSent(), (std::vector<std::pair<QString, OscValues>>{
                              {"/mivoosc/me/answeredQuestionText", {s("Yes, at noon"), i(1), s("Q1")}}}));
    // A private one to the anonymous participant: nothing goes out.
    receive(QStringLiteral("/mivo/answerQuestionText"), {s("Q1"), s("secret"), i(1)});
    run();
    EXPECT_TRUE(takeSent().empty());
    // Silence on the wire doesn't mean the answer was lost: it is still stored on the anonymous
    // participant's record.
    ASSERT_TRUE(anonymous()->lastQuestionAnswer.get());
    EXPECT_EQ(anonymous()->lastQuestionAnswer.get()->sdk->getAnswerContent(), QStringLiteral("secret"));

    receive(QStringLiteral("/mivo/dismissQuestion"), {s("Q1")});
    // A run after each command lets the dismissal go out before the reopening is handled, so both
    // messages appear, in this order.
    run();
    receive(QStringLiteral("/mivo/reopenQuestion"), {s("Q1")});
    run();
    EXPECT_EQ(takeSent(), (std::vector<std::pair<QString, OscValues>>{
                              {"/mivoosc/user/questionDismissed", {s("Is lunch served?"), i(1), s("Q1")}},
                              {"/mivoosc/user/questionReopened", {s("Is lunch served?"), i(1), s("Q1")}}}));
    // The same question reported again for the same event: no change, nothing sent.
    qa_->onReopenQuestion(QStringLiteral("Q1"));
    run();
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(QATest, DeletionsGoOutOncePerItemToTheAskerAndEmptyTheLists)
{
    // Two in one report: one message each, in order, each to its asker.
    simFeatures().qa.deleteQuestions({QStringLiteral("Q2"), QStringLiteral("Q1")});
    run();
    // Copied first because takeSent() cuts off the four leading values and empties the list, and
    // the checks below need those values.
    const auto both = sent;
    EXPECT_EQ(takeSent(), (std::vector<std::pair<QString, OscValues>>{{"/mivoosc/me/deletedQuestion", {s("Q2")}},
                                                                       {"/mivoosc/user/deletedQuestion", {s("Q1")}}}));
    ASSERT_EQ(both.size(), 2u);
    // The leading values hold the name at position 1 and an id at position 3. The anonymous asker
    // of Q2 has no real user behind it, hence "USER OFFLINE" and -1, while Q1 still names Ana.
    EXPECT_EQ(both[0].values[1], s("USER OFFLINE"));
    EXPECT_EQ(both[0].values[3], i(-1));
    EXPECT_EQ(both[1].values[1], s("Ana Lima"));
    // The list holds only what is waiting to be sent. If entries stayed, the next report could
    // send them again.
    EXPECT_TRUE(qa_->deletedQuestions.get().empty());

    simFeatures().qa.deleteQuestions({QStringLiteral("Q3")});
    run();
    EXPECT_EQ(takeSent().size(), 1u);

    // An answer goes to the asker of its question; one whose question is gone sends nothing.
    ask("Q4", "Ben", "Parking?");
    run();
    simFeatures().qa.answerAs(QStringLiteral("Q4"), QStringLiteral("Panel"), QStringLiteral("Yes"), false, QStringLiteral("A9"));
    run();
    // Drops what the question and the answer themselves sent, leaving only the deletion to
    // compare.
    sent.clear();
    simFeatures().qa.deleteAnswers({QStringLiteral("A9")});
    run();
    // The question id comes first, then the id of the deleted answer.
    EXPECT_EQ(takeSent(), (std::vector<std::pair<QString, OscValues>>{{"/mivoosc/user/deletedAnswer", {s("Q4"), s("A9")}}}));
    EXPECT_TRUE(qa_->deletedAnswers.get().empty());

    simFeatures().qa.answerAs(QStringLiteral("Q4"), QStringLiteral("Panel"), QStringLiteral("Maybe"), false, QStringLiteral("A10"));
    run();
    // Fetched while Q4 still exists. The pointer is then kept over the deletion, which gives an
    // answer whose question can no longer be found.
    auto orphan = simFeatures().qa.getAnswerByAnswerID(QStringLiteral("A10"));
    simFeatures().qa.deleteQuestions({QStringLiteral("Q4")});
    run();
    sent.clear();
    // Sets the manager's list by hand to bring about this case without relying on the simulation
    // to report it. The entry must be dropped from the list even though no message results.
    qa_->deletedAnswers = std::vector<MivoSDKAnswerInfoPtr>{orphan};
    run();
    EXPECT_TRUE(takeSent().empty());
    EXPECT_TRUE(qa_->deletedAnswers.get().empty());
}

TEST_F(QATest, SenderNamesMatchWholeAndFoldedNeverAsPatterns)
{
    // Case and accents are folded, so "José" equals "Jose". Spaces count, so "Ana Lima " with a
    // trailing space differs. "Ana*", "*" and "B?n" are plain text; taken as patterns they would
    // match, and a question from a sender called "*" would land on some participant's record.
    const struct Row {
        const char* candidate;
        const char* sent;
        bool same;
    } table[] = {
        {"Ana Lima", "ana lima", true}, {"José", "Jose", true}, {"Ana Lima", "Ana*", false},
        {"Ana Lima", "*", false},       {"Ben", "B?n", false},  {"Ana Lima", "Ana Lima ", false},
    };
    for (const auto& row : table)
        EXPECT_EQ(MOSCQAManager::sameName(QString::fromUtf8(row.candidate), QString::fromUtf8(row.sent)), row.same)
            << row.candidate << " / " << row.sent;
}

} // namespace
