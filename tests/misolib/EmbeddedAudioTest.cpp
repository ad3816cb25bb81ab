// An output's embedded audio: the packet ring (packets as large as the raw
// audio intake takes, kept as pieces) and the timeline that places each
// piece at the time it was made.

#include "misolib/AudioTimeline.h"
#include "misolib/EmbeddedAudio.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace mivo;

namespace {

MISOLibAudioDataStruct packetOf(const std::vector<std::int16_t>& samples, int channels, std::int64_t stamp = 0)
{
    MISOLibAudioDataStruct d;
    d.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    d.size = samples.size() * 2;
    d.channels = std::uint8_t(channels);
    d.sampleRate = 48000;
    d.sentTimestamp = stamp;
    return d;
}

TimePoint at(double seconds)
{
    return TimePoint{} + std::chrono::hours(1) +
           std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

double secondsOf(TimePoint t) { return std::chrono::duration<double>(t - at(0)).count(); }

} // namespace

// 100 ms of 48 kHz stereo (19,200 bytes) and the intake's largest packet go
// in whole, as pieces of whole frames that give the samples back in order;
// larger ones are refused, and a packet that does not fit leaves the ring as it was.
TEST(EmbeddedAudioRing, PacketsUpToTheIntakesLimitGoInWholeAsPieces)
{
    EmbeddedAudioRing ring;
    std::vector<std::int16_t> long100(9600);
    std::iota(long100.begin(), long100.end(), std::int16_t(-4800));
    ASSERT_TRUE(ring.push(packetOf(long100, 2, 40), 1.0f, at(0)));
    std::vector<std::int16_t> back;
    std::uint32_t expectOffset = 0;
    while (const auto* p = ring.peekDue(at(0))) {
        EXPECT_EQ(p->offsetFrames, expectOffset);
        EXPECT_EQ(p->timestamp, 40);
        EXPECT_EQ(p->bytes % 4, 0u) << "whole frames";
        back.insert(back.end(), p->samples, p->samples + p->bytes / 2);
        expectOffset += p->frames();
        ring.pop();
    }
    EXPECT_EQ(back, long100);
    EXPECT_EQ(ring.counters().pushed, 1u);
    EXPECT_EQ(ring.counters().consumed, 1u) << "a packet counts once, whatever its pieces";

    std::vector<std::int16_t> largest(EmbeddedAudioRing::kMaxPacketBytes / 2 / 6 * 6); // 6 channels
    EXPECT_TRUE(ring.push(packetOf(largest, 6), 1.0f, at(0)));
    std::vector<std::int16_t> tooLarge(EmbeddedAudioRing::kMaxPacketBytes / 2 + 2);
    EXPECT_FALSE(ring.push(packetOf(tooLarge, 2), 1.0f, at(0)));
    EXPECT_EQ(ring.counters().droppedMalformed, 1u);
    ring.clear();

    // Fill the ring up to a few slots, then a packet needing more is refused whole.
    std::vector<std::int16_t> slot(EmbeddedAudioRing::kSlotBytes / 2);
    for (std::size_t i = 0; i + 2 < EmbeddedAudioRing::kSlots; ++i)
        ASSERT_TRUE(ring.push(packetOf(slot, 2), 1.0f, at(0)));
    EXPECT_FALSE(ring.push(packetOf(long100, 2), 1.0f, at(0)));
    EXPECT_EQ(ring.counters().droppedFull, 1u);
    EXPECT_TRUE(ring.push(packetOf(slot, 2), 1.0f, at(0))) << "a packet that fits still goes in";
}

// The timeline places each piece where it was made: packets that arrive
// late together (a stalled audio thread) keep their places, a sender's
// clock running 1 % fast is followed, and without time stamps the sample
// count stands in for them.
TEST(AudioTimeline, PlacesPiecesWhereTheyWereMade)
{
    struct Case {
        const char* what;
        double speed;       // the sender's clock against ours
        bool stamps;        // the sender stamps its packets
        double stallFrom, stallTo;
    } cases[] = {
        {"steady", 1.0, true, -1, -1},
        {"a 300 ms stall", 1.0, true, 5.0, 5.3},
        {"a sender 1 % fast", 1.01, true, -1, -1},
        {"no time stamps", 1.0, false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioTimeline timeline;
        EmbeddedAudioRing::Packet piece{};
        piece.channels = 2;
        piece.sampleRate = 48000;
        piece.bytes = 480 * 4;
        double worst = 0;
        for (int j = 0; j < 1000; ++j) { // ten seconds of 10 ms packets
            const double made = double(j) * 0.01 / c.speed;     // on our clock
            double arrival = made + 0.01;                       // once complete
            if (arrival >= c.stallFrom && arrival < c.stallTo)
                arrival = c.stallTo;
            piece.timestamp = c.stamps ? j * 10 : 0;
            piece.arrival = at(arrival);
            const double placed = secondsOf(timeline.place(piece));
            // One packet's length late at most: the quickest arrival marks the clocks' offset.
            if (j > 50)
                worst = std::max(worst, std::fabs(placed - (made + 0.01)));
        }
        EXPECT_LT(worst, 0.002);
    }
}
