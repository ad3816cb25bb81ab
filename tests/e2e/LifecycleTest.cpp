#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace mivo::test;
using namespace std::chrono_literals;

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

// The quit steps of `output`, in their order, each once.
void expectQuitStepsInOrder(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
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
        EXPECT_GT(i, previous) << line.toStdString() << "\n" << output.toStdString();
        previous = std::max(previous, i);
    }
}

// A signal mask of /proc/<pid>/status ("SigCgt:", "SigIgn:").
quint64 signalMask(pid_t pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().toULongLong(nullptr, 16);
    return 0;
}

// A moment of start-up at which a signal is sent: `afterMs` after the start,
// or as soon as the program says it begins the start-up step `step`.
struct Moment {
    int afterMs = 0;
    const char* step = nullptr;
    QString label() const
    {
        return step ? QStringLiteral("at start step \"%1\"").arg(QLatin1String(step))
                    : QStringLiteral("%1 ms after the start").arg(afterMs);
    }
};

// Starts one program per moment, four at a time (with windows on `display`
// when one is given), sends `signal` at its moment, and checks that every
// run quits through the quit sequence with status 0 and its settings saved.
// Returns where each signal found its program, as the program said.
QStringList signalAtMoments(int signal, const std::vector<Moment>& moments, const QString& display = {})
{
    constexpr std::size_t kAtATime = 4;
    const QString received = QString::fromLatin1(signal == SIGHUP ? "SIGHUP" : "SIGTERM") + QStringLiteral(" received");
    QStringList landed;
    for (std::size_t first = 0; first < moments.size(); first += kAtATime) {
        const std::size_t count = std::min(kAtATime, moments.size() - first);
        std::vector<std::unique_ptr<Program>> programs;
        std::vector<QElapsedTimer> since(count);
        std::vector<bool> sent(count, false);
        for (std::size_t k = 0; k < count; ++k) {
            programs.push_back(std::make_unique<Program>());
            if (!display.isEmpty())
                programs.back()->setDisplay(display);
            EXPECT_TRUE(programs.back()->start(display.isEmpty() ? QStringList{QStringLiteral("--headless")} : QStringList{}));
            since[k].start();
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                bool all = true;
                for (std::size_t k = 0; k < count; ++k) {
                    const Moment& m = moments[first + k];
                    Program& program = *programs[k];
                    if (!sent[k] && (m.step ? program.hasOutput(QStringLiteral("MivoISO: start step: ") +
                                                                QLatin1String(m.step) + QLatin1Char('\n'))
                                            : since[k].elapsed() >= m.afterMs)) {
                        ::kill(pid_t(program.process().processId()), signal);
                        sent[k] = true;
                    }
                    all = all && sent[k];
                }
                return all;
            },
            std::chrono::seconds(90)));
        for (std::size_t k = 0; k < count; ++k) {
            Program& program = *programs[k];
            SCOPED_TRACE(moments[first + k].label().toStdString());
            EXPECT_TRUE(sent[k]) << program.output().toStdString();
            EXPECT_TRUE(waitUntil([&] { return program.process().state() == QProcess::NotRunning; },
                                  std::chrono::seconds(90)))
                << program.output().toStdString();
            expectQuitThroughTheQuitSequence(program);
            EXPECT_TRUE(QFile::exists(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json")))
                << "the quit saved the settings\n"
                << program.output().toStdString();
            // The program's own word on where the signal found it.
            const QString out = program.output();
            const qsizetype at = out.indexOf(QStringLiteral("MivoISO: ") + received);
            EXPECT_GE(at, 0) << out.toStdString();
            landed << moments[first + k].label() + QStringLiteral(": ") +
                          out.mid(at, out.indexOf(QLatin1Char('\n'), at) - at);
        }
    }
    return landed;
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
    expectQuitStepsInOrder(program.output());
    const QStringList lines = program.output().split(QLatin1Char('\n'));
    const auto at = [&](const QString& prefix) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return i;
        return -1;
    };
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
    std::vector<Moment> moments;
    for (int k = 1; k <= 20; ++k) // 0.1 s to 2.0 s after the start
        moments.push_back({k * 100, nullptr});
    signalAtMoments(SIGTERM, moments);
}

