// The meeting microphone's delivery side: 10 ms packets cut from whatever
// the input hands over, the gates with their drop lines, silence while
// suppressed, and ten simulated hours of a drifting input.

#include "MeetingMicTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <thread>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using meetingmic::MicDrop;

namespace {

// Drives the meeting microphone's sink with blocks of samples and compares what the simulated
// meeting side received with the sink's own counters and log lines. Each test first calls
// sending(), which brings the microphone to the state where packets flow, then changes one
// condition and feeds again. At 48 kHz mono a packet is 480 samples or 960 bytes, and the block
// sizes are chosen around that number. Log lines are taken from a shared tap, so a test empties it
// before the step whose lines it counts.
class MeetingMicSinkTest : public MeetingMicFixture {
protected:
    // In a meeting, routed, the operator unmuted, packets flowing.
    void sending()
    {
        makeMic();
        setMyAudio(true);
        mic->setMeetingMicMuted(false);
        route();
        ASSERT_TRUE(mic->sendActive());
        takeLines();
    }
    // Consecutive values make each sample identifiable, so a lost, repeated or reordered one shows
    // when vectors are compared. The last value, from + n - 1, must fit in 16 bits.
    static std::vector<std::int16_t> ramp(int n, int from = 1)
    {
        std::vector<std::int16_t> v(static_cast<std::size_t>(n));
        std::iota(v.begin(), v.end(), std::int16_t(from));
        return v;
    }
};

} // namespace

TEST_F(MeetingMicSinkTest, PacketsOfTenMillisecondsAcrossBuffersAndFormats)
{
    struct Feed {
        int samples; // over all channels
        std::uint32_t rate;
        std::uint16_t channels;
    };
    struct Case {
        const char* name;
        std::vector<Feed> feeds;
        int packets;                 // sent in all
        std::uint32_t lastBytes;     // of the last packet
        std::uint32_t channelFlag;   // of the last packet
        std::size_t queued;          // samples left
        std::vector<int> sentSlices; // [from, to) pairs of the fed samples (counted over all feeds) that were sent
        std::uint64_t refused = 0;
    };
    // A packet holds rate / 100 samples per channel: 1200 samples at 48 kHz give two packets of
    // 480 and leave 240. A further 720 make 960, which is two more packets and an empty queue. At
    // 99 Hz the integer division gives 0, so the block is refused, and the 240 samples already
    // waiting at 48 kHz stay queued.
    const std::vector<Case> cases = {
        {"25 ms at 48 kHz mono: two packets, 240 samples wait", {{1200, 48000, 1}}, 2, 960, 0, 240, {0, 960}},
        {"the waiting samples go with the next buffer", {{1200, 48000, 1}, {720, 48000, 1}}, 4, 960, 0, 0, {0, 1920}},
        {"44.1 kHz after 48 kHz: the queued samples are thrown away",
         {{1200, 48000, 1}, {441, 44100, 1}}, 2 + 1, 882, 0, 0, {0, 960, 1200, 1641}},
        {"stereo after mono likewise, with the channel flag", {{1200, 48000, 1}, {960, 48000, 2}}, 3, 1920, 1, 0,
         {0, 960, 1200, 2160}},
        {"16 kHz mono", {{500, 16000, 1}}, 3, 320, 0, 20, {0, 480}},
        {"100 samples a second still has a packet: one sample", {{3, 100, 1}}, 3, 2, 0, 0, {0, 3}},
        {"below 100 samples a second there is none: refused, nothing queued", {{1200, 48000, 1}, {40, 99, 1}, {40, 50, 1}},
         2, 960, 0, 240, {0, 960}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sending();
        std::vector<std::int16_t> all;
        int next = 1;
        for (const auto& f : c.feeds) {
            // The ramp continues from the previous feed, so values stay unique across buffers and
            // a sample from the wrong buffer can't pass for the right one.
            auto samples = ramp(f.samples, next);
            next += f.samples;
            // Feed::samples counts all channels, while feed() takes the count per channel: 960
            // stereo samples go in as 480.
            feed(samples.data(), std::uint32_t(f.samples / f.channels), f.rate, f.channels);
            all.insert(all.end(), samples.begin(), samples.end());
        }
        const auto rec = simMic().record();
        EXPECT_EQ(rec.packets, std::uint64_t(c.packets));
        EXPECT_EQ(mic->sink().packetsSent(), std::uint64_t(c.packets));
        EXPECT_EQ(rec.lastBytes, c.lastBytes);
        EXPECT_EQ(rec.channelFlag, c.channelFlag);
        EXPECT_EQ(mic->sink().queuedSamples(), c.queued);
        std::vector<std::int16_t> expected;
        // Each pair is a half-open range of the fed samples. {0, 960, 1200, 2160} skips 960 to
        // 1199, the 240 samples thrown away when the format changed.
        for (std::size_t i = 0; i + 1 < c.sentSlices.size(); i += 2)
            expected.insert(expected.end(), all.begin() + c.sentSlices[i], all.begin() + c.sentSlices[i + 1]);
        EXPECT_EQ(rec.samples, expected);
        EXPECT_EQ(mic->sink().dropCount(MicDrop::FormatRefused), c.refused);
        // A refused block must show in the media core's reading for this endpoint as well as in
        // the sink's own count.
        const auto reading = media::MediaCore::shared().read(mic->sinkEndpoint());
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->refusals[std::size_t(rt::RefuseCause::Malformed)], c.refused);
        // Packet and drop counts accumulate, so every case gets a fresh fixture. The last SetUp()
        // is matched by the TearDown() that the test framework runs.
        TearDown();
        SetUp();
    }
}

