// The ISO audio outputs in the real program: a private PulseAudio server with
// an eight-channel null sink, a settings document that chose it, a simulated
// meeting with one participant, and oscdump as the OSC client that reads the
// routing and levels back.

#include "ProgramSupport.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kAudioOutputsShow = R"({
  "meeting": {"number": "555000333", "topic": "Audio"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "rosa", "name": "Rosa", "persistentId": "pid-rosa", "video": false}
  ]
})";

// Rosa talks, loses her connection at 8 s and is back a second later under a
// new SDK id with the same persistent id, and talks again.
const QByteArray kRejoinShow = R"({
  "meeting": {"number": "555000334", "topic": "Audio rejoin"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "rosa", "name": "Rosa", "persistentId": "pid-rosa", "video": false},
    {"time": 2, "event": "speech", "user": "rosa", "duration": 5},
    {"time": 8, "event": "lostConnection", "user": "rosa", "rejoinAfter": 1},
    {"time": 10, "event": "speech", "user": "rosa", "duration": 60}
  ]
})";

// A settings document that chose the sink "ISO8" in an earlier run; with
// `capture` the capture engine starts with the meeting (and the meeting's
// raw audio with it).
void writeChosenSink(const Program& program, bool capture)
{
    const QString folder = program.home() + QStringLiteral("/data/MivoISO/MivoISO");
    QDir().mkpath(folder);
    const QJsonObject audio{{"devices", QJsonArray{QJsonObject{{"deviceName", "ISO8"}, {"deviceID", 0}}}},
                            {"sortOrder", "manual"}};
    QFile document(folder + QStringLiteral("/cachedData.json"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    QJsonArray stores{QStringLiteral("audioStore"), QString::fromUtf8(QJsonDocument(audio).toJson(QJsonDocument::Compact))};
    if (capture)
        stores << QStringLiteral("captureEngineStore")
               << QString::fromUtf8(QJsonDocument(QJsonObject{{"autoStartOnMeetingJoin", true}}).toJson(QJsonDocument::Compact));
    document.write(QJsonDocument(stores).toJson(QJsonDocument::Compact));
}

// Per channel, the root mean square of interleaved eight-channel frames.
std::vector<double> channelRMS(const std::vector<float>& s)
{
    std::vector<double> e(8);
    for (std::size_t i = 0; i < s.size(); ++i)
        e[i % 8] += double(s[i]) * s[i];
    for (auto& v : e)
        v = std::sqrt(v / double(std::max<std::size_t>(1, s.size() / 8)));
    return e;
}

// The lines oscdump printed for `path`, in order.
QStringList linesOf(const QString& text, const QString& path)
{
    QStringList out;
    for (const auto& line : text.split(QLatin1Char('\n')))
        if (line.contains(path + QLatin1Char(' ')))
            out << line.mid(line.indexOf(path));
    return out;
}

// A private sound server with the sink "ISO8", oscdump as the OSC client,
// and the program to run against them.
class AudioOutputsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("iso8"), 8, QStringLiteral("ISO8")}}));
        ASSERT_TRUE(dump.started());
        program.setOscPorts(rx, dump.port());
        program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
    }
    // Starts the program on `show` with the sink chosen; waits until it is bound.
    void start(const QByteArray& show, bool capture)
    {
        writeChosenSink(program, capture);
        QFile file(dir.filePath(QStringLiteral("show.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(show);
        file.close();
        ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), file.fileName()}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Audio devices: sound server connected"), 30s))
            << program.output().right(4000).toStdString();
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("found a previously orphaned audio device - ISO8"), 30s))
            << program.output().right(4000).toStdString();
    }

    PulseAudioServer pulse;
    OscDumpProcess dump;
    OscTestPeer client;
    const std::uint16_t rx = freeUdpPort();
    QTemporaryDir dir;
    Program program;
};

} // namespace

TEST_F(AudioOutputsE2E, RoutingAndLevelsOfAChosenSinkReachOscdump)
{
    start(kAudioOutputsShow, false); // the operator chose the sink in an earlier run
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(dump.waitFor(QStringLiteral("\"Rosa\""), 60s)) << "Rosa joined";

    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/userName/audioISO"), {QStringLiteral("Rosa"), 3}));
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/setAudioMode"), {5, QStringLiteral("mix")}));
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/setAudioGainReduction"), {5, QStringLiteral("-10 dB")}));
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/getAudioRouting")));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/audioRouting siisss \"ISO8\" 8 8 "), 30s))
        << dump.text().toStdString() << program.output().right(3000).toStdString();
    const QStringList routing = linesOf(dump.text(), QStringLiteral("/mivoosc/audioRouting"));
    ASSERT_EQ(routing.size(), 8);
    EXPECT_EQ(routing[0], QStringLiteral("/mivoosc/audioRouting siisss \"ISO8\" 8 1 \"Off\" \"-1\" \"\""));
    EXPECT_EQ(routing[2], QStringLiteral("/mivoosc/audioRouting siisss \"ISO8\" 8 3 \"Participant\" \"-1\" \"Rosa\""));
    EXPECT_EQ(routing[4], QStringLiteral("/mivoosc/audioRouting siisss \"ISO8\" 8 5 \"Mix\" \"-4\" \"\""));

    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/getAudioLevels")));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/audioLevels iii 1 8 "), 30s)) << dump.text().toStdString();
    const QStringList levels = linesOf(dump.text(), QStringLiteral("/mivoosc/audioLevels"));
    ASSERT_EQ(levels.size(), 8);
    for (int c = 0; c < 8; ++c)
        EXPECT_TRUE(levels[c].startsWith(QStringLiteral("/mivoosc/audioLevels iii 1 %1 ").arg(c + 1))) << levels[c].toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

