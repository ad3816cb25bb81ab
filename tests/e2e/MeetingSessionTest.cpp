// Joining the simulated meeting over OSC with the real liblo tools as the
// peer (oscsend sends, oscdump listens), and the status sequences and
// failure texts the program gives for joins, ends and refusals.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace mivo::test;

namespace {

// oscdump on a free port: every message the program sends, one per line.
class OscDump {
public:
    // The port is fixed in the initialiser list because the body passes it to oscdump and the
    // fixture later hands the same number to the program through port().
    OscDump() : port_(freeUdpPort())
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // With -L oscdump writes line by line even into a pipe; otherwise its output could sit in
        // a buffer while waitFor() polls for it.
        process_.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(port_)});
        process_.waitForStarted(5000);
    }
    // oscdump listens until it is stopped, so it is killed, then waited for, so that process_ is
    // not destroyed while its child still runs.
    ~OscDump()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    std::uint16_t port() const { return port_; }
    // readAll() hands over each byte only once, so the new output is appended to text_ and every
    // caller sees the whole transcript since the start.
    QString lines()
    {
        text_ += QString::fromUtf8(process_.readAll());
        return text_;
    }
    // Searches the whole transcript, so a message that arrived before the call satisfies it at
    // once. To wait for a repeat of an earlier message, count the occurrences instead.
    bool waitFor(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return waitUntil([&] { return lines().contains(text); }, timeout);
    }

private:
    std::uint16_t port_;
    QProcess process_;
    QString text_;
};

// Members are destroyed in reverse order: program goes first, while the listener it sends to and
// the directory holding its scenario still exist.
class MeetingSessionE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        rx = freeUdpPort();
        // The program listens on rx, where the tests aim oscsend, and sends to the port oscdump
        // holds. Both are set here, ahead of the launch in start().
        program.setOscPorts(rx, dump.port());
    }

    // Starts the program on a scenario and waits until the SDK is authorised.
    void start(const QByteArray& scenario)
    {
        const QString path = dir.filePath(QStringLiteral("show.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(scenario);
        // Closing flushes the scenario to disk before the program is launched to read it.
        f.close();
        ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Auth: onMivoSDKAuthReturn — SDK authorization successful"),
                                          std::chrono::seconds(60)))
            << program.output().toStdString();
        // The endpoint is up once the banner is out.
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Welcome to MivoISO")));
    }

    QTemporaryDir dir;
    OscDump dump;
    std::uint16_t rx = 0;
    Program program;
};

// Two guests who talk in turn for a minute.
QByteArray showScenario()
{
    QByteArray events = R"({"time": 0, "event": "join", "user": "ann", "name": "Ann"},
    {"time": 0, "event": "join", "user": "ben", "name": "Ben"})";
    // Turns start at 2, 6, 10 and so on up to 58. t / 4 gives 0, 1, 2, so ann speaks at 2, ben at
    // 6, ann at 10; each speaks for 3 seconds, leaving a second of silence. Each entry brings its
    // own leading comma, so the list must already hold the joins.
    for (int t = 2; t < 60; t += 4)
        events += QByteArray(R"(, {"time": )") + QByteArray::number(t) + R"(, "event": "speech", "user": ")" +
                  ((t / 4) % 2 ? "ben" : "ann") + R"(", "duration": 3})";
    return R"({"meeting": {"number": "123456789", "passcode": "pw", "topic": "Show"}, "events": [)" + events + "]}";
}

} // namespace

TEST_F(MeetingSessionE2E, JoinMeetingOverOscEntersTheMeetingAndReportsItsStatusAndSpeakers)
{
    start(showScenario());
    // "sss" is the OSC type string for the three arguments: number, passcode and display name. The
    // number is sent with spaces, and the log line expected below has it without them.
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/joinMeeting"), QStringLiteral("sss"), QStringLiteral("123 456 789"),
                             QStringLiteral("pw"), QStringLiteral("Op")}));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/meetingStatusChanged iii 3 0 0"))) << dump.lines().toStdString()
                                                                                            << program.output().toStdString();
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("[SimMeeting] entered meeting 123456789 as Op")));
    EXPECT_TRUE(program.output().contains(QStringLiteral("[3] Join meeting with error code: Success")));
    // The passcode never reaches the log.
    EXPECT_TRUE(program.output().contains(QStringLiteral("\"123 456 789\", \"****\", \"Op\"")));
    // Checked after the masked argument line has been found, so the absence is tested on a log
    // that already covers the join. The quotes limit the search to the passcode printed as an
    // argument.
    EXPECT_FALSE(program.output().contains(QStringLiteral("\"pw\"")));

    // As the guests talk, each new active speaker is announced with its identity.
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/user/activeSpeaker"), std::chrono::seconds(60)))
        << dump.lines().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            // One copy of the transcript serves all three searches. The two names may arrive many
            // polls apart, which works because lines() keeps the earlier text.
            const QString d = dump.lines();
            return d.contains(QStringLiteral("activeSpeaker")) && d.contains(QStringLiteral("\"Ann\"")) &&
                   d.contains(QStringLiteral("\"Ben\""));
        },
        std::chrono::seconds(60)))
        << dump.lines().toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

