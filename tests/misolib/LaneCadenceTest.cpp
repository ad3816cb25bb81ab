// A lane fed by a source on a clock of its own: frames that come near the
// lane's cycles, unevenly, are all shown; so is a frame that comes after
// its cycle (waited for, also by a lane held up beside it), and a frame
// whose lane was woken late, after the next frame came; a source whose
// frames straddle the cycles loses one frame before the cycles move away;
// a faster source has its surplus dropped; frames wait less than a frame;
// a missing source still brings the loss picture on time.

#include "OutputTestSupport.h"

#include "misolib/OutputLane.h"

#include <atomic>
#include <optional>
#include <thread>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

struct CadenceCase {
    const char* name;
    double fps;                  // the source's rate (the lane runs at 30)
    rt::MediaDuration phase;     // where its frames land against the lane's cycles
    int lateEvery;               // from frame `lateFrom` on, every n-th frame comes late (0: none)
    rt::MediaDuration late;
    int frames;
    std::uint64_t superseded;    // frames never shown
    std::uint64_t byJitter;      // of those, lost to the source's unevenness
    bool moves;                  // whether the lane moved its cycles
    std::uint64_t caught;        // late frames the lane waited for and showed
    int heldEvery = 0;           // from the twentieth cycle on, every n-th the lane wakes late (0: never)
    rt::MediaDuration held{};    // by this much
    std::uint64_t lateTicks = 0; // cycles the lane skipped for it
    int lateFrom = 20;
};

std::ostream& operator<<(std::ostream& os, const CadenceCase& c) { return os << c.name; }

const CadenceCase kCases[] = {
    // Before its cycles by a millisecond, every fifth frame two late: each
    // late one would miss its cycle and be superseded by the next at the
    // one after; the lane moves its cycles half a frame away instead.
    {"sameRateJustBeforeTheCycles", 30.0, -1ms, 5, 2ms, 90, 0, 0, true, 0},
    {"sameRateJustAfterTheCycles", 30.0, 1ms, 5, -2ms, 90, 0, 0, true, 0},
    // Right at the cycles from the first frame, every other frame just
    // after its cycle: the first crossing loses a frame and moves the
    // cycles away at once (before, no window ever counted as steady, and
    // every other frame was lost for as long as it lasted).
    {"sameRateStraddlingTheCycles", 30.0, -200us, 2, 400us, 90, 1, 1, true, 0, 0, 0ms, 0, 1},
    // Half a frame away already: nothing to move.
    {"sameRateHalfAFrameAway", 30.0, -16ms, 5, 2ms, 90, 0, 0, false, 0},
    // Half a frame away, every fifth frame held up 20 ms, past its cycle:
    // the lane waits for each (else it would show the frame before again
    // and drop the late one beside the next).
    {"sameRateEveryFifthFrameAfterItsCycle", 30.0, -16ms, 5, 20ms, 90, 0, 0, false, 15},
    // Half a frame away, every fifth frame held up 27 ms, too late for its
    // cycle even with the wait: each is lost beside an empty cycle, and the
    // frame after it comes well before its cycle, so nothing moves.
    {"sameRateEveryFifthFrameTooLateForItsCycle", 30.0, -16ms, 5, 27ms, 90, 14, 14, false, 0},
    // Half a frame away, then from the twentieth frame on just after the
    // cycles: the first late ones are waited for, then the cycles move to
    // half a frame after them (one cycle shows its frame again) and
    // nothing more is waited for.
    {"sameRateMovingToJustAfterTheCycles", 30.0, -16ms, 1, 17ms, 90, 0, 0, true, 4},
    // Twice as fast: every other frame goes, as surplus, and 30 are sent.
    {"twiceTheRate", 60.0, -500us, 0, 0ms, 120, 60, 0, false, 0},
    // A thousandth slower for 80 s: the cycles follow it by up to half a
    // frame, then the lane shows a frame twice and keeps its own rate.
    {"aThousandthSlower", 30000.0 / 1001.0, -16ms, 0, 0ms, 2398, 0, 0, true, 0},
    // Half a frame away, every fifth cycle the lane is held off its
    // processor 22 ms, after the next frame came: it shows the frame its
    // cycle was for and the next one at the next cycle (before: the late
    // cycle showed the newer one, the one after it nothing new, and a
    // frame was lost each time).
    {"laneWokenLateAfterTheNextFrameCame", 30.0, -16ms, 0, 0ms, 90, 0, 0, false, 0, 5, 22ms},
    // Every fifth cycle the lane and that cycle's frame are held up
    // together, the lane 11 ms, the frame 12 ms past its cycle: the lane
    // waits a quarter frame from when it woke and shows it (before, the
    // cycle's cutoff had passed when it woke, it did not wait, and the
    // frame was lost beside the empty cycle).
    {"laneAndItsFrameHeldTogether", 30.0, -16ms, 5, 28ms, 90, 0, 0, false, 14, 5, 11ms},
    // Held longer than a frame, the lane skips the cycle it missed and
    // shows the newest frame at once, not the one before it (which would
    // keep every later frame a cycle late).
    {"laneWokenMoreThanAFrameLate", 30.0, -16ms, 0, 0ms, 90, 14, 0, false, 0, 5, 40ms, 14},
};

