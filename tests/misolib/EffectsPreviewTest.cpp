// The effects preview on the real lane: the preview set shown in the view
// while the output keeps its committed set, bypass, the whole frame, the
// pace, nothing while detached, and the frame callback before the crop.

#include "OutputTestSupport.h"

#include "misolib/OutputLane.h"

#include "support/AllocationCounter.h"

#include <functional>

using namespace mivo;
using namespace mivo::test;

namespace {

class EffectsPreviewTest : public ProbeLaneFixture {
protected:
    void SetUp() override
    {
        ProbeLaneFixture::SetUp();
        MISOLib::sharedManager().propertiesModel().outputColorSpace.set(2);
        startProbe(320, 180);
        view->setViewSize(QSize(160, 120)); // a 4:3 box: the picture keeps the output's 16:9
    }
    // Four quadrants: red, green, blue, grey.
    static PackedFrame quadrants()
    {
        PackedFrame f = PackedFrame::flat(320, 180, kGrey);
        const YuvPixel q[4] = {kRed, kGreen, kBlue, kGrey};
        std::uint8_t* y = f.bytes.data();
        std::uint8_t* u = y + 320 * 180;
        std::uint8_t* v = u + 160 * 90;
        for (int row = 0; row < 180; ++row)
            for (int col = 0; col < 320; ++col)
                y[row * 320 + col] = q[(row >= 90 ? 2 : 0) + (col >= 160 ? 1 : 0)].y;
        for (int row = 0; row < 90; ++row)
            for (int col = 0; col < 160; ++col) {
                const YuvPixel c = q[(row >= 45 ? 2 : 0) + (col >= 80 ? 1 : 0)];
                u[row * 160 + col] = c.u;
                v[row * 160 + col] = c.v;
            }
        return f;
    }
    QColor shown(double fx, double fy)
    {
        const QImage img = view->latest();
        return img.isNull() ? QColor() : img.pixelColor(int(fx * img.width()), int(fy * img.height()));
    }
    void frameAndStep()
    {
        card.sendTo(*out);
        ASSERT_TRUE(lane.step());
    }

    const PackedFrame card = quadrants();
    MISOLibEffectsPreviewViewPtr view = std::make_shared<MISOLibEffectsPreviewView>();
};

} // namespace

TEST_F(EffectsPreviewTest, ThePreviewShowsThePreviewSetWhileTheOutputKeepsTheCommittedOneUntilCommit)
{
    out->preview().setProcAmpLivePreviewView(view);
    // Preview: zoom into the top-left quadrant and take the colour out.
    out->editPicture(MISOLibPictureTarget::preview, [](MISOLibPictureSettings& p) {
        p.crop = {2, -0.5f, -0.5f, 0};
        p.color.saturation = 0;
    });
    drainMainThread();
    frameAndStep();
    EXPECT_EQ(view->latest().size(), QSize(160, 90)) << "the output's shape fitted into the view";
    const QColor p = shown(0.5, 0.5);
    EXPECT_NEAR(p.red(), p.green(), 3) << "grey: saturation 0 on the red quadrant";
    EXPECT_GT(p.red(), 60);
    EXPECT_TRUE(near(out->probe().pixel(0.25, 0.25), kRed)) << "the output still sends the whole, coloured frame";
    EXPECT_TRUE(near(out->probe().pixel(0.75, 0.75), kGrey));
    // Committing the same values makes the output match.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.crop.scale = 2;
        p.crop.panX = -0.5f;
        p.crop.panY = -0.5f;
        p.color.saturation = 0;
    });
    drainMainThread();
    frameAndStep();
    const YuvPixel o = out->probe().pixel(0.5, 0.5);
    EXPECT_NEAR(o.u, 128, 3);
    EXPECT_NEAR(o.v, 128, 3);
    EXPECT_NEAR(o.y, kRed.y, 3);
}

TEST_F(EffectsPreviewTest, BypassAndTheWholeFrameShowTheUncroppedPicture)
{
    out->preview().setProcAmpLivePreviewView(view);
    out->editPicture(MISOLibPictureTarget::preview, [](MISOLibPictureSettings& p) {
        p.crop = {2, 0.5f, 0.5f, 0};
        p.color.saturation = 0;
    });
    drainMainThread();
    frameAndStep();
    EXPECT_LT(std::abs(shown(0.2, 0.2).red() - shown(0.2, 0.2).blue()), 4) << "cropped to the grey quadrant";

    out->preview().setDrawCroppedForPreview(false);
    clock.advance(std::chrono::milliseconds(16));
    frameAndStep();
    EXPECT_LT(std::abs(shown(0.25, 0.25).red() - shown(0.25, 0.25).green()), 4) << "whole frame, still corrected";

    out->preview().setProcAmpBypass(true);
    drainMainThread();
    frameAndStep();
    const QColor red = shown(0.25, 0.25), blue = shown(0.25, 0.75);
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.green(), 60);
    EXPECT_GT(blue.blue(), 180);
    EXPECT_TRUE(out->preview().procAmpBypass());
}

TEST_F(EffectsPreviewTest, ThePreviewChainRunsOnlyWhileAViewIsAttached)
{
    frameAndStep();
    EXPECT_EQ(out->stats().previewPictures, 0u) << "no view, no work";
    out->preview().setProcAmpLivePreviewView(view);
    drainMainThread();
    for (int i = 0; i < 10; ++i)
        frameAndStep(); // 30 frames a second: each is drawn
    EXPECT_EQ(view->pictures(), 10u);
    // A new view size gives pictures of the new size.
    view->setViewSize(QSize(64, 64));
    frameAndStep();
    EXPECT_EQ(view->latest().size(), QSize(64, 36));
    out->preview().setProcAmpLivePreviewView(nullptr);
    EXPECT_FALSE(view->attached());
    const std::uint64_t before = out->stats().previewPictures;
    for (int i = 0; i < 5; ++i)
        frameAndStep();
    EXPECT_EQ(out->stats().previewPictures, before);
}

