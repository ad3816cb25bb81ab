// The once-a-minute memory line: when it is written, and what it says when
// the process's status is missing or unreadable.

#include "perf/MediaMemoryLog.h"

#include "support/LogTap.h"
#include "support/ProcSysFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::perf;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Runs the log against a made-up proc folder and the fixture's virtual clock, so minutes pass at
// once. A tap collects what is logged, and memoryLines() picks out the lines under test. The order
// matters: the status file is written before the clock moves, and the tap is in place before the
// log starts.
class MediaMemoryLogTest : public CoreFixture {};

// Taking empties the tap, so each call counts just the lines logged since the call before.
std::vector<QString> memoryLines(LogTap& tap)
{
    std::vector<QString> out;
    for (const auto& [level, text] : tap.take())
        if (text.startsWith(QStringLiteral("Memory: ")))
            out.push_back(text);
    return out;
}

} // namespace

TEST_F(MediaMemoryLogTest, OneLineAMinuteUntilStopped)
{
    FixtureTree tree;
    // 262144 kB / 1024 is the 256.0 MB expected below. The peak line is there so that reading the
    // wrong entry would show.
    tree.write("proc/self/status", "Name:\tmivoiso\nVmPeak:\t  900000 kB\nVmRSS:\t  262144 kB\nThreads:\t40\n");
    LogTap tap;
    MediaMemoryLog log(tree.path("proc"));
    log.start();
    advance(59s);
    EXPECT_TRUE(memoryLines(tap).empty());
    advance(1s);
    const auto first = memoryLines(tap);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("Memory: resident 256.0 MB, media buffers "))) << first[0].toStdString();
    EXPECT_TRUE(first[0].contains(QStringLiteral("frame pools"))) << first[0].toStdString();
    advance(120s);
    EXPECT_EQ(memoryLines(tap).size(), 2u);
    log.stop();
    // A timer still running would log ten lines in this time.
    advance(10min);
    EXPECT_TRUE(memoryLines(tap).empty());
}

TEST_F(MediaMemoryLogTest, AnUnreadableStatusSaysUnknownAndTheLineStillComes)
{
    struct Case {
        const char* what;
        const char* status; // null: no file
    };
    const Case cases[] = {
        {"no status file", nullptr},
        {"no resident line", "Name:\tmivoiso\nThreads:\t40\n"},
        {"not a number", "VmRSS:\t lots kB\n"},
        {"negative", "VmRSS:\t -5 kB\n"},
        {"another unit", "VmRSS:\t 5 pages\n"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below, including the assertion that ends the test early.
        SCOPED_TRACE(c.what);
        FixtureTree tree;
        if (c.status)
            tree.write("proc/self/status", c.status);
        // No value, not zero, so the line can say "unknown" instead of claiming no memory is used.
        EXPECT_EQ(MediaMemoryLog::residentMB(tree.path("proc")), std::nullopt);
        LogTap tap;
        tap.take(); // the lines of the cases before
        MediaMemoryLog log(tree.path("proc"));
        log.start();
        advance(MediaMemoryLog::kInterval);
        const auto lines = memoryLines(tap);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Memory: resident unknown, media buffers "))) << lines[0].toStdString();
    }
}

TEST(MediaMemoryLine, NamesEachUseInMegabytes)
{
    media::MemoryReading r;
    r.bytes[std::size_t(rt::MemoryUse::FramePools)] = 150 * 1024 * 1024;
    // 1.5 MB in whole bytes; with the 150 MB above it gives the total of 151.5.
    r.bytes[std::size_t(rt::MemoryUse::Pictures)] = 3 * 1024 * 1024 / 2;
    // A use with nothing in it is still listed, as 0.0 MB.
    r.bytes[std::size_t(rt::MemoryUse::EncoderQueues)] = 0;
    EXPECT_EQ(MediaMemoryLog::line(r, 412.3),
              QStringLiteral("Memory: resident 412.3 MB, media buffers 151.5 MB (frame pools 150.0 MB, pictures 1.5 MB, "
                             "encoder queues 0.0 MB)"));
}
