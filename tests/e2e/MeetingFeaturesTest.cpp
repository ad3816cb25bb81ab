// Polls, Q&A and interpretation in the real program: a scenario runs a poll
// and asks questions, and an OSC peer on 127.0.0.1 drives the commands and
// hears the replies and per-participant messages.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Fixture shared by both tests: the program gets its scenario from a file and its commands through
// `send`, and the tests judge it by the messages the peer has collected and by its log. `start`
// must run before any `send`.
class MeetingFeaturesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // `rx` is the port the program listens on and the peer's own port is where its replies go.
        // Both must be set before `start` launches the program.
        rx = freeUdpPort();
        program.setOscPorts(rx, peer.port());
    }

    // Returns void because gtest's ASSERT macros leave the enclosing function with a plain return.
    void start(const QByteArray& scenario)
    {
        const QString path = dir.filePath(QStringLiteral("show.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(scenario);
        // Closed before the launch, so that the whole scenario is on disk when the program opens
        // it.
        f.close();
        ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
        // Commands make sense only inside the meeting, so the start counts as done once the log
        // reports the entry.
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SimMeeting] entered meeting"), 60s)) << program.output().toStdString();
    }

    void send(const char* path, const QVariantList& args = {}) { ASSERT_TRUE(peer.send(rx, QString::fromLatin1(path), args)); }

    // The messages received at `path`, in order.
    std::vector<OscTestPeer::Received> at(const char* path) const
    {
        std::vector<OscTestPeer::Received> out;
        for (const auto& m : peer.received())
            if (m.path == QLatin1String(path))
                out.push_back(m);
        return out;
    }
    // Waits for a message at `path` whose arguments satisfy `match`.
    bool waitFor(const char* path, const std::function<bool(const OscTestPeer::Received&)>& match,
                 std::chrono::milliseconds timeout = 20s)
    {
        // Each round rescans all collected messages, so one that arrived before the call matches
        // too. To prove that a repeated message came again, count the matches instead, as the
        // interpreter test does.
        return waitUntil(
            [&] {
                for (const auto& m : at(path))
                    if (match(m))
                        return true;
                return false;
            },
            timeout);
    }
    // The extra values of a per-participant message (after the four leading ones).
    static QVariantList extras(const OscTestPeer::Received& m) { return m.args.mid(4); }
    // Failure text: one line per message with path, type tags and arguments, then the last 4000
    // characters of the program's output. gtest evaluates it only when an assertion fails.
    std::string dump() const
    {
        std::string out;
        for (const auto& m : peer.received()) {
            out += m.path.toStdString() + " " + m.types.toStdString();
            for (const auto& a : m.args)
                out += " " + a.toString().toStdString();
            out += "\n";
        }
        return out + program.output().right(4000).toStdString();
    }

    // Holds show.json and the cue files. Members are destroyed in reverse order, so `program` goes
    // before the peer and the folder it uses.
    QTemporaryDir dir;
    OscTestPeer peer;
    std::uint16_t rx = 0;
    Program program;
};

// The feature events wait for the test's cues (files in `cues`): the
// questions for the program in the meeting and listening, the votes for the
// poll the test has started over OSC and read back.
QByteArray pollAndQuestions(const QString& cues)
{
    // `arg` puts the folder into both %1 places. The votes add up to two for "yes" and one for
    // "no", which is where the expected count of 2 for "yes" comes from.
    return QStringLiteral(R"({
  "meeting": {"number": "555000333", "topic": "Town hall"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "ana", "name": "Ana Lima", "persistentId": "pid-ana"},
    {"time": 1, "event": "join", "user": "ben", "name": "Ben", "persistentId": "pid-ben"},
    {"time": 1, "event": "poll", "id": "P1", "name": "Lunch", "questions": [
      {"id": "PQ1", "text": "Soup?", "answers": [{"id": "yes", "text": "Yes"}, {"id": "no", "text": "No"}]}]},
    {"time": 1, "event": "cue", "path": "%1/listening"},
    {"time": 1, "event": "question", "id": "QA-1", "user": "ana", "text": "Is lunch served?"},
    {"time": 1, "event": "question", "id": "QA-2", "user": "ben", "text": "Who pays?", "anonymous": true},
    {"time": 3, "event": "upvote", "question": "QA-1"},
    {"time": 3, "event": "cue", "path": "%1/poll-started"},
    {"time": 3, "event": "pollVote", "poll": "P1", "question": "PQ1", "answer": "yes"},
    {"time": 4, "event": "pollVote", "poll": "P1", "question": "PQ1", "answer": "yes"},
    {"time": 4, "event": "pollVote", "poll": "P1", "question": "PQ1", "answer": "no"}
  ]
})")
        .arg(cues)
        .toUtf8();
}

} // namespace

