#include "ProgramSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

using namespace mivo::test;

namespace {

// An ended program that went through the quit sequence and exited with 0.
void expectQuitThroughTheQuitSequence(Program& program)
{
    program.waitForOutput(QStringLiteral("MivoISO: quit\n"), std::chrono::seconds(1));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.output().toStdString();
    EXPECT_EQ(program.process().exitCode(), 0) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("MivoISO: quit step: save settings and stop autosave")))
        << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("MivoISO: quit\n"))) << program.output().toStdString();
}

} // namespace

TEST(LifecycleTest, HeadlessStartsLogsTheBannerAndQuitsCleanlyOnSigterm)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Welcome to MivoISO"))) << program.output().toStdString();
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("Launch time: ")));
    EXPECT_TRUE(program.output().contains(QStringLiteral("Version 3.0.0b1 (beta)")));
    // Small pages only: a buffer left unwritten takes no memory, whatever the
    // system's huge-page policy or the encoder library asks for.
    QFile status(QStringLiteral("/proc/%1/status").arg(program.process().processId()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const auto thp = QRegularExpression(QStringLiteral("THP_enabled:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    if (thp.hasMatch()) { // kernels before 5.0 do not tell
        EXPECT_EQ(thp.captured(1), QStringLiteral("0"));
    }
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("MivoISO: quit")));
}

TEST(LifecycleTest, SigtermRunsTheQuitStepsInOrderAndDropsEveryServiceBeforeMainReturns)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "))) << program.output().toStdString();
    ASSERT_EQ(program.terminate(), 0) << program.output().toStdString();
    const QStringList lines = program.output().split(QLatin1Char('\n'));
    // The first line that starts with `prefix` (the closing line must match whole).
    auto at = [&](const QString& prefix) {
        const bool whole = prefix == QLatin1String("MivoISO: quit");
        for (int i = 0; i < lines.size(); ++i)
            if (whole ? lines[i] == prefix : lines[i].startsWith(prefix))
                return i;
        return -1;
    };
    const QStringList order{"MivoISO: quit step: stop receiving OSC",
                            "MivoISO: quit step: save settings and stop autosave",
                            "MivoISO: quit step: leave meeting",
                            "MivoISO: quit step: unInitSDK",
                            "MivoISO: meeting SDK uninitialised",
                            "MivoISO: quit step: drain background requests",
                            "MivoISO: quit step: destroy services",
                            "MivoISO: services destroyed: ",
                            "MivoISO: quit"};
    int previous = -1;
    for (const QString& line : order) {
        const int i = at(line);
        EXPECT_GT(i, previous) << line.toStdString() << "\n" << program.output().toStdString();
        previous = std::max(previous, i);
    }
    // The services went in reverse order of creation: the clock, made first, went last.
    const QString destroyed = lines.value(at(QStringLiteral("MivoISO: services destroyed: ")));
    const QStringList names = destroyed.mid(QStringLiteral("MivoISO: services destroyed: ").size()).split(QStringLiteral(", "));
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last(), QStringLiteral("Clock")) << destroyed.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("MivoSDK"))) << destroyed.toStdString();
    EXPECT_LT(names.indexOf(QStringLiteral("MOSCManager")), names.indexOf(QStringLiteral("MOSCLogging")));
    // Nothing left to die as a static after main returns.
    EXPECT_FALSE(program.output().contains(QStringLiteral("services still alive")));
    EXPECT_FALSE(program.output().contains(QStringLiteral("services left at exit")));
}

// SIGTERM while the program is still starting waits for the start-up to
// end, then quits through the quit sequence: it never kills the program
// half-started. It comes as soon as the program runs a second thread (its
// console writer, the first thing main makes), seconds before the first
// log line.
TEST(LifecycleTest, SigtermDuringStartUpQuitsThroughTheQuitSequence)
{
    Program program;
    ASSERT_TRUE(program.start());
    const QString status = QStringLiteral("/proc/%1/status").arg(program.process().processId());
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile f(status);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QString text = QString::fromLatin1(f.readAll());
            const auto m = QRegularExpression(QStringLiteral("Threads:\\s+(\\d+)")).match(text);
            return m.hasMatch() && m.captured(1).toInt() >= 2;
        },
        std::chrono::seconds(20)));
    EXPECT_FALSE(program.output().contains(QLatin1Char('['))) << "start-up has only begun";
    ::kill(pid_t(program.process().processId()), SIGTERM);
    ASSERT_TRUE(program.process().waitForFinished(60000)) << program.output().toStdString();
    expectQuitThroughTheQuitSequence(program);
}

// SIGTERM at 20 moments spread over the first two seconds, from before the
// program's libraries are loaded to the end of its start-up: every run quits
// through the quit sequence with status 0. Four programs start at a time.
TEST(LifecycleTest, SigtermAtAnyMomentOfTheFirstTwoSecondsQuitsThroughTheQuitSequence)
{
    constexpr int kMoments = 20;
    constexpr int kAtATime = 4;
    for (int first = 0; first < kMoments; first += kAtATime) {
        std::vector<std::unique_ptr<Program>> programs;
        std::vector<QElapsedTimer> since(kAtATime);
        std::vector<bool> sent(kAtATime, false);
        for (int k = 0; k < kAtATime; ++k) {
            programs.push_back(std::make_unique<Program>());
            ASSERT_TRUE(programs.back()->start());
            since[std::size_t(k)].start();
        }
        // Moments of 0.1 s to 2.0 s after the start.
        const auto momentOf = [&](int k) { return qint64(first + k + 1) * 100; };
        ASSERT_TRUE(waitUntil(
            [&] {
                bool all = true;
                for (int k = 0; k < kAtATime; ++k) {
                    if (!sent[std::size_t(k)] && since[std::size_t(k)].elapsed() >= momentOf(k)) {
                        ::kill(pid_t(programs[std::size_t(k)]->process().processId()), SIGTERM);
                        sent[std::size_t(k)] = true;
                    }
                    all = all && sent[std::size_t(k)];
                }
                return all;
            },
            std::chrono::seconds(10)));
        for (int k = 0; k < kAtATime; ++k) {
            Program& program = *programs[std::size_t(k)];
            SCOPED_TRACE(QStringLiteral("SIGTERM after %1 ms").arg(momentOf(k)).toStdString());
            ASSERT_TRUE(waitUntil([&] { return program.process().state() == QProcess::NotRunning; },
                                  std::chrono::seconds(90)))
                << program.output().toStdString();
            expectQuitThroughTheQuitSequence(program);
        }
    }
}

TEST(LifecycleTest, BadCommandLineIsRefusedWithUsage)
{
    Program program;
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--bogus")}));
    ASSERT_TRUE(program.process().waitForFinished(20000));
    EXPECT_EQ(program.process().exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(program.process().readAll()).contains(QStringLiteral("usage: mivoiso")));
}