class LaneCadenceTest : public ProbeLaneFixture, public ::testing::WithParamInterface<CadenceCase> {
protected:
    void SetUp() override
    {
        ProbeLaneFixture::SetUp();
        MISOLib::sharedManager().propertiesModel().videoLossTime.set(0.15);
        startProbe(320, 180);
        t0 = clock.now(); // the lane's first cycle
    }
    // Moves the clock to `at`, stopping at each cycle due on the way (the
    // lane wakes on time unless the case holds it), and, when asked, hands
    // a frame over there.
    void runTo(rt::MediaTimePoint at, bool send)
    {
        const CadenceCase& c = GetParam();
        for (;;) {
            rt::MediaTimePoint due;
            const bool laneDue = clock.nextDeadline(due) && due <= at;
            if (heldUntil && *heldUntil <= at && (!laneDue || *heldUntil <= due)) {
                clock.setNow(*heldUntil);
                clock.release();
                heldUntil.reset();
                ASSERT_TRUE(clock.waitForSleepers(1));
                continue;
            }
            if (!laneDue)
                break;
            const auto cycle = (due - t0 + lane.period() / 2) / lane.period();
            // (Once a cycle: the lane's looks for a late frame sleep too.)
            if (c.heldEvery > 0 && cycle >= 20 && cycle + 5 <= c.frames && cycle % c.heldEvery == 0 &&
                cycle != heldCycle) {
                clock.hold(); // before the cycle is due, so that the lane cannot run it on time
                heldCycle = cycle;
                heldUntil = due + c.held;
                clock.setNow(due);
                continue;
            }
            clock.setNow(due);
            ASSERT_TRUE(clock.waitForSleepers(1));
        }
        clock.setNow(at);
        if (!heldUntil)
            ASSERT_TRUE(clock.waitForSleepers(1));
        if (send)
            frame.sendTo(*out);
    }

    rt::MediaTimePoint t0;
    std::optional<rt::MediaTimePoint> heldUntil;
    std::int64_t heldCycle = -1;
    PackedFrame frame = PackedFrame::flat(320, 180, kGreen);
};

} // namespace

TEST_P(LaneCadenceTest, EveryFrameOfASourceAtTheLanesRateIsShownAndTheLossPictureComesOnTime)
{
    const CadenceCase& c = GetParam();
    const auto period = std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(1.0 / c.fps));
    const rt::MediaDuration lanePeriod = lane.period();
    const auto before = out->stats();
    rt::MediaTimePoint last{};
    for (int k = 1; k <= c.frames; ++k) {
        last = t0 + period * k + c.phase;
        if (c.lateEvery > 0 && k >= c.lateFrom && k % c.lateEvery == 0)
            last += c.late;
        runTo(last, true);
    }
    // The last frame's cycle.
    runTo(last + lanePeriod, false);
    const auto s = out->stats();
    const auto elapsed = last + lanePeriod - t0;
    EXPECT_EQ(s.framesIn - before.framesIn, std::uint64_t(c.frames));
    EXPECT_EQ(s.droppedSuperseded - before.droppedSuperseded, c.superseded);
    EXPECT_EQ(s.supersededByJitter - before.supersededByJitter, c.byJitter);
    EXPECT_EQ(s.framesProcessed - before.framesProcessed, std::uint64_t(c.frames) - c.superseded);
    EXPECT_EQ(s.phaseMoves > 0, c.moves) << s.phaseMoves << " moves";
    EXPECT_EQ(s.lateFramesCaught - before.lateFramesCaught, c.caught) << s.lateWaits << " waits";
    // One picture a cycle, at the lane's own rate, whatever the source does.
    EXPECT_EQ(s.framesSent - before.framesSent, s.ticks - before.ticks);
    EXPECT_NEAR(double(s.ticks - before.ticks + s.lateTicks), double(elapsed / lanePeriod), 1.0);
    EXPECT_EQ(s.lateTicks, c.lateTicks);
    // Frames waited less than a frame for their cycles over the last second.
    EXPECT_LT(out->routes().lane().stats().gauge(rt::Gauge::LatencyMicros), 33'334);
    EXPECT_FALSE(out->probe().inLoss());

    // The source stops: the loss picture comes with the first cycle after
    // the loss time, wherever the cycles are now.
    runTo(last + 149ms, false);
    EXPECT_FALSE(out->probe().inLoss());
    runTo(last + 150ms + lanePeriod, false);
    EXPECT_TRUE(out->probe().inLoss());
}

