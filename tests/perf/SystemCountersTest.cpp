// The counters on fixture trees of /proc and /sys, at monotonic times the
// test chooses.

#include "support/ProcSysFixture.h"

#include "system/SystemCounters.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Checks the rates and loads that SystemCounters works out from files of running totals. A test
// writes counters into a FixtureTree, reads at a chosen time, rewrites the files and reads again;
// a rate is the difference between two readings over the time between them. The reader keeps the
// previous totals itself, so the order of writes and reads decides each result. Its diagnostics
// arrive through a callback, which make() points at lines.
class SystemCountersTest : public ::testing::Test {
protected:
    SystemCounters make()
    {
        // The callback writes to lines through this, so a reader must not outlive the fixture; the
        // tests hold it as a local.
        return SystemCounters(tree.roots(), [this](const QString& line) { lines << line; });
    }
    // Times are cut to whole milliseconds, and only their differences matter to the rates.
    SystemCounters::TimePoint at(double seconds) { return SystemCounters::TimePoint{} + std::chrono::milliseconds(qint64(seconds * 1000)); }
    FixtureTree tree;
    QStringList lines;
};

TEST_F(SystemCountersTest, FirstReadingsGiveZeroThenRatesFollowTheCountersOverTheTimeThatPassed)
{
    tree.rootOnPartition(1000);
    tree.interface("eth0", 1000, 5000);
    auto c = make();
    const SystemReading first = c.read(at(10));
    // With no previous totals to subtract, the first reading must give 0 and not the totals
    // themselves; memory needs no previous and is right at once.
    EXPECT_EQ(first.cpu, 0);
    EXPECT_EQ(first.diskBytesPerSecond, 0);
    EXPECT_EQ(first.netTxBytesPerSecond, 0);
    EXPECT_EQ(first.netRxBytesPerSecond, 0);
    EXPECT_TRUE(first.coreLoads.empty());
    EXPECT_DOUBLE_EQ(first.physicalMemoryBytes, 32.0 * 1073741824.0);
    EXPECT_DOUBLE_EQ(first.ramGB, 16.0); // MemTotal − MemAvailable

    tree.cpu(400, 200, 1300); // per core +300 user, +100 system, +500 idle
    tree.diskWritten(1000 + 4000);
    tree.interface("eth0", 1000 + 250000, 5000 + 500000);
    const SystemReading second = c.read(at(12)); // two seconds later
    // Busy time is 300 + 100 of 900 ticks, about 44.4 percent. The share comes from the ticks
    // alone, so the two seconds do not enter it.
    EXPECT_NEAR(second.cpu, 100.0 * 400 / 900, 1e-9);
    ASSERT_EQ(second.coreLoads.size(), 2u);
    EXPECT_NEAR(second.coreLoads[1], 100.0 * 400 / 900, 1e-9);
    // The disk counter is in sectors of 512 bytes: 4000 of them over two seconds make 1,024,000
    // bytes a second.
    EXPECT_DOUBLE_EQ(second.diskBytesPerSecond, 4000.0 * 512 / 2);
    EXPECT_DOUBLE_EQ(second.netTxBytesPerSecond, 125000);
    EXPECT_DOUBLE_EQ(second.netRxBytesPerSecond, 250000);
    EXPECT_TRUE(second.diskSourced);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(SystemCountersTest, AFallingCounterGivesZeroAndBecomesTheNewPrevious)
{
    tree.rootOnPartition(9000);
    tree.interface("eth0", 9000, 9000);
    tree.cpu(1000, 1000, 1000);
    auto c = make();
    c.read(at(1));
    tree.cpu(500, 500, 500);
    tree.diskWritten(100);
    tree.interface("eth0", 100, 100);
    const SystemReading reset = c.read(at(2));
    // Every total has fallen, which must give neither a negative rate nor a huge wrapped one.
    EXPECT_EQ(reset.cpu, 0);
    EXPECT_EQ(reset.diskBytesPerSecond, 0);
    EXPECT_EQ(reset.netTxBytesPerSecond, 0);
    // Against the fallen totals this is 100 busy ticks of 200, so 50 percent. Measured against the
    // totals from before the fall, the disk and network figures would still be falling and give 0.
    tree.cpu(600, 500, 600);
    tree.diskWritten(300);
    tree.interface("eth0", 1100, 100);
    const SystemReading after = c.read(at(3));
    EXPECT_DOUBLE_EQ(after.cpu, 50);
    EXPECT_DOUBLE_EQ(after.diskBytesPerSecond, 200.0 * 512);
    EXPECT_DOUBLE_EQ(after.netTxBytesPerSecond, 1000);
}

TEST_F(SystemCountersTest, GraphicsLoadIsHeldWithin0And100AndASleepingCardIsNotRead)
{
    struct Case {
        const char* busy;
        const char* status;
        double expected;
    };
    const Case cases[] = {{"150", "active", 100}, {"-3", "active", 0}, {"57", "active", 57}, {"0", "active", 0},
                          {"57", "suspended", 0}};
    for (const Case& k : cases) {
        // A new tree and reader for each case keep one card's files from reaching the next. One
        // reading is enough, as the busy share is no running total.
        FixtureTree t;
        t.write("sys/class/drm/card0-HDMI-A-1/status", "connected"); // a connector, not a card
        t.write("sys/class/drm/card1/device/gpu_busy_percent", k.busy);
        t.write("sys/class/drm/card1/device/power/runtime_status", k.status);
        SystemCounters c(t.roots(), [](const QString&) {});
        const SystemReading r = c.read(at(1));
        EXPECT_EQ(r.gpu, k.expected) << k.busy << " " << k.status;
        // A suspended card still counts as a source: its load is 0, not unknown.
        EXPECT_TRUE(r.gpuSourced);
    }
}

TEST_F(SystemCountersTest, GraphicsLoadFromRc6ResidencyWhereNoCardGivesItsBusyShare)
{
    tree.write("sys/class/drm/card0/power/rc6_residency_ms", "10000");
    auto c = make();
    EXPECT_EQ(c.read(at(1)).gpu, 0); // first reading
    tree.write("sys/class/drm/card0/power/rc6_residency_ms", "11500"); // idle 1.5 s of 2 s
    // Residency grew by 1500 ms in 2000 ms, so the card was idle for 75 percent and busy for 25.
    EXPECT_NEAR(c.read(at(3)).gpu, 25, 1e-9);

    FixtureTree none;
    SystemCounters bare(none.roots(), [](const QString&) {});
    const SystemReading r = bare.read(at(1));
    EXPECT_EQ(r.gpu, 0);
    // This flag is what tells a machine without a source from an idle card, since both read 0.
    EXPECT_FALSE(r.gpuSourced);
}

TEST_F(SystemCountersTest, ARootWithoutABlockDeviceReadsZeroAndSaysWhyOnce)
{
    QDir().mkpath(tree.path("root"));
    tree.write("proc/self/mountinfo", ("30 1 0:45 / " + tree.path("root").toUtf8() + " rw - overlay overlay rw\n"));
    auto c = make();
    // Three readings meet the same condition, yet only one line may come of it.
    for (int i = 1; i <= 3; ++i) {
        const SystemReading r = c.read(at(i));
        EXPECT_EQ(r.diskBytesPerSecond, 0);
        EXPECT_FALSE(r.diskSourced);
    }
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("[SystemSampler] disk: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("is on overlay (overlay), not on a block device")) << lines[0].toStdString();
}

TEST_F(SystemCountersTest, ARootFoundThroughTheMountTableCountsItsWholeDisk)
{
    QDir().mkpath(tree.path("root"));
    tree.write("proc/self/mountinfo", ("30 1 259:2 / " + tree.path("root").toUtf8() + " rw - ext4 /dev/nvme0n1p2 rw\n"));
    tree.write("sys/devices/nvme/nvme0n1/stat", FixtureTree::diskStat(100));
    // The partition is given no stat file of its own, so the figure can only come from the disk
    // directory above it, which the link below leads to.
    tree.write("sys/devices/nvme/nvme0n1/nvme0n1p2/partition", "2");
    tree.link("sys/class/block/nvme0n1p2", tree.path("sys/devices/nvme/nvme0n1/nvme0n1p2"));
    auto c = make();
    c.read(at(1));
    tree.write("sys/devices/nvme/nvme0n1/stat", FixtureTree::diskStat(300));
    EXPECT_DOUBLE_EQ(c.read(at(2)).diskBytesPerSecond, 200.0 * 512);
}

TEST_F(SystemCountersTest, InterfacesCountEachAgainstItsOwnPreviousSoOneComingOrGoingNeitherSpikesNorZeroes)
{
    tree.interface("eth0", 1000, 1000);
    tree.interface("lo", 1000, 1000, "0x9");                // loopback
    tree.interface("wlan0", 1000, 1000, "0x1003", "down");  // not running
    tree.interface("docker0", 1000, 1000, "0x1002");        // not up
    auto c = make();
    c.read(at(1));
    // eth0 alone should count: 1000 bytes sent and 2000 received in one second. The three
    // interfaces after it jump by 899,000 and would show up at once if they were included.
    tree.interface("eth0", 2000, 3000);
    tree.interface("lo", 900000, 900000, "0x9");
    tree.interface("wlan0", 900000, 900000, "0x1003", "down");
    tree.interface("docker0", 900000, 900000, "0x1002");
    // Its state is "unknown" and not "up", yet it must count from the next reading on.
    tree.interface("tun0", 50'000'000, 50'000'000, "0x1091", "unknown"); // new, with large totals already
    SystemReading r = c.read(at(2));
    EXPECT_DOUBLE_EQ(r.netTxBytesPerSecond, 1000);
    EXPECT_DOUBLE_EQ(r.netRxBytesPerSecond, 2000);
    // eth0 goes away: tun0 alone counts, no drop to 0 and no spike.
    tree.remove("sys/class/net/eth0");
    // Compared as one sum, the sent total would fall from 50,002,000 to 50,000,500 and give 0;
    // against its own previous, tun0 gives 500.
    tree.interface("tun0", 50'000'500, 50'000'700, "0x1091", "unknown");
    r = c.read(at(3));
    EXPECT_DOUBLE_EQ(r.netTxBytesPerSecond, 500);
    EXPECT_DOUBLE_EQ(r.netRxBytesPerSecond, 700);
}

TEST_F(SystemCountersTest, TooltipFiguresAndADiagnosticPerNewFailure)
{
    tree.write("sys/class/thermal/thermal_zone0/type", "acpitz");
    tree.write("sys/class/thermal/thermal_zone0/temp", "41000");
    tree.write("sys/class/thermal/thermal_zone1/type", "x86_pkg_temp");
    tree.write("sys/class/thermal/thermal_zone1/temp", "63500");
    auto c = make();
    c.read(at(1));
    // The process name holds a space, so splitting the line at spaces from its start would shift
    // the fields. User and system time here are 150 + 100 ticks.
    tree.write("proc/self/stat", "42 (mivo iso) S 1 1 1 0 -1 0 0 0 0 0 150 100 0 0 20 0 1 0\n");
    const SystemReading r = c.read(at(2));
    ASSERT_TRUE(r.hottestZoneCelsius);
    // Zone temperatures are in thousandths of a degree, so 63500 is 63.5, and it wins over the 41
    // of the other zone.
    EXPECT_DOUBLE_EQ(*r.hottestZoneCelsius, 63.5);
    EXPECT_EQ(r.hottestZone, "x86_pkg_temp");
    ASSERT_TRUE(r.processCpu);
    // The tick rate is asked of the system; at 100 ticks a second, 100 ticks in one second are 100
    // percent.
    EXPECT_NEAR(*r.processCpu, 100.0 * 100 / double(sysconf(_SC_CLK_TCK)), 1e-9);

    // /proc/stat unreadable: one line, not one per reading; right again and
    // wrong again: a new line.
    lines.clear();
    tree.write("proc/stat", "intr 1 2 3\n");
    c.read(at(3));
    c.read(at(4));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "[SystemSampler] cpu: parse " + tree.path("proc/stat") + ": no per-processor \"cpuN\" lines");
    // One good reading ends the failure, so the same failure afterwards counts as new and is told
    // again.
    tree.cpu(1, 1, 1);
    c.read(at(5));
    tree.write("proc/stat", "intr 1 2 3\n");
    c.read(at(6));
    EXPECT_EQ(lines.size(), 2);

    FixtureTree empty;
    // A missing file is told as a failed open, unlike the parse failure above, where the file was
    // there but held no usable lines.
    QFile::remove(empty.path("proc/stat"));
    QStringList other;
    SystemCounters none(empty.roots(), [&](const QString& l) { other << l; });
    EXPECT_EQ(none.read(at(1)).cpu, 0);
    ASSERT_FALSE(other.isEmpty());
    EXPECT_TRUE(other[0].startsWith("[SystemSampler] cpu: open " + empty.path("proc/stat") + ": ")) << other[0].toStdString();
}

} // namespace