// The lane pauses its thread to take in a preview chain or a larger pool.
// Resumed, it keeps its cadence: a cycle at the moment of the pause would
// send the output an extra picture, and draw a newly attached view or not
// depending on whether the view's route came first.
TEST_F(EffectsPreviewTest, TheLanePausedForItsOwnChangesMakesNoCycleOutsideItsCadence)
{
    frameAndStep();
    const PackedFrame big = PackedFrame::flat(2560, 1440, kRed);
    const struct {
        const char* what;
        std::function<void()> pause;
    } cases[] = {
        {"the first view attached: the preview chain is made",
         [&] {
             out->preview().setProcAmpLivePreviewView(view);
             drainMainThread();
         }},
        {"a frame larger than the pool: the pool grows",
         [&] {
             big.sendTo(*out);
             out->serviceNow();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t ticks = out->routes().lane().counters().ticks;
        const int sent = out->probe().delivered();
        const std::uint64_t drawn = view->pictures();
        c.pause();
        ASSERT_TRUE(lane.started());
        EXPECT_EQ(out->routes().lane().counters().ticks, ticks) << "a cycle outside the cadence";
        EXPECT_EQ(out->probe().delivered(), sent);
        EXPECT_EQ(view->pictures(), drawn);
        frameAndStep();
        EXPECT_EQ(out->routes().lane().counters().ticks, ticks + 1);
        EXPECT_EQ(out->probe().delivered(), sent + 1);
        EXPECT_EQ(view->pictures(), drawn + 1) << "the view is drawn from the next cycle on";
    }
}

TEST_F(EffectsPreviewTest, ALaneFasterThan16MsDrawsThePreviewOnlyEvery16Ms)
{
    out->model().resolution.set(namedResolution(QStringLiteral("fast"), 320, 180, 120));
    ASSERT_TRUE(lane.started());
    LaneStepper fast(clock, 120);
    out->preview().setProcAmpLivePreviewView(view);
    drainMainThread();
    for (int i = 0; i < 24; ++i) { // 200 ms of fresh frames
        card.sendTo(*out);
        ASSERT_TRUE(fast.step());
    }
    EXPECT_GE(view->pictures(), 11u);
    EXPECT_LE(view->pictures(), 13u); // 200 ms / 16 ms, plus the first
}

TEST_F(EffectsPreviewTest, TheFrameCallbackGetsTheSourceBeforeItsCropWithThePreviewColour)
{
    // The output zooms into the middle.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.crop.scale = 2; });
    out->editPicture(MISOLibPictureTarget::preview, [](MISOLibPictureSettings& p) { p.color.saturation = 0; });
    drainMainThread();
    std::atomic<int> width{0}, height{0};
    std::atomic<int> cornerU{0};
    out->routes().setPostProcessedFrameHandler([&](const I420View& p, std::int64_t) {
        width = p.width;
        height = p.height;
        cornerU = pixelAt(p, p.width / 8, p.height / 8).u;
    });
    frameAndStep();
    EXPECT_EQ(width.load(), 320);
    EXPECT_EQ(height.load(), 180);
    EXPECT_NEAR(cornerU.load(), 128, 3) << "the red corner, uncropped and without colour";
    out->editPicture(MISOLibPictureTarget::preview, [](MISOLibPictureSettings& p) { p.color.saturation = 1; });
    drainMainThread();
    ASSERT_TRUE(lane.step()); // the newest source again each cycle, no new frame needed
    EXPECT_NEAR(cornerU.load(), kRed.u, 3);
    out->preview().setProcAmpBypass(true); // the scopes then see the frame uncorrected
    out->editPicture(MISOLibPictureTarget::preview, [](MISOLibPictureSettings& p) { p.color.saturation = 0; });
    drainMainThread();
    ASSERT_TRUE(lane.step());
    EXPECT_NEAR(cornerU.load(), kRed.u, 3);
}

#if MIVO_COUNTS_ALLOCATIONS
// From one callback to the next the lane runs a whole cycle: take the
// frame, crop, colour, the preview, the callback's reduction, the sink.
TEST_F(EffectsPreviewTest, TheLaneAndTheHandOverAllocateNothingWithThePreviewAndTheCallbackOn)
{
    out->preview().setProcAmpLivePreviewView(view);
    out->editPicture(MISOLibPictureTarget::preview, [](MISOLibPictureSettings& p) {
        p.color.saturation = 1.4f;
        p.crop.scale = 1.5f;
    });
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.color.saturation = 0.8f;
        p.crop.scale = 1.2f;
        p.crop.rotation = 7;
    });
    std::atomic<bool> armed{false};
    std::atomic<int> cycles{0}, worst{-1};
    out->routes().setPostProcessedFrameHandler([&](const I420View&, std::int64_t) {
        namespace a = allocation_detail;
        a::installHooks();
        if (a::counting) {
            worst = std::max(worst.load(), a::count);
            ++cycles;
        }
        a::count = 0;
        a::counting = armed.load();
    });
    drainMainThread();
    for (int i = 0; i < 3; ++i)
        frameAndStep(); // warm-up
    armed = true;
    int handOver = 0;
    for (int i = 0; i < 20; ++i) {
        handOver += allocationsDuring([&] { card.sendTo(*out); });
        ASSERT_TRUE(lane.step());
    }
    EXPECT_EQ(handOver, 0);
    EXPECT_GE(cycles.load(), 18);
    EXPECT_EQ(worst.load(), 0);
    armed = false;
    ASSERT_TRUE(lane.step(2));
}
#endif
