// The output's working parts on the media core: taps after a stage, the
// uncommitted (preview) picture on a tap and never on air, an output's
// place in the figures registry, and a retired output whose threads are
// joined on a worker.

#include "OutputTestSupport.h"

#include "misolib/OutputLane.h"

#include "core/media/MediaCore.h"
#include "core/rt/ReleasePool.h"

#include <QImage>


using namespace mivo;
using namespace mivo::test;

namespace {

class OutputChainTest : public ProbeOutputFixture {
protected:
    // Left half red, right half blue.
    static PackedFrame halves()
    {
        auto frame = PackedFrame::flat(320, 180, kRed);
        for (int y = 0; y < 180; ++y)
            std::fill_n(frame.bytes.begin() + y * 320 + 160, 160, kBlue.y);
        for (int y = 0; y < 90; ++y) {
            std::fill_n(frame.bytes.begin() + 320 * 180 + y * 160 + 80, 80, kBlue.u);
            std::fill_n(frame.bytes.begin() + 320 * 180 + 160 * 90 + y * 160 + 80, 80, kBlue.v);
        }
        return frame;
    }
    static bool reddish(const QColor& c) { return c.red() > 150 && c.blue() < 100; }
    static bool bluish(const QColor& c) { return c.blue() > 150 && c.red() < 100; }
};

} // namespace

// The effects preview: with uncommitted settings the tap shows the new crop
// while the destination keeps the committed one; after the Source stage a
// tap sees the frame as it came; a closed tap takes nothing more.
TEST_F(OutputChainTest, TapsShowAStageOrTheUncommittedPictureWhileTheDestinationShowsTheCommittedOne)
{
    auto preview = out->preview().openTap({.after = MISOLibStage::Program, .uncommitted = true});
    auto source = out->preview().openTap({.after = MISOLibStage::Source});
    out->editPicture(MISOLibPictureTarget::preview, [](MISOLibPictureSettings& p) { p.crop = {2, 0.5f, 0, 0}; });
    drainMainThread();
    ASSERT_TRUE(lane.started()); // the lane took the preview chain on and sleeps again
    const auto before = media::MediaCore::shared().read(preview->endpoint())->in;
    const auto frame = halves();
    frame.sendTo(*out);
    ASSERT_TRUE(lane.step());

    // On air: the whole frame, red on the left.
    EXPECT_TRUE(near(out->probe().pixel(0.1, 0.5), kRed));
    EXPECT_TRUE(near(out->probe().pixel(0.9, 0.5), kBlue));
    // The preview: the right half, blue everywhere.
    const QImage p = preview->latest();
    ASSERT_FALSE(p.isNull());
    EXPECT_TRUE(bluish(p.pixelColor(p.width() / 10, p.height() / 2)));
    EXPECT_TRUE(bluish(p.pixelColor(p.width() * 9 / 10, p.height() / 2)));
    // The source tap: the frame as handed over.
    const QImage s = source->latest();
    ASSERT_FALSE(s.isNull());
    EXPECT_TRUE(reddish(s.pixelColor(s.width() / 10, s.height() / 2)));
    EXPECT_TRUE(bluish(s.pixelColor(s.width() * 9 / 10, s.height() / 2)));

    // Committing moves the destination; the preview was there already.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.crop.scale = 2;
        p.crop.panX = 0.5f;
    });
    frame.sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(out->probe().pixel(0.1, 0.5), kBlue));

    // Each tap is an endpoint of the core, with its figures.
    const auto figures = media::MediaCore::shared().read(preview->endpoint());
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->in - before, 2u); // one picture per cycle
    EXPECT_TRUE(figures->descriptor->has(media::Tap));
    EXPECT_EQ(source->pictures(), 2u);
    const media::EndpointId gone = source->endpoint();
    source.reset();
    EXPECT_FALSE(media::MediaCore::shared().contains(gone));
    EXPECT_TRUE(media::MediaCore::shared().routes()->video->from(out->routes().stageSource(MISOLibStage::Source)).empty())
        << "nothing is routed from the stage once its tap is closed";
}

// The lane, the destination and the stages are endpoints whose figures the
// registry reads: what came in, what went out, the output's size.
TEST_F(OutputChainTest, TheOutputsFiguresAreInTheRegistry)
{
    const auto frame = PackedFrame::flat(320, 180, kGreen);
    for (int i = 0; i < 3; ++i) {
        frame.sendTo(*out);
        ASSERT_TRUE(lane.step());
    }
    std::vector<media::EndpointReading> readings;
    media::MediaCore::shared().read(readings);
    const media::EndpointReading* laneFigures = nullptr;
    const media::EndpointReading* destination = nullptr;
    for (const auto& r : readings) {
        if (r.id == out->routes().laneEndpoint())
            laneFigures = &r;
        if (r.descriptor->kind == "probe")
            destination = &r;
    }
    ASSERT_TRUE(laneFigures && destination);
    EXPECT_EQ(laneFigures->in, 3u);
    EXPECT_EQ(laneFigures->gauge(rt::Gauge::Width), 320);
    EXPECT_EQ(laneFigures->gauge(rt::Gauge::Height), 180);
    EXPECT_EQ(destination->in, std::uint64_t(out->stats().framesSent));
    EXPECT_EQ(destination->in, 4u); // the start's picture and one per cycle
}

// A retired output takes nothing from the moment `retire` returns; its lane
// is joined on a worker and the object is released on the main thread.
TEST_F(OutputChainTest, ARetiredOutputStopsAtOnceAndIsJoinedOffTheMainThread)
{
    const auto frame = PackedFrame::flat(320, 180, kGreen);
    frame.sendTo(*out);
    ASSERT_TRUE(lane.step());
    std::weak_ptr<ProbeOutput> weak = out;
    auto retired = std::move(out);
    retired->retire();
    EXPECT_FALSE(retired->amRunning());
    EXPECT_TRUE(retired->isDestroyed());
    const auto taken = retired->stats().framesIn;
    frame.sendTo(*retired);
    EXPECT_EQ(retired->stats().framesIn, taken);
    EXPECT_EQ(retired->stats().droppedNotRunning, 1u);
    EXPECT_EQ(MISOLibOutputRetirement::waitForRetirements(std::chrono::seconds(10)), 0u);
    retired.reset(); // the pool holds the last reference now
    EXPECT_FALSE(weak.expired());
    ReleasePool::shared().collect();
    EXPECT_TRUE(weak.expired()) << "released by the main thread's collect";
    EXPECT_EQ(MISOLibOutputLane::pooledFramesOutstanding(), 0);
}