INSTANTIATE_TEST_SUITE_P(Sources, LaneCadenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

class LateLaneTest : public ProbeLaneFixture {
protected:
    void SetUp() override
    {
        ProbeLaneFixture::SetUp();
        startProbe(320, 180);
    }
};

} // namespace

// Held a frame and a half, with a frame come for the cycle it missed, one
// for the next cycle and a third after that one's cutoff: the lane skips
// the cycle it missed, shows the frame that came by the cycle it runs (not
// the one the missed cycle was for, two frames old by then) and the third
// at its next cycle; only the missed cycle's frame is lost.
TEST_F(LateLaneTest, ALaneHeldAFrameAndAHalfShowsTheFrameForTheCycleItRuns)
{
    const rt::MediaDuration T = lane.period();
    auto sendAt = [&](rt::MediaTimePoint at, YuvPixel colour) {
        clock.setNow(at);
        PackedFrame::flat(320, 180, colour).sendTo(*out);
    };
    rt::MediaTimePoint due;
    for (int k = 0; k < 20; ++k) { // a steady source, half a frame before the cycles
        ASSERT_TRUE(clock.nextDeadline(due));
        sendAt(due - T / 2, kGreen);
        clock.setNow(due);
        ASSERT_TRUE(clock.waitForSleepers(1));
    }
    const auto before = out->stats();
    ASSERT_TRUE(clock.nextDeadline(due));
    sendAt(due - T / 2, kRed); // for the cycle the lane misses
    clock.hold();
    sendAt(due + T / 2, kBlue);      // for the next one
    sendAt(due + T * 7 / 5, kGrey);  // after that one's cutoff too
    clock.setNow(due + T * 3 / 2);
    clock.release();
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kBlue));
    clock.setNow(due + T * 2);
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kGrey));
    sendAt(due + T * 5 / 2, kGreen);
    clock.setNow(due + T * 3);
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kGreen));
    const auto s = out->stats();
    EXPECT_EQ(s.lateTicks - before.lateTicks, 1u);
    EXPECT_EQ(s.droppedSuperseded - before.droppedSuperseded, 1u);
    EXPECT_EQ(s.framesProcessed - before.framesProcessed, 3u);
}

// A feeder on a thread of its own hands frames over without a pause while
// the lane is held past each cycle's cutoff and let go again: frames kept
// for a late cycle and the lane's taking pass each other on two threads,
// yet every frame is shown or counted superseded exactly once, the pool
// never runs dry and every buffer comes back.
TEST_F(LateLaneTest, AFloodWhileTheLaneIsHeldPastItsCyclesCountsEveryFrameOnceAndKeepsEveryBuffer)
{
    const PackedFrame frame = PackedFrame::flat(320, 180, kGreen);
    std::atomic<bool> feeding{true};
    std::jthread feeder([&] {
        while (feeding.load(std::memory_order_relaxed))
            frame.sendTo(*out);
    });
    for (int i = 0; i < 100; ++i) {
        rt::MediaTimePoint due;
        ASSERT_TRUE(clock.nextDeadline(due));
        clock.hold();
        clock.setNow(due + lane.period() / 2);
        const std::uint64_t in = out->stats().framesIn;
        while (out->stats().framesIn < in + 3) // a few frames come while the lane is held
            std::this_thread::yield();
        clock.release();
        ASSERT_TRUE(clock.waitForSleepers(1));
    }
    feeding.store(false);
    feeder.join();
    ASSERT_TRUE(lane.step(3)); // what waited is shown
    const auto s = out->stats();
    EXPECT_EQ(s.droppedPool, 0u);
    EXPECT_EQ(s.framesIn, s.framesProcessed + s.droppedSuperseded);
    // Each held cycle showed the frame that came before it, the next one what came while it was held.
    EXPECT_GE(s.framesProcessed, 100u);
    out->destroy();
    out.reset();
    EXPECT_EQ(MISOLibOutputLane::pooledFramesOutstanding(), 0);
}