// The four refusals run one after another in a single program, so each wait looks for a text that
// the earlier refusals do not produce.
TEST_F(MeetingSessionE2E, RefusedJoinsShowTheirFailureTexts)
{
    start(showScenario());
    // Not a meeting number: refused before the SDK is asked.
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/joinMeeting"), QStringLiteral("sss"), QStringLiteral("12 34x"),
                             QStringLiteral(""), QStringLiteral("Op")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral(
        "[3] [Meeting] Failed to join meeting: The meeting ID is missing or not a valid Mivo meeting number. Enter the "
        "9\u201311 digit ID from the invite.")))
        << program.output().toStdString();
    // Arguments missing: the command is refused with its text.
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/joinMeeting"), QStringLiteral("ss"), QStringLiteral("123456789"),
                             QStringLiteral("pw")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("no username sent"))) << program.output().toStdString();
    // The meeting refuses the passcode: connecting, then failed with error 4, and one alert.
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/joinMeeting"), QStringLiteral("sss"), QStringLiteral("123456789"),
                             QStringLiteral("nope"), QStringLiteral("Op")}));
    // The integers are the status, the error and the end reason: 6 is failed and 4 the wrong
    // passcode, the same number the alert shows in brackets.
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/meetingStatusChanged iii 6 4 0"))) << dump.lines().toStdString();
    // No wait is needed: connecting comes before the failure just seen, so it must already be in
    // the transcript.
    EXPECT_TRUE(dump.lines().contains(QStringLiteral("/mivoosc/meetingStatusChanged iii 1 0 0")));
    ASSERT_TRUE(program.waitForOutput(
        QStringLiteral("[3] [Meeting] Failed to join meeting: The meeting passcode is incorrect. Check the passcode from "
                       "the invite and try again. (MivoSDKMeetingError: 4)")))
        << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("[3] got meeting status Join/Start meeting failed.")));
    // A meeting that does not exist.
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/makJoin"), QStringLiteral("sss"), QStringLiteral("KEY"),
                             QStringLiteral("999888777"), QStringLiteral("Op")}));
    // 999888777 differs from the scenario's 123456789, which gives error 8 instead of the
    // passcode's 4.
    ASSERT_TRUE(program.waitForOutput(
        QStringLiteral("[3] [Meeting] Failed to join meeting: That meeting does not exist. Check the meeting ID or invite "
                       "link and try again. (MivoSDKMeetingError: 8)")))
        << program.output().toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

TEST_F(MeetingSessionE2E, AMeetingTheSimulationEndsOrLosesGivesItsStatusSequence)
{
    // The connection drops once the test has seen the operator in the
    // meeting, and the meeting ends once it has seen the reconnection.
    const QString drop = dir.filePath(QStringLiteral("drop")), end = dir.filePath(QStringLiteral("end"));
    // Every event is at time 0, so the cues alone hold back the drop and the end. The operator
    // joins by a scenario event, so no OSC command is sent. The two-argument arg() fills both
    // paths in one pass, leaving any % sequence inside a path alone.
    start(QStringLiteral(R"({
      "meeting": {"number": "123456789", "passcode": "pw"},
      "settings": {"reconnectDelay": 1},
      "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann"},
        {"time": 0, "event": "operator", "action": "join", "displayName": "Op"},
        {"time": 0, "event": "cue", "path": "%1"},
        {"time": 0, "event": "drop"},
        {"time": 0, "event": "cue", "path": "%2"},
        {"time": 0, "event": "end"}
      ]
    })")
              .arg(drop, end)
              .toUtf8());
    const QString inMeeting = QStringLiteral("/mivoosc/meetingStatusChanged iii 3 0 0");
    ASSERT_TRUE(dump.waitFor(inMeeting)) << dump.lines().toStdString() << program.output().toStdString();
    ASSERT_FALSE(writeFile(drop, {}).isEmpty());
    // The first entry's message stays in the transcript, so waitFor() would return at once; a
    // second occurrence proves the reconnection.
    ASSERT_TRUE(waitUntil([&] { return dump.lines().count(inMeeting) >= 2; }, std::chrono::seconds(60)))
        << dump.lines().toStdString() << program.output().toStdString();
    ASSERT_FALSE(writeFile(end, {}).isEmpty());
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/meetingStatusChanged iii 7 0 2"), std::chrono::seconds(60)))
        << dump.lines().toStdString() << program.output().toStdString();
    // Taken after the final status has arrived, so this one copy holds the complete sequence.
    const QString d = dump.lines();
    const QStringList order = {QStringLiteral("iii 1 0 0"), QStringLiteral("iii 3 0 0"), QStringLiteral("iii 5 0 0"),
                               QStringLiteral("iii 3 0 0"), QStringLiteral("iii 7 0 2")};
    qsizetype at = 0;
    for (const QString& step : order) {
        // Searching from the last match makes the second "iii 3 0 0" count only after "iii 5 0 0".
        // Other messages may lie between the steps.
        at = d.indexOf(step, at);
        // A miss has to stop the loop: -1 would become 0 below, and the next step would be
        // searched from the beginning again.
        ASSERT_GE(at, 0) << step.toStdString() << "\n" << d.toStdString();
        ++at;
    }
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("[3] got meeting status Reconnecting meeting server status.")));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("[3] got meeting status Meeting ends.")));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("[3] got meeting end reason Meeting ended by host")));
    // Neither the lost connection nor the host's ending may raise the failed-join alert. It is
    // checked last, once the end reason has been logged.
    EXPECT_FALSE(program.output().contains(QStringLiteral("[Meeting] Failed")));
    EXPECT_EQ(program.terminate(), 0);
}
