// The broken-pipe signal: absorbed by the program, but not handed on to the
// programs it starts (an ignored signal would be).

#include "app/QuitSignals.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <unistd.h>

using namespace mivo;

namespace {

// Restores the test process's own disposition of the broken-pipe signal.
class SigpipeDisposition {
public:
    SigpipeDisposition() { ::sigaction(SIGPIPE, nullptr, &saved_); }
    ~SigpipeDisposition() { ::sigaction(SIGPIPE, &saved_, nullptr); }

private:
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

} // namespace

TEST(QuitSignalsTest, AWriteToAClosedPipeFailsWithoutEndingTheProgram)
{
    SigpipeDisposition restore;
    QuitSignals::absorbSigpipe();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

TEST(QuitSignalsTest, ProgramsStartedAfterwardsHaveTheDefaultBrokenPipeSignal)
{
    SigpipeDisposition restore;
    QuitSignals::absorbSigpipe();
    const quint64 ignored = ignoredSignalsOfAChild();
    ASSERT_NE(ignored, ~quint64(0)) << "the child's status could not be read";
    EXPECT_EQ(ignored & kSigpipeBit, 0u) << "a child would inherit an ignored SIGPIPE and never die of a closed pipe";
}
