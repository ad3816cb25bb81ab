// The quit signals, handed to the event loop; the broken-pipe and file-size
// signals: absorbed by the program, but not handed on to the programs it
// starts (an ignored signal would be).

#include "app/QuitSignals.h"
#include "support/FileSizeLimit.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <unistd.h>

#include <vector>

using namespace mivo;
using mivo::test::FileSizeLimit;

namespace {

// Restores the test process's own disposition of a signal.
class SignalDisposition {
public:
    explicit SignalDisposition(int signal) : signal_(signal) { ::sigaction(signal_, nullptr, &saved_); }
    ~SignalDisposition() { ::sigaction(signal_, &saved_, nullptr); }

private:
    int signal_;
    struct sigaction saved_ {};
};

// The set of ignored signals of a program started from this one by fork and
// exec (QProcess would not do: it resets the signal in its children itself).
quint64 ignoredSignalsOfAChild()
{
    FILE* child = ::popen("cat /proc/self/status", "r");
    if (!child)
        return ~quint64(0);
    quint64 ignored = ~quint64(0);
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        unsigned long long mask = 0;
        if (std::sscanf(line, "SigIgn: %llx", &mask) == 1)
            ignored = mask;
    }
    ::pclose(child);
    return ignored;
}

constexpr quint64 kSigpipeBit = quint64(1) << (SIGPIPE - 1);
constexpr quint64 kSigxfszBit = quint64(1) << (SIGXFSZ - 1);

} // namespace

TEST(QuitSignalsTest, AWriteToAClosedPipeFailsWithoutEndingTheProgram)
{
    SignalDisposition restore(SIGPIPE);
    QuitSignals::absorbSigpipe();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

// A recording that reaches the process's file-size limit gets an error
// (and stops with it) instead of the signal that would end the program.
TEST(QuitSignalsTest, AWritePastTheFileSizeLimitFailsWithoutEndingTheProgram)
{
    SignalDisposition restore(SIGXFSZ);
    QuitSignals::absorbFileSizeSignal();
    char path[] = "/tmp/mivo-fsize-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    {
        FileSizeLimit limit(4);
        EXPECT_EQ(::write(fd, "abcd", 4), 4);
        errno = 0;
        EXPECT_EQ(::write(fd, "e", 1), -1);
        EXPECT_EQ(errno, EFBIG);
    }
    ::close(fd);
}

TEST(QuitSignalsTest, ProgramsStartedAfterwardsHaveTheDefaultBrokenPipeSignal)
{
    SignalDisposition restorePipe(SIGPIPE);
    SignalDisposition restoreFileSize(SIGXFSZ);
    QuitSignals::absorbSigpipe();
    QuitSignals::absorbFileSizeSignal();
    const quint64 ignored = ignoredSignalsOfAChild();
    ASSERT_NE(ignored, ~quint64(0)) << "the child's status could not be read";
    EXPECT_EQ(ignored & kSigpipeBit, 0u) << "a child would inherit an ignored SIGPIPE and never die of a closed pipe";
    EXPECT_EQ(ignored & kSigxfszBit, 0u) << "a child would inherit an ignored SIGXFSZ";
}

// Each quit signal reaches the callback on the main thread, with the stage
// the program was in when it came; none ends the process.
TEST(QuitSignalsTest, EachQuitSignalIsHandedOverWithTheStageItFound)
{
    std::vector<QuitSignals::Received> received;
    {
        QuitSignals caught([&](QuitSignals::Received r) { received.push_back(r); });
        const struct {
            int signal;
            int stage;
        } cases[] = {{SIGHUP, 3}, {SIGTERM, QuitSignals::kRunning}, {SIGINT, 0}, {SIGHUP, QuitSignals::kStarting}};
        for (const auto& c : cases) {
            SCOPED_TRACE(QuitSignals::name(c.signal));
            received.clear();
            QuitSignals::setStage(c.stage);
            ASSERT_EQ(::raise(c.signal), 0);
            ASSERT_TRUE(mivo::test::waitUntil([&] { return !received.empty(); }));
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received.front().signal, c.signal);
            EXPECT_EQ(received.front().stage, c.stage);
        }
        QuitSignals::setStage(QuitSignals::kRunning);
    }
    // Gone, it hands the signals back to their default action.
    struct sigaction hangup {};
    ::sigaction(SIGHUP, nullptr, &hangup);
    EXPECT_EQ(hangup.sa_handler, SIG_DFL);
}