// The steps build on each other: the poll is started, voted on and stopped, then QA-1 goes through
// each action while it still exists, and the deletions come last.
TEST_F(MeetingFeaturesE2E, APollRunsAndQuestionsAreAnsweredDismissedReopenedAndDeletedOverOsc)
{
    start(pollAndQuestions(dir.path()));
    // The cue file is empty; its appearance is what releases the two questions. `writeFile` gives
    // back an empty result on failure.
    ASSERT_FALSE(writeFile(dir.filePath(QStringLiteral("listening")), {}).isEmpty());

    // Ana's question arrives as her per-participant message; the anonymous one sends nothing.
    ASSERT_TRUE(waitFor("/mivoosc/user/askedQuestion", [](const auto& m) {
        // `value(0)` yields an invalid QVariant when the argument is missing, so a short message
        // simply fails to match. The middle extra is 0 here, while the messages after an answer
        // carry 1.
        return m.args.value(0) == QStringLiteral("pid-ana") &&
               extras(m) == QVariantList{QStringLiteral("Is lunch served?"), 0, QStringLiteral("QA-1")};
    })) << dump();

    // The poll: started over OSC, its votes read back, then stopped.
    send("/mivo/startPoll", {QStringLiteral("P1")});
    // Waiting for the log line keeps the info request from overtaking the start.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Started poll with uid P1"))) << dump();
    send("/mivo/getPollInfo", {QStringLiteral("P1")});
    ASSERT_TRUE(waitFor("/mivoosc/pollInfo", [](const auto& m) {
        return m.types == QStringLiteral("sshhFh") && m.args.value(0) == QStringLiteral("P1") &&
               m.args.value(3).toLongLong() == 1;
    })) << dump();
    // The votes come once the poll's state has been read back.
    ASSERT_FALSE(writeFile(dir.filePath(QStringLiteral("poll-started")), {}).isEmpty());
    // Votes arrive over time and a reply shows only the count so far, so every round asks again: a
    // reply with 1 for "yes" does not match, and a later one with 2 does. Calling `peer.send`
    // directly lets a failed send be retried instead of failing the test.
    ASSERT_TRUE(waitUntil(
        [&] {
            peer.send(rx, QStringLiteral("/mivo/getPollAnswers"), {QStringLiteral("P1")});
            return waitFor("/mivoosc/pollAnswers", [](const auto& m) {
                return m.args.value(5) == QStringLiteral("yes") && m.args.value(7).toLongLong() == 2;
            }, 1s);
        },
        40s))
        << dump();
    const auto answers = at("/mivoosc/pollAnswers");
    ASSERT_FALSE(answers.empty());
    // The tags are checked on the latest reply; positions 5 and 7, used above, are a string and a
    // 64-bit integer in this layout.
    EXPECT_EQ(answers.back().types, QStringLiteral("iisssssh"));
    send("/mivo/stopPoll", {QStringLiteral("P1")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Stopped poll with uid P1"))) << dump();
    send("/mivo/stopPoll", {QStringLiteral("P1")});
    // The second stop must be refused because the poll is no longer running. The expected text
    // ends before the error value, so any value passes.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Failed to stop poll with uid P1 error "))) << dump();
    send("/mivo/getPollList");
    ASSERT_TRUE(waitFor("/mivoosc/polls", [](const auto& m) {
        return m.types == QStringLiteral("iisshhih") && m.args.value(2) == QStringLiteral("P1") && m.args.value(4).toLongLong() == 2;
    })) << dump();

    // Q&A: the questions read back, then each action and the message that follows it.
    send("/mivo/getQuestionList");
    // One message comes per question, so a single request yields two. This also guards the index
    // in the next check.
    ASSERT_TRUE(waitUntil([&] { return at("/mivoosc/questionList").size() == 2; })) << dump();
    // The anonymous question is the second in the list, and its name field carries this
    // placeholder instead of "Ben".
    EXPECT_EQ(at("/mivoosc/questionList")[1].args.value(4), QStringLiteral("NO SEND NAME"));

    // The extras expected after the live, done, dismiss and reopen actions alike; only deletion
    // sends the bare id.
    const QVariantList question = {QStringLiteral("Is lunch served?"), 1, QStringLiteral("QA-1")};
    auto forAna = [&](const QVariantList& values) {
        // `values` is captured by copy so the matcher does not depend on the lifetime of the
        // argument. `extras` is static and needs no object here.
        return [values](const OscTestPeer::Received& m) { return m.args.value(0) == QStringLiteral("pid-ana") && extras(m) == values; };
    };
    send("/mivo/answerQuestionLive", {QStringLiteral("QA-1")});
    ASSERT_TRUE(waitFor("/mivoosc/user/questionAnsweredLive", forAna(question))) << dump();
    send("/mivo/answerQuestionDone", {QStringLiteral("QA-1")});
    ASSERT_TRUE(waitFor("/mivoosc/user/questionAnsweredDone", forAna(question))) << dump();
    // Finishing a live answer sends two messages, and both are required.
    ASSERT_TRUE(waitFor("/mivoosc/user/questionDone", forAna(question))) << dump();
    send("/mivo/answerQuestionText", {QStringLiteral("QA-1"), QStringLiteral("Yes, at noon"), 0});
    // The answer is the local user's own, so it arrives under /me/ and carries the answer's text
    // in place of the question's.
    ASSERT_TRUE(waitFor("/mivoosc/me/answeredQuestionText", [](const auto& m) {
        return extras(m) == QVariantList{QStringLiteral("Yes, at noon"), 1, QStringLiteral("QA-1")};
    })) << dump();
    send("/mivo/getAnswerList", {QStringLiteral("QA-1")});
    ASSERT_TRUE(waitFor("/mivoosc/answerList", [](const auto& m) {
        return m.args.value(1).toInt() == 1 && m.args.value(4) == QStringLiteral("Yes, at noon");
    })) << dump();
    send("/mivo/dismissQuestion", {QStringLiteral("QA-1")});
    ASSERT_TRUE(waitFor("/mivoosc/user/questionDismissed", forAna(question))) << dump();
    send("/mivo/reopenQuestion", {QStringLiteral("QA-1")});
    ASSERT_TRUE(waitFor("/mivoosc/user/questionReopened", forAna(question))) << dump();
    // A wrong argument type is refused and changes nothing.
    send("/mivo/deleteQuestion", {7});
    // The valid deletion that follows shows that QA-1 survived the refused one.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Got OSC Error first argument must be string"))) << dump();
    send("/mivo/deleteQuestion", {QStringLiteral("QA-1")});
    ASSERT_TRUE(waitFor("/mivoosc/user/deletedQuestion", forAna({QStringLiteral("QA-1")}))) << dump();
    send("/mivo/deleteQuestion", {QStringLiteral("QA-2")});
    // The anonymous asker is not revealed on deletion either: the message goes out under /me/ with
    // "USER OFFLINE" as the name.
    ASSERT_TRUE(waitFor("/mivoosc/me/deletedQuestion", [](const auto& m) {
        return m.args.value(1) == QStringLiteral("USER OFFLINE") && extras(m) == QVariantList{QStringLiteral("QA-2")};
    })) << dump();
    // Checked last, so it covers the whole run: a message for the anonymous question at any point
    // would make the count 2.
    EXPECT_TRUE(at("/mivoosc/user/askedQuestion").size() == 1) << dump();
    EXPECT_EQ(program.terminate(), 0);
}

// Needs no cue files: the scenario's times alone place the languages before interpretation is
// switched on.
TEST_F(MeetingFeaturesE2E, SignInterpretersAndLanguagesAreManagedOverOsc)
{
    start(R"({
      "meeting": {"number": "555000444", "topic": "Interpreted"},
      "events": [
        {"time": 0, "event": "operator", "action": "start"},
        {"time": 1, "event": "join", "user": "ana", "name": "Ana Lima", "persistentId": "pid-ana"},
        {"time": 3, "event": "signLanguages", "languages": [{"id": "ASL", "name": "American"}, {"id": "BSL"}]},
        {"time": 3, "event": "interpretationLanguages", "languages": ["English", "Français"]},
        {"time": 10, "event": "interpretation", "on": true}
      ]
    })");
    ASSERT_TRUE(waitFor("/mivoosc/signLanguageList", [](const auto& m) {
        // The list is flat, id then name for each language; BSL has no name in the scenario and
        // gets the fallback text.
        return m.args == QVariantList{QStringLiteral("ASL"), QStringLiteral("American"), QStringLiteral("BSL"),
                                      QStringLiteral("no language name")};
    })) << dump();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Interpretation Started"))) << dump();

    send("/mivo/getSignIterpretationStatus");
    // Before the start the status is a 32-bit "i"; the later replies use "h", so this one cannot
    // satisfy the waits for 1 and 2.
    ASSERT_TRUE(waitFor("/mivoosc/signInterpretationStatus", [](const auto& m) { return m.types == QStringLiteral("i"); }))
        << dump();
    send("/mivo/me/makeSignInterpreter", {QStringLiteral("ASL")});
    ASSERT_TRUE(waitFor("/mivoosc/signInterpreterList", [](const auto& m) {
        // Each interpreter adds one "hs" pair, a number and a language id. Two interpreters give
        // "hshs", with the second language at position 3.
        return m.types == QStringLiteral("hs") && m.args.value(1) == QStringLiteral("ASL");
    })) << dump();
    send("/mivo/userName/makeSignInterpreter", {QStringLiteral("Ana Lima"), QStringLiteral("BSL")});
    ASSERT_TRUE(waitFor("/mivoosc/signInterpreterList", [](const auto& m) {
        return m.types == QStringLiteral("hshs") && m.args.value(3) == QStringLiteral("BSL");
    })) << dump();
    // A number for the language is refused; the list stays as it is.
    send("/mivo/me/makeSignInterpreter", {5});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("first argument must be a string"))) << dump();
    send("/mivo/startSignInterpretation");
    ASSERT_TRUE(waitFor("/mivoosc/signInterpretationStatus", [](const auto& m) {
        return m.types == QStringLiteral("h") && m.args.value(0).toLongLong() == 1;
    })) << dump();
    send("/mivo/userName/removeSignInterpreter", {QStringLiteral("Ana Lima")});
    // Back to the local user alone: a second list with one interpreter.
    ASSERT_TRUE(waitUntil([&] {
        int single = 0;
        for (const auto& m : at("/mivoosc/signInterpreterList"))
            single += m.types == QStringLiteral("hs") ? 1 : 0;
        // The first single-pair list came when the local user was added and is still among the
        // messages, so `waitFor` would succeed at once. Only a count of two proves the removal.
        return single == 2;
    })) << dump();
    send("/mivo/stopSignInterpretation");
    ASSERT_TRUE(waitFor("/mivoosc/signInterpretationStatus", [](const auto& m) {
        // The value 2 tells the stop from the earlier start, which reported 1.
        return m.types == QStringLiteral("h") && m.args.value(0).toLongLong() == 2;
    })) << dump();
    send("/mivo/getSignInterpretationList");
    send("/mivo/getAllSignLanguageList");
    // One language list already arrived unasked from the scenario's event, so a reply to the
    // request brings the count to at least two.
    ASSERT_TRUE(waitUntil([&] { return at("/mivoosc/signLanguageList").size() >= 2; })) << dump();
    EXPECT_EQ(program.terminate(), 0);
}
