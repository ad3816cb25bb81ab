// Scenario events for interpretation, sign language, polls and Q&A: a file
// with a fault in one of them is refused as a whole, naming the entry and
// field; a good one drives the simulated meeting's features.

#include "FeatureHarness.h"

#include "mivosdk/sim/Scenario.h"

using namespace mivo;
using namespace mivo::test;
using mivosdk::sim::Scenario;

namespace {

// Parses small JSON scenarios and checks both outcomes. A refused scenario gives a false result
// and an error text, which is compared word for word. An accepted one is installed into the
// simulated meeting, and moving the clock forward then plays its events into polls, Q&A,
// interpretation and sign language, whose state is read back from the simulator. Both tests build
// their input with withEvents, and the order parse, install, advance, read matters because
// features stay untouched until the clock reaches an event's time.
class ScenarioFeaturesTest : public FeatureFixture {};

// Puts Ana's join in front as events[0], so the first event passed in is events[1], the index the
// error texts below expect. The argument is one or more JSON objects separated by commas, without
// a comma at either end, because it is pasted straight between the prefix's comma and the closing
// bracket.
QByteArray withEvents(const QByteArray& events)
{
    return R"({"meeting": {"number": "4242"}, "events": [{"time": 0, "event": "join", "user": "ana", "name": "Ana"}, )" + events +
           "]}";
}

TEST_F(ScenarioFeaturesTest, FaultsNameTheEntryAndField)
{
    // Each row holds one event with one thing wrong and the exact error for it. Nested items add
    // their own path: a missing id in the first answer of the first question reads events[1]
    // ("poll") questions[0] answers[0].
    const struct Row {
        QByteArray event;
        const char* error;
    } table[] = {
        {R"({"time": 1, "event": "poll"})", R"(events[1] ("poll"): field "id" is missing)"},
        {R"({"time": 1, "event": "poll", "id": "P", "questions": [3]})", R"(events[1] ("poll"): field "questions" entry 0 must be an object)"},
        {R"({"time": 1, "event": "poll", "id": "P", "questions": [{"id": "Q", "answers": [{"text": "x"}]}]})",
         R"(events[1] ("poll") questions[0] answers[0]: field "id" is missing)"},
        {R"({"time": 1, "event": "poll", "id": "P", "type": -1})", R"(events[1] ("poll"): field "type" must be a whole number from 0 to 4294967295)"},
        {R"({"time": 1, "event": "pollVote", "poll": "P", "question": "Q"})", R"(events[1] ("pollVote"): field "answer" is missing)"},
        {R"({"time": 1, "event": "question", "user": "zoe", "text": "?"})", R"(events[1] ("question"): field "user" names "zoe", who never joins)"},
        {R"({"time": 1, "event": "question", "text": "?", "private": true})", R"(events[1] ("question"): field "private" is not a known field)"},
        {R"({"time": 1, "event": "answer", "text": "!"})", R"(events[1] ("answer"): field "question" is missing)"},
        {R"({"time": 1, "event": "interpretationLanguages", "languages": ["en", 2]})",
         R"(events[1] ("interpretationLanguages"): field "languages" entry 1 must be a text)"},
        {R"({"time": 1, "event": "signLanguages", "languages": [{"id": "ASL", "code": 1}]})",
         R"(events[1] ("signLanguages") languages[0]: field "code" is not a known field)"},
        {R"({"time": 1, "event": "interpretation"})", R"(events[1] ("interpretation"): field "on" is missing)"},
    };
    for (const auto& row : table) {
        // Declared inside the loop so that a text left by one row cannot satisfy the next.
        QString error;
        EXPECT_FALSE(Scenario::parse(withEvents(row.event), &error)) << row.error;
        EXPECT_EQ(error, QString::fromUtf8(row.error));
    }
}

TEST_F(ScenarioFeaturesTest, EventsDriveTheFeatures)
{
    QString error;
    const auto sc = Scenario::parse(withEvents(R"(
        {"time": 0, "event": "operator", "action": "start"},
        {"time": 2, "event": "signLanguages", "languages": [{"id": "ASL"}]},
        {"time": 2, "event": "interpretationLanguages", "languages": ["English"]},
        {"time": 2, "event": "poll", "id": "P", "questions": [{"id": "Q", "answers": [{"id": "a"}]}]},
        {"time": 3, "event": "question", "id": "Q-1", "user": "ana", "text": "Why?"},
        {"time": 3, "event": "question", "name": "Nobody", "text": "Me?", "anonymous": true},
        {"time": 4, "event": "upvote", "question": "Q-1"},
        {"time": 4, "event": "answer", "id": "A-9", "question": "Q-1", "name": "Panel", "text": "Because.", "private": true},
        {"time": 5, "event": "pollVote", "poll": "P", "question": "Q", "answer": "a"})"),
                                    &error);
    // Stops here on a refused scenario, since sc is dereferenced next; the parser's own text
    // becomes the failure message.
    ASSERT_TRUE(sc) << error.toStdString();
    sc->install(sim());
    // The last events are at second 5, so 6 seconds takes the clock past the whole script.
    advance(std::chrono::seconds(6));
    auto& f = simFeatures();
    auto* ms = sim().getMeetingService();
    ASSERT_EQ(ms->getMeetingStatus(), MivoSDKMeetingStatus_InMeeting);
    // The script defines poll P but has no event that starts it, which is also why the vote at
    // second 5 must leave the count at 0.
    EXPECT_EQ(f.polls.pollStatus(QStringLiteral("P")), mivosdk::sim::SimPolls::kNotStarted);
    // A vote for a poll not running is skipped.
    EXPECT_EQ(f.polls.getPollingAnswerResultItemList(QStringLiteral("P"))->front()->selectedCount(), 0u);
    const auto q = f.qa.getQuestionByQuestionID(QStringLiteral("Q-1"));
    ASSERT_TRUE(q);
    // The event gives only the user key "ana"; the sender's name comes from that user's join
    // event.
    EXPECT_EQ(q->getSendName(), QStringLiteral("Ana"));
    EXPECT_EQ(q->upVoteNum(), 1);
    ASSERT_TRUE(q->getAnswerList());
    EXPECT_TRUE(q->getAnswerList()->front()->isPrivate());
    const auto all = f.qa.getAllQuestionList();
    // Questions come back in script order, so back() is the anonymous one, sent under a plain name
    // instead of a joined user.
    ASSERT_EQ(all->size(), 2u);
    EXPECT_TRUE(all->back()->isAnonymous());
    EXPECT_EQ(f.interpretation.getAvailableLanguageList()->front()->getLanguageName(), QStringLiteral("English"));
    // Assigning an interpreter for ASL succeeds only if the signLanguages event made that language
    // available.
    EXPECT_EQ(f.signInterpretation.addSignInterpreter(sim().myUserID(), QStringLiteral("ASL")), MivoSDKError_Success);
}

} // namespace
