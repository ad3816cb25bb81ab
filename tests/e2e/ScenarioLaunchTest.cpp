// The program and its meeting scenario: a malformed file stops the launch
// with a message naming the fault; a good one drives the simulated meeting.

#include "ProgramSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace mivo::test;

// The file is well-formed JSON but incomplete, and the program has to end by itself: no
// terminate() is sent, and the exit code is read after the wait has seen the process finish.
TEST(ScenarioLaunchTest, MalformedScenarioStopsTheLaunchWithItsMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("show.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Event 0 is complete, while the "speech" event after it has no "duration". Positions count
    // from 0, so the message has to name events[1].
    f.write(R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "join", "user": "a"}, {"time": 2, "event": "speech", "user": "a"}]})");
    f.close();

    Program program;
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
    ASSERT_TRUE(program.process().waitForFinished(20000));
    // readAll() adds what is still unread in the process's buffer, so a message printed just
    // before the exit is found too.
    const QString out = program.output() + QString::fromUtf8(program.process().readAll());
    EXPECT_NE(program.process().exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("scenario file ") + path
                             + QStringLiteral(": events[1] (\"speech\"): field \"duration\" is missing")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("The program does not start a half-loaded meeting."))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Welcome to MivoISO"))) << out.toStdString();
}

TEST(ScenarioLaunchTest, ExampleScenarioDrivesTheSimulatedMeeting)
{
    Program program;
    // MIVO_SOURCE_DIR has to expand to a string literal, because the compiler joins it with the
    // path that follows.
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"),
                               QStringLiteral(MIVO_SOURCE_DIR "/docs/example-scenario.json")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Mivo Meeting SDK Version 6.3.0 (simulated meeting)")))
        << program.output().toStdString();
    // Seeing a participant join shows that events are being played, so the quit below happens
    // during a running meeting.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SimMeeting] scenario: \"guest2\" joins as"))) << program.output().toStdString();
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
}
