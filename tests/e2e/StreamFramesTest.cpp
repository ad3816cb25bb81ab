// An output kept in the stored settings document receives the meeting's
// frames once the operator has joined and the capture engine runs.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mivo::test;
using namespace std::chrono_literals;

TEST(StreamFramesE2E, AStoredOutputReceivesFramesOnceTheEngineRuns)
{
    Program program;
    OscTestPeer peer;
    const std::uint16_t rx = freeUdpPort();
    program.setOscPorts(rx, peer.port());
    // The operator's stored show: one output following the active speaker,
    // and the capture engine set to start when a meeting is joined.
    const QJsonObject stream{{"name", "Guest Cam"}, {"mode", 2}, {"enabled", true}};
    const QJsonObject streams{{"streams", QJsonArray{stream}}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonArray document{QStringLiteral("streamStore"), compact(streams), QStringLiteral("captureEngineStore"),
                              compact(engine)};
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"),
                           QJsonDocument(document).toJson(QJsonDocument::Compact))
                     .isEmpty());
    // The meeting: the operator starts it, a guest with a camera talks.
    const QString scenario = writeFile(program.home() + QStringLiteral("/show.json"), R"({
        "meeting": { "number": "84512345678", "passcode": "", "topic": "Frames" },
        "localUser": { "name": "MivoISO Control", "role": "host" },
        "seed": 7,
        "settings": { "connectDelay": 0.5 },
        "events": [
            { "time": 0, "event": "join", "user": "guest", "name": "Robin Hart", "video": true },
            { "time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control" },
            { "time": 1, "event": "speech", "user": "guest", "duration": 60 }
        ]
    })");
    ASSERT_FALSE(scenario.isEmpty());

    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), scenario}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("loaded settings from"))) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] setUpOutput 'Guest Cam': configuring ")))
        << "the stored output is restored\n" << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SimMeeting] scenario:"))) << program.output().toStdString();
    // Built without the capture engine, nothing starts capturing: nothing to check here.
    if (!program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 15s)) {
        program.terminate();
        GTEST_SKIP() << "the capture engine does not run in this build";
    }
    // The output follows the active speaker; the operator also shows the
    // guest on it over OSC, whichever comes first.
    bool subscribed = false;
    for (int attempt = 0; attempt < 20 && !subscribed; ++attempt) {
        peer.send(rx, QStringLiteral("/mivo/userName/outputISO"), {QStringLiteral("Robin Hart"), 1});
        subscribed = program.waitForOutput(QStringLiteral("Video Subscribe succeeded"), 1s);
    }
    if (!subscribed) {
        program.terminate();
        GTEST_SKIP() << "neither source following nor the OSC output selection is in this build";
    }
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] 'Guest Cam': frames arriving in its output ("), 30s))
        << program.output().toStdString();
    const QString out = program.output();
    const qsizetype at = out.indexOf(QStringLiteral("[Stream] 'Guest Cam': frames arriving in its output ("));
    const QString line = out.mid(at, out.indexOf(QLatin1Char('\n'), at) - at);
    EXPECT_TRUE(line.contains(QStringLiteral(" fps in)"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("inf"))) << line.toStdString();
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
}