TEST_F(MeetingMicSinkTest, FirstPacketLineOncePerMeeting)
{
    sending();
    const auto samples = ramp(4800);
    const QString first = QStringLiteral("[3] [AudioInputMgr] first packet handed to the SDK sender: rate=48000 ch=1 bytes=960");
    // Three blocks of 4800 samples make 30 packets, yet the line may appear only once.
    for (int i = 0; i < 3; ++i)
        feed(samples.data(), 4800);
    drainMainThread();
    EXPECT_EQ(countOf(takeLines(), first), 1);
    meetingEnded();
    EXPECT_EQ(mic->sink().queuedSamples(), 0u) << "cleared by the next block at the latest";
    meetingStarted();
    advance(0ms);
    ASSERT_TRUE(mic->sendActive());
    feed(samples.data(), 4800);
    drainMainThread();
    EXPECT_EQ(countOf(takeLines(), first), 1);
}

// The gates in order, each told once however many blocks it drops; packets
// flowing re-arm the line; muted drops are Verbose.
TEST_F(MeetingMicSinkTest, GatesDropAndTellOncePerReason)
{
    sending();
    const auto samples = ramp(480);
    auto feedMany = [&](int n) {
        for (int i = 0; i < n; ++i)
            feed(samples.data(), 480);
        drainMainThread();
    };
    struct Case {
        const char* name;
        std::function<void()> set, unset;
        MicDrop reason;
        QString line;
    };
    const std::vector<Case> cases = {
        {"another source is active", [&] { mic->setActiveAudioSource(meetingmic::MISOAudioInputSourceNDI); },
         [&] { mic->setActiveAudioSource(meetingmic::MISOAudioInputSourceHardwareMic); }, MicDrop::Source,
         "[3] [AudioInputMgr] MIC drop gate1-source | src=1 active=2 total=1"},
        {"the operator is muted", [&] { mic->setMeetingMicMuted(true); }, [&] { mic->setMeetingMicMuted(false); },
         MicDrop::Muted, "[4] [AudioInputMgr] MIC drop gate2-muted | src=1 active=1 total=1"},
        {"the SDK stopped asking", [&] { simMic().stopSend(); settle(); }, [&] { simMic().startSend(); settle(); },
         MicDrop::SendInactive, "[3] [AudioInputMgr] MIC drop gate3-sendInactive | src=1 active=1 total=1"},
        {"no sender", [&] { simMic().uninitialize(); settle(); }, [&] { advance(500ms); settle(); }, MicDrop::NoSender,
         "[3] [AudioInputMgr] MIC drop gate3-noSender | src=1 active=1 total=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packets = simMic().record().packets;
        c.set();
        // Empties the log after the gate has closed, so lines caused by the switch itself aren't
        // counted as drops.
        takeLines();
        feedMany(5);
        EXPECT_EQ(simMic().record().packets, packets) << "nothing reaches the meeting";
        EXPECT_EQ(mic->sink().dropCount(c.reason), 5u);
        const auto lines = takeLines();
        // Lines marked [sys] are subtracted from the total, which works as long as each of them
        // also contains "MIC drop".
        EXPECT_EQ(countOf(lines, QStringLiteral("MIC drop")) - countOf(lines, QStringLiteral("[sys]")), 1)
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(countOf(lines, c.line), 1) << lines.join(QLatin1Char('\n')).toStdString();
        c.unset();
        ASSERT_TRUE(mic->sendActive());
        feedMany(1);
        // Exactly one more packet shows that the five dropped blocks were not queued and sent
        // late. This packet also re-arms the drop line.
        EXPECT_EQ(simMic().record().packets, packets + 1);
        mic->sink().resetDrops();
    }
    // The same reason again after packets flowed is told again.
    mic->setMeetingMicMuted(true);
    takeLines();
    feedMany(3);
    EXPECT_EQ(countOf(takeLines(), QStringLiteral("gate2-muted")), 1);
}

// Suppressed: packets of silence at the usual pace, never the source's
// samples, and no allocation per block.
TEST_F(MeetingMicSinkTest, SuppressionSendsSilenceFromMemoryMadeBefore)
{
    sending();
    // Starts at 100 so that no sample is zero: any source sample that leaked through would raise
    // absSum.
    const auto samples = ramp(1200, 100);
    mic->setSuppressAudio(true);
    feed(samples.data(), 1200); // warm-up
#if MIVO_COUNTS_ALLOCATIONS
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 50; ++i)
                      feed(samples.data(), 1200);
              }),
              0);
