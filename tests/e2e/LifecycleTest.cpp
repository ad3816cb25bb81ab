#include "ProgramSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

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

// The program's main thread, where OSC is answered, asks for a higher nice
// level at start-up; the raise stays with it (threads it starts begin at
// normal priority) and it never takes a real-time class. Where the system
// refuses, or the switch leaves it at normal priority, one line says why.
TEST(LifecycleTest, TheMainThreadAsksForARaisedPriorityButNeverARealtimeClass)
{
    struct Case {
        const char* name;
        const char* mainPriority;
        bool mayRaise;
    };
    const Case cases[] = {{"asks", "raised", true}, {"switched off", "normal", false}};
    const QString refused = QStringLiteral("Raised priority not granted; the main thread keeps the priority it started with: ");
    errno = 0;
    const int startedAt = ::getpriority(PRIO_PROCESS, 0); // what the program inherits from this test
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        program.setEnvironmentValue(QStringLiteral("MIVO_MAIN_PRIORITY"), QString::fromLatin1(c.mainPriority));
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Welcome to MivoISO"))) << program.output().toStdString();
        const auto pid = program.process().processId();
        struct Task {
            int nice = 0, policy = -1;
        };
        // Nice level (field 19) and policy (field 41) of each thread, the main thread's id being the process's.
        auto task = [pid](const QString& tid) {
            QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(QString::number(pid), tid));
            Task t;
            if (!stat.open(QIODevice::ReadOnly))
                return t;
            const QString text = QString::fromLatin1(stat.readAll());
            const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
            if (fields.size() > 38) {
                t.nice = fields[16].toInt();
                t.policy = fields[38].toInt();
            }
            return t;
        };
        const Task main = task(QString::number(pid));
        EXPECT_EQ(main.policy, 0) << "SCHED_OTHER, never a real-time class";
        int raisedOthers = 0;
        for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (tid != QString::number(pid))
                raisedOthers += task(tid).nice < 0;
        EXPECT_EQ(raisedOthers, 0) << "threads the main thread starts begin at normal priority";
        const int lines = int(program.output().count(refused));
        if (c.mayRaise && main.nice < 0) {
            EXPECT_GE(main.nice, -11);
            EXPECT_LE(startedAt, 0) << "a program started lowered keeps its level";
            EXPECT_EQ(lines, 0) << program.output().toStdString();
        } else {
            // As started: normal priority, or the level this test itself runs at.
            EXPECT_EQ(main.nice, std::max(startedAt, 0));
            EXPECT_EQ(lines, 1) << program.output().toStdString();
            if (!c.mayRaise) {
                EXPECT_TRUE(program.output().contains(refused + QStringLiteral("switched off by MIVO_MAIN_PRIORITY=normal")));
            }
        }
        std::printf("%s: main thread nice %d, policy %d\n", c.name, main.nice, main.policy);
        EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
    }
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