// SIGHUP (a closed terminal, a logged-out session) quits as SIGTERM does, with
// windows: at the launcher's first instants, while the libraries load, and
// at the start of the steps that load the settings, register the commands,
// make the control window, set up the meeting SDK, write the banner, start
// OSC and end start-up.
TEST(LifecycleTest, SighupAtTenMomentsOfStartUpQuitsThroughTheQuitSequence)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer xvfb;
    const QString display = xvfb.start(QSize(1600, 900));
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    const std::vector<Moment> moments{
        {2, nullptr},   {40, nullptr}, {200, nullptr}, {0, "load settings document"}, {0, "registerMessages"},
        {0, "control window"}, {0, "setupSDK"}, {0, "launch banner"}, {0, "OSC startup"}, {0, "sleep and wake observers"},
    };
    const QStringList landed = signalAtMoments(SIGHUP, moments, display);
    // Where they landed, for the record (a loaded machine shifts them).
    std::printf("%s\n", qPrintable(landed.join(QLatin1Char('\n'))));
}

// SIGHUP in a settled program just after an OSC controller changed a
// setting: the quit sequence runs in full and the settings document holds
// the change. Started under `nohup` (SIGHUP ignored), the program keeps
// ignoring it and still quits cleanly on SIGTERM.
TEST(LifecycleTest, SighupInASettledProgramSavesTheChangeJustMade)
{
    for (const bool underNohup : {false, true}) {
        SCOPED_TRACE(underNohup ? "started with SIGHUP ignored" : "started normally");
        OscTestPeer peer;
        const std::uint16_t rx = freeUdpPort();
        Program program;
        program.setOscPorts(rx, peer.port());
        if (underNohup)
            program.setHangupIgnored();
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "), 60s)) << program.output().toStdString();
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("UDP server started"))) << program.output().toStdString();
        const pid_t pid = pid_t(program.process().processId());
        constexpr quint64 kHangupBit = quint64(1) << (SIGHUP - 1);
        EXPECT_EQ(signalMask(pid, "SigCgt:") & kHangupBit, underNohup ? 0u : kHangupBit);
        EXPECT_EQ(signalMask(pid, "SigIgn:") & kHangupBit, underNohup ? kHangupBit : 0u);

        // The change, then asked for until the answer shows it made.
        ASSERT_TRUE(peer.send(rx, QStringLiteral("/mivo/setOutputCount"), {3}));
        const auto threeOutputs = [&] {
            for (const auto& m : peer.received())
                if (m.path == QLatin1String("/mivoosc/outputRouting") && m.args.size() > 1 && m.args[1].toInt() == 3)
                    return true;
            return false;
        };
        for (int tries = 0; tries < 30 && !threeOutputs(); ++tries) {
            ASSERT_TRUE(peer.send(rx, QStringLiteral("/mivo/getOutputRouting")));
            waitUntil(threeOutputs, 1s);
        }
        ASSERT_TRUE(threeOutputs()) << program.output().toStdString();
        ::kill(pid, SIGHUP);
        if (underNohup) {
            EXPECT_EQ(program.terminate(60s), 0) << program.output().toStdString();
            EXPECT_FALSE(program.output().contains(QStringLiteral("SIGHUP received"))) << program.output().toStdString();
        } else {
            ASSERT_TRUE(program.process().waitForFinished(60000)) << program.output().toStdString();
            expectQuitThroughTheQuitSequence(program);
            EXPECT_TRUE(program.output().contains(QStringLiteral("MivoISO: SIGHUP received; quitting")))
                << program.output().toStdString();
            expectQuitStepsInOrder(program.output());
        }
        const QJsonObject streams = storeOf(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"),
                                            QStringLiteral("streamStore"));
        EXPECT_EQ(streams.value(QStringLiteral("streams")).toArray().size(), 3) << program.output().toStdString();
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