#else
    for (int i = 0; i < 50; ++i)
        feed(samples.data(), 1200);
#endif
    const auto rec = simMic().record();
    // 51 blocks of 1200 are 61200 samples, giving 127 whole packets with 240 samples over.
    // Multiplying first matters, as 1200 / 480 alone would round down to 2 per block. The drop
    // count below goes up per block, not per packet.
    EXPECT_EQ(rec.packets, 51u * 1200 / 480);
    EXPECT_EQ(rec.lastBytes, 960u);
    EXPECT_EQ(rec.absSum, 0.0) << "only silence reached the meeting";
    EXPECT_EQ(mic->sink().dropCount(MicDrop::Suppressed), 51u);
    mic->setSuppressAudio(false);
    feed(samples.data(), 1200);
    EXPECT_GT(simMic().record().absSum, 0.0);
}

// Ten simulated hours from an input 200 ppm fast, then 200 ppm slow, in
// blocks of 10 ms of its own clock: every sample is accounted for.
TEST_F(MeetingMicSinkTest, TenHoursOfADriftingInputLoseNothing)
{
    sending();
    simMic().setCountOnly(true);
    std::vector<std::int16_t> block(600, 7);
    std::uint64_t total = 0;
    bool queueOk = true;
    for (const double ppm : {200.0, -200.0}) {
        const double perBlock = 480.0 * (1.0 + ppm * 1e-6);
        const std::int64_t count = 5 * 3600 * 100; // five hours of 10 ms blocks
        const std::uint64_t base = total;
        for (std::int64_t k = 1; k <= count; ++k) {
            // Rounding the running position instead of each block keeps the error from adding up.
            // At +200 ppm a block is 480.096 samples: block 5 ends at 2400 and block 6 at 2881, so
            // block 6 has 481. The base carries the first five hours' total into the second half.
            const auto due = base + std::uint64_t(std::llround(double(k) * perBlock));
            const auto n = std::uint32_t(due - total); // 479, 480 or 481
            feed(block.data(), n);
            total += n;
            // Collected in one flag, as a separate expectation would run 3.6 million times.
            queueOk = queueOk && mic->sink().queuedSamples() < 480;
        }
    }
    EXPECT_TRUE(queueOk) << "the queue held a whole packet after a send";
    EXPECT_EQ(mic->sink().packetsSent(), total / 480);
    EXPECT_EQ(simMic().record().packets, total / 480);
    EXPECT_EQ(mic->sink().dropCount(MicDrop::SendDroppedNoSender), 0u);
    // The fast and slow halves cancel out to about 36000 s of 48000 samples; the bound allows one
    // second less.
    EXPECT_GT(total, std::uint64_t(36000) * 48000 - 48000);
}

// The SDK takes its sender back while an input's thread is sending: once the
// callback returns, that sender is never called again.
TEST_F(MeetingMicSinkTest, NoPacketReachesASenderAfterItWasTakenBack)
{
    sending();
    simMic().setCountOnly(true);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread input([&] {
        std::vector<std::int16_t> samples(480, 100);
        while (!stop.load()) {
            feed(samples.data(), 480);
            blocks.fetch_add(1);
        }
    });
    // Waits until the input thread is in full flow, so the callback below runs against live
    // sending.
    while (blocks.load() < 200)
        std::this_thread::yield();
    mic->onMicUninitialized();
    // Taken after the callback has returned; from here on the count must stand still.
    const auto at = simMic().record();
    const int seen = blocks.load();
    // Another 200 blocks give a late packet time to appear. At most one of them can have begun
    // before the callback.
    while (blocks.load() < seen + 200)
        std::this_thread::yield();
    stop = true;
    // The thread uses locals of this test by reference, so it must end before they do.
    input.join();
    const auto after = simMic().record();
    // The sum catches a late packet whichever of the two counters it lands in.
    EXPECT_EQ(after.packets + after.unaskedPackets, at.packets + at.unaskedPackets);
    EXPECT_GT(mic->sink().dropCount(MicDrop::NoSender), 0u);
}