// A channel in interpretation mode carries its language once interpretation
// starts while the capture engine runs: the program subscribes to the raw
// audio again, and only such a subscription hears the interpreters.
TEST_F(AudioOutputsE2E, InterpretationAudioReachesItsChannelAfterTheEngineStarts)
{
    // The sink chosen, the engine starting with the meeting and no permission asked of the host.
    const QJsonObject audio{{"devices", QJsonArray{QJsonObject{{"deviceName", "ISO8"}, {"deviceID", 0}}}},
                            {"sortOrder", "manual"}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"),
                           QJsonDocument(QJsonArray{QStringLiteral("audioStore"), compact(audio),
                                                    QStringLiteral("captureEngineStore"), compact(engine)})
                               .toJson(QJsonDocument::Compact))
                     .isEmpty());
    const QString show = writeFile(program.home() + QStringLiteral("/interpretation.json"), R"({
      "meeting": {"number": "555000334", "topic": "Interpretation"},
      "localUser": {"name": "MivoISO Control", "role": "host"},
      "events": [
        {"time": 0, "event": "operator", "action": "start"},
        {"time": 1, "event": "join", "user": "rosa", "name": "Rosa", "persistentId": "pid-rosa", "video": false},
        {"time": 1, "event": "interpretationLanguages", "languages": ["French"]},
        {"time": 1.5, "event": "speech", "user": "rosa", "duration": 120},
        {"time": 8, "event": "interpretation", "on": true}
      ]
    })");
    ASSERT_FALSE(show.isEmpty());

    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), show}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("found a previously orphaned audio device - ISO8"), 30s))
        << program.output().right(4000).toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 30s))
        << program.output().right(4000).toStdString();
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/setAudioChannelLanguage"), {3, QStringLiteral("French")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Interpretation Started"), 30s))
        << program.output().right(4000).toStdString();

    // The channel's level, read over OSC until it shows sound.
    int best = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (best == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/getAudioLevels")));
        waitUntil([] { return false; }, 300ms);
        for (const auto& line : linesOf(dump.text(), QStringLiteral("/mivoosc/audioLevels")))
            if (line.startsWith(QStringLiteral("/mivoosc/audioLevels iii 1 3 ")))
                best = std::max(best, line.section(QLatin1Char(' '), -1).toInt());
    }
    EXPECT_GT(best, 0) << "the French channel stays silent\n" << program.output().right(4000).toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

// A Participant channel routed over OSC plays its participant again after
// she drops out and comes back under a new SDK id (same persistent id), and
// the routing report still names her on it.
TEST_F(AudioOutputsE2E, AParticipantChannelPlaysItsParticipantAgainAfterARejoin)
{
    start(kRejoinShow, true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(dump.waitFor(QStringLiteral("\"Rosa\""), 60s)) << "Rosa joined";
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/userName/audioISO"), {QStringLiteral("Rosa"), 3}));
    // Her first words reach channel 3 alone.
    const std::vector<int> positions = PulseAudioServer::defaultPositions(8);
    const auto before = channelRMS(pulse.record(QStringLiteral("iso8"), positions, 1.5));
    EXPECT_GT(before[2], 1e-3) << "Rosa on channel 3 before she drops\n" << program.output().right(3000).toStdString();

    // Back under a new id: "online" again after her "offline".
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/user/offline ssii \"pid-rosa\""), 60s)) << dump.text().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString text = dump.text();
            return text.indexOf(QStringLiteral("/mivoosc/user/online ssii \"pid-rosa\""),
                                text.indexOf(QStringLiteral("/mivoosc/user/offline ssii \"pid-rosa\""))) >= 0;
        },
        30s))
        << dump.text().toStdString();
    // Her speech after the return (from 10 s of the show on).
    std::vector<double> after;
    ASSERT_TRUE(waitUntil(
        [&] {
            after = channelRMS(pulse.record(QStringLiteral("iso8"), positions, 1.0));
            return after[2] > 1e-3;
        },
        20s))
        << "channel 3 stayed silent after the rejoin\n" << program.output().right(3000).toStdString();
    for (int c : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_LT(after[std::size_t(c)], after[2] * 1e-3) << "channel " << c + 1;

    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/getAudioRouting")));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/audioRouting siisss \"ISO8\" 8 8 "), 30s)) << dump.text().toStdString();
    const QStringList routing = linesOf(dump.text(), QStringLiteral("/mivoosc/audioRouting"));
    ASSERT_EQ(routing.size(), 8);
    EXPECT_EQ(routing[2], QStringLiteral("/mivoosc/audioRouting siisss \"ISO8\" 8 3 \"Participant\" \"-1\" \"Rosa\""));
    EXPECT_EQ(program.terminate(), 0);
}
