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

const QByteArray kShow = R"({
  "meeting": {"number": "555000333", "topic": "Audio"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "rosa", "name": "Rosa", "persistentId": "pid-rosa", "video": false}
  ]
})";

// The lines oscdump printed for `path`, in order.
QStringList linesOf(const QString& text, const QString& path)
{
    QStringList out;
    for (const auto& line : text.split(QLatin1Char('\n')))
        if (line.contains(path + QLatin1Char(' ')))
            out << line.mid(line.indexOf(path));
    return out;
}

} // namespace

TEST(AudioOutputsE2E, RoutingAndLevelsOfAChosenSinkReachOscdump)
{
    if (!PulseAudioServer::available())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.start({{QStringLiteral("iso8"), 8, QStringLiteral("ISO8")}}));
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    OscTestPeer client;
    const std::uint16_t rx = freeUdpPort();

    Program program;
    program.setOscPorts(rx, dump.port());
    program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
    // The operator chose the sink in an earlier run.
    const QString folder = program.home() + QStringLiteral("/data/MivoISO/MivoISO");
    QDir().mkpath(folder);
    const QJsonObject audio{{"devices", QJsonArray{QJsonObject{{"deviceName", "ISO8"}, {"deviceID", 0}}}},
                            {"sortOrder", "manual"}};
    QFile document(folder + QStringLiteral("/cachedData.json"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(QJsonDocument(QJsonArray{QStringLiteral("audioStore"),
                                            QString::fromUtf8(QJsonDocument(audio).toJson(QJsonDocument::Compact))})
                       .toJson(QJsonDocument::Compact));
    document.close();
    QTemporaryDir dir;
    QFile show(dir.filePath(QStringLiteral("audio.json")));
    ASSERT_TRUE(show.open(QIODevice::WriteOnly));
    show.write(kShow);
    show.close();

    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), show.fileName()}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Audio devices: sound server connected"), 30s))
        << program.output().right(4000).toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("found a previously orphaned audio device - ISO8"), 30s))
        << program.output().right(4000).toStdString();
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
TEST(AudioOutputsE2E, InterpretationAudioReachesItsChannelAfterTheEngineStarts)
{
    if (!PulseAudioServer::available())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.start({{QStringLiteral("iso8"), 8, QStringLiteral("ISO8")}}));
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    OscTestPeer client;
    const std::uint16_t rx = freeUdpPort();

    Program program;
    program.setOscPorts(rx, dump.port());
    program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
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
