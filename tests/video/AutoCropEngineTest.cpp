// The auto-crop engine on a manual media clock: faces, the overlay
// smoothing, the target, the dead zone and chase, the spring, scale-out,
// the pan limits and the threads.

#include "video/autocrop/AutoCropEngine.h"

#include "misolib/MISOLib.h"
#include "misolib/StreamOutput.h"

#include "misolib/MISOLib.h"

#include "core/rt/MediaClock.h"
#include "support/AllocationCounter.h"
#include "support/FaceFrame.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace mivo;
using namespace mivo::test;

namespace {

constexpr auto kFrame = std::chrono::microseconds(33'333);

class AutoCropEngineTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        out = MISOLibStreamOutput::create();
        out->destroy(); // no lane needed: only the crop is looked at
    }
    void TearDown() override
    {
        engine.reset();
        out.reset();
        drainMainThread();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }

    // `frames` frames of 1920 × 1080 a frame period apart on the media clock.
    void feed(const media::VideoFrame& frame, int frames, const AutoCropSettings& s)
    {
        for (int i = 0; i < frames; ++i) {
            clock.advance(kFrame);
            engine->ingest(frame, QStringLiteral("Cam"), s, *out->routes().livePose());
        }
    }
    AutoCropPose outputPose() const { return {out->picture().crop.scale, out->picture().crop.panX, out->picture().crop.panY}; }
    static AutoCropSettings tracking()
    {
        AutoCropSettings s;
        s.tracking = true;
        return s;
    }
    void begin(const AutoCropSettings& s = tracking()) { engine->beginTracking(*out->routes().livePose(), s.overscanX, s.overscanY); }

    rt::ManualMediaClock clock;
    std::unique_ptr<AutoCropEngine> engine = std::make_unique<AutoCropEngine>(&clock);
    MISOLibStreamOutputPtr out;
};

} // namespace

// ---- the pure parts ----

TEST(AutoCropGeometry, PanLimitsTargetBoxAndRotation)
{
    struct Case {
        const char* what;
        AutoCropPose in;
        double overscanX, overscanY;
        AutoCropPose want;
    };
    const Case cases[] = {
        {"scale 1 has no room to pan", {1, 0.4, -0.4}, 0, 0, {1, 0, 0}},
        {"overscan 0.3 at scale 1 allows 0.3", {1, 0.45, 0.2}, 0.3, 0, {1, 0.3, 0}},
        {"overscan 0.9 acts as 0.5", {1, -0.8, 0}, 0.9, 0, {1, -0.5, 0}},
        {"scale 2 allows half a crop width", {2, 0.7, -0.6}, 0, 0, {2, 0.5, -0.5}},
        {"scale below 1 and above 12", {0.5, 0, 0}, 0, 0, {1, 0, 0}},
        {"scale above 12", {30, 9, 0}, 0, 0, {12, 5.5, 0}},
        {"negative overscan is none", {1, 0.2, 0.2}, -1, -1, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const AutoCropPose got = autocrop::clamped(c.in, c.overscanX, c.overscanY);
        EXPECT_DOUBLE_EQ(got.scale, c.want.scale) << c.what;
        EXPECT_DOUBLE_EQ(got.panX, c.want.panX) << c.what;
        EXPECT_DOUBLE_EQ(got.panY, c.want.panY) << c.what;
    }
    // Target box: size clamped to 0.25 … 0.6, three quarters as wide as tall in pixels.
    const AutoCropBox big = autocrop::targetBoxCropLocal(0.8, 0, 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(big.height, 0.6);
    EXPECT_NEAR(big.width, 0.6 * 0.75 / (16.0 / 9.0), 1e-12);
    EXPECT_DOUBLE_EQ(big.y, 0);
    EXPECT_DOUBLE_EQ(autocrop::targetBoxCropLocal(0.1, 1, 16.0 / 9.0).height, 0.25);
    EXPECT_DOUBLE_EQ(autocrop::targetBoxCropLocal(0.1, 1, 16.0 / 9.0).y, 0.75); // bottom on the bottom edge
    EXPECT_NEAR(autocrop::targetBoxCropLocal(0.5, 0.5, 1).centerY(), 0.5, 1e-12);
    // Frame rotation 90: (0.1, 0.2, 0.3, 0.4) becomes (0.6, 0.1, 0.8, 0.3).
    const AutoCropFaceRect r = autocrop::applyFrameRotation({0.1, 0.2, 0.3, 0.4}, 90);
    EXPECT_NEAR(r.left, 0.6, 1e-12);
    EXPECT_NEAR(r.top, 0.1, 1e-12);
    EXPECT_NEAR(r.right, 0.8, 1e-12);
    EXPECT_NEAR(r.bottom, 0.3, 1e-12);
    EXPECT_EQ(autocrop::applyFrameRotation({0.1, 0.2, 0.3, 0.4}, 360), (AutoCropFaceRect{0.1, 0.2, 0.3, 0.4}));
}

TEST(AutoCropGeometry, FacesAreTakenFromTheFirstFiftyUsableFinitePositiveRectanglesLargestFirst)
{
    auto frame = faceFrame(1920, 1080, 0, {});
    for (int i = 0; i < 60; ++i) {
        const float size = i == 55 ? 0.5f : 0.01f + 0.001f * float(i % 7); // the largest sits beyond index 49
        frame.addFaceRegion({0.1f, 0.1f, 0.1f + size, 0.1f + size});
    }
    AutoCropFaceSet faces;
    autocrop::collectFaces(frame, faces);
    EXPECT_EQ(faces.count, 50u);
    EXPECT_LT(faces[0].height(), 0.1);

    const auto equal = faceFrame(1920, 1080, 0,
                                 {{0.1f, 0.1f, 0.2f, 0.2f}, {1.2f, 0.1f, 1.5f, 0.3f}, {0.6f, 0.6f, 0.7f, 0.7f},
                                  {0.2f, 0.2f, 0.4f, 0.4f}, {0.3f, std::nanf(""), 0.4f, 0.4f}});
    autocrop::collectFaces(equal, faces);
    ASSERT_EQ(faces.count, 3u) << "an empty width after clamping and a NaN are dropped";
    EXPECT_NEAR(faces[0].left, 0.2, 1e-6);
    EXPECT_NEAR(faces[1].left, 0.1, 1e-6) << "equal areas keep the SDK's order";
    EXPECT_NEAR(faces[2].left, 0.6, 1e-6);
}

TEST(AutoCropGeometry, OverlaySmoothingBlendsNearFacesAndShowsAJumpAtOnce)
{
    AutoCropFaceSet before, now, out;
    before.push({0.40, 0.40, 0.50, 0.50});
    now.push({0.50, 0.40, 0.60, 0.50}); // a tenth of the frame away
    autocrop::smooth(before, now, 0.5, out);
    ASSERT_EQ(out.count, 1u);
    EXPECT_NEAR(out[0].left, 0.45, 1e-12);
    AutoCropFaceSet jump;
    jump.push({0.80, 0.40, 0.90, 0.50}); // four tenths away
    autocrop::smooth(before, jump, 0.5, out);
    EXPECT_EQ(out[0], jump[0]);
    autocrop::smooth(before, AutoCropFaceSet{}, 0.5, out);
    EXPECT_EQ(out.count, 0u);
    // Two faces swapping order in the SDK's list still match by position.
    AutoCropFaceSet two, swapped;
    two.push({0.1, 0.1, 0.2, 0.2});
    two.push({0.7, 0.7, 0.8, 0.8});
    swapped.push({0.72, 0.7, 0.82, 0.8});
    swapped.push({0.12, 0.1, 0.22, 0.2});
    autocrop::smooth(two, swapped, 0.5, out);
    EXPECT_NEAR(out[0].left, 0.71, 1e-12);
    EXPECT_NEAR(out[1].left, 0.11, 1e-12);
}

// ---- the engine ----

TEST_F(AutoCropEngineTest, SwitchingOnStartsFromTheManualCropClampedWithoutRotation)
{
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.crop.scale = 2;
        p.crop.panX = 0.7f;
        p.crop.rotation = 15;
    });
    begin();
    EXPECT_FLOAT_EQ(out->picture().crop.scale, 2);
    EXPECT_FLOAT_EQ(out->picture().crop.panX, 0.5f);
    EXPECT_FLOAT_EQ(out->picture().crop.rotation, 0);
    drainMainThread();
    EXPECT_DOUBLE_EQ(engine->appliedPanX.get(), 0.5);
}

TEST_F(AutoCropEngineTest, TheShotMovesOnASpringTowardTheTargetAndStopsWritingOnceSettled)
{
    begin();
    // A face right of centre, a fifth of the frame tall.
    const auto frame = faceFrame(1920, 1080, 0, {{0.55f, 0.3f, 0.6625f, 0.5f}});
    feed(frame, 1, tracking());
    const AutoCropPose first = outputPose();
    EXPECT_GT(first.scale, 1.0);
    EXPECT_LT(first.scale, 1.1) << "a spring, not a jump";
    feed(frame, 30 * 20, tracking());
    const AutoCropPose settled = outputPose();
    // Face height 0.2 asks for 0.55 / 0.2 = 2.75, and the face's centre lands in the target box.
    EXPECT_NEAR(settled.scale, 2.75, 0.05);
    const AutoCropBox box = autocrop::targetBoxCropLocal(0.55, 0.15, 16.0 / 9.0);
    EXPECT_NEAR(autocrop::seenX(0.60625, settled), box.centerX(), 0.04);
    EXPECT_NEAR(autocrop::seenY(0.4, settled), box.centerY(), 0.04);
    // Held still, the shot writes nothing more.
    const std::uint64_t writes = engine->cropWrites();
    feed(frame, 30 * 10, tracking());
    EXPECT_EQ(engine->cropWrites(), writes);
    drainMainThread();
    EXPECT_NEAR(engine->appliedScale.get(), settled.scale, 1e-6);
}

TEST_F(AutoCropEngineTest, SmallMovesInsideTheDeadZoneDoNotMoveTheShotButALargerOneChasesToTheBox)
{
    begin();
    AutoCropSettings s = tracking();
    const auto centred = faceFrame(1920, 1080, 0, {{0.45f, 0.3f, 0.55f, 0.5f}});
    feed(centred, 30 * 20, s);
    const AutoCropPose at = outputPose();
    const std::uint64_t writes = engine->cropWrites();
    // A head moving by a little: still inside the grown box, the scale within 12 %.
    const float dx = float(0.05 / at.scale);
    const auto nudged = faceFrame(1920, 1080, 0, {{0.45f + dx, 0.3f, 0.55f + dx, 0.5f}});
    feed(nudged, 30 * 5, s);
    EXPECT_EQ(engine->cropWrites(), writes);
    EXPECT_FALSE(engine->chasingTarget());
    // Farther: outside the dead zone; the shot moves and keeps moving until the face is back in the box.
    const float far = float(0.25 / at.scale);
    const auto moved = faceFrame(1920, 1080, 0, {{0.45f + far, 0.3f, 0.55f + far, 0.5f}});
    feed(moved, 10, s); // the framed face is low-pass filtered: a third of a second to get there
    EXPECT_TRUE(engine->chasingTarget());
    feed(moved, 30 * 15, s);
    EXPECT_FALSE(engine->chasingTarget());
    const AutoCropBox box = autocrop::targetBoxCropLocal(0.55, 0.15, 16.0 / 9.0);
    EXPECT_NEAR(autocrop::seenX(0.5 + double(far), outputPose()), box.centerX(), 0.031);
}

TEST_F(AutoCropEngineTest, TargetSizeIsClampedAndATinyFaceAsksForTwelveAtMost)
{
    struct Case {
        double targetSize;
        float faceHeight;
        double wantScale;
    };
    for (const Case& c : {Case{0.8, 0.3f, 2.0}, Case{0.1, 0.125f, 2.0}, Case{0.6, 0.01f, 12.0}}) {
        engine = std::make_unique<AutoCropEngine>(&clock);
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
            p.crop.scale = 1;
            p.crop.panX = 0;
            p.crop.panY = 0;
        });
        AutoCropSettings s = tracking();
        s.targetSize = c.targetSize;
        s.targetVertical = 0.5;
        begin(s);
        const float top = 0.5f - c.faceHeight / 2;
        feed(faceFrame(1920, 1080, 0, {{0.5f - c.faceHeight / 2, top, 0.5f + c.faceHeight / 2, top + c.faceHeight}}),
             30 * 30, s);
        EXPECT_NEAR(out->picture().crop.scale, c.wantScale, 0.05 * c.wantScale) << "target " << c.targetSize;
    }
}

TEST_F(AutoCropEngineTest, FacesAtTheEdgeGetTheLargestScaleThatKeepsThemInsideAndNeverABlackBar)
{
    begin();
    AutoCropSettings s = tracking();
    // A small face near the right edge: the desired scale would push it off the picture.
    const auto edge = faceFrame(1920, 1080, 0, {{0.94f, 0.45f, 0.99f, 0.55f}});
    for (int i = 0; i < 30 * 20; ++i) {
        feed(edge, 1, s);
        const AutoCropPose p = outputPose();
        const double limit = p.scale / 2 - 0.5;
        ASSERT_LE(std::abs(p.panX), limit + 1e-6) << "a pan beyond the frame shows a black bar, frame " << i;
        ASSERT_LE(std::abs(p.panY), limit + 1e-6) << i;
    }
    const double x = autocrop::seenX(0.965, outputPose());
    EXPECT_GE(x, 0.02);
    EXPECT_LE(x, 0.98);
}

TEST_F(AutoCropEngineTest, WithoutAFaceTheShotScalesOutAfterThreeAndAHalfSecondsOrHolds)
{
    const auto face = faceFrame(1920, 1080, 0, {{0.45f, 0.3f, 0.55f, 0.5f}});
    const auto none = faceFrame(1920, 1080, 0, {});
    for (bool scaleOut : {true, false}) {
        SCOPED_TRACE(scaleOut ? "scale out" : "hold");
        engine = std::make_unique<AutoCropEngine>(&clock);
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.crop.scale = 1; });
        AutoCropSettings s = tracking();
        s.scaleOutOnLostFace = scaleOut;
        begin(s);
        feed(face, 30 * 20, s);
        const double zoomed = out->picture().crop.scale;
        ASSERT_GT(zoomed, 2.0);
        feed(none, 30 * 3, s); // 3.0 s
        EXPECT_NEAR(out->picture().crop.scale, zoomed, 1e-3);
        feed(none, 30 * 1, s); // 4.0 s
        EXPECT_EQ(out->picture().crop.scale < zoomed - 0.01, scaleOut);
        feed(none, 30 * 30, s);
        EXPECT_NEAR(out->picture().crop.scale, scaleOut ? 1.0 : zoomed, scaleOut ? 0.01 : 1e-3);
    }
    // No face ever seen: the full-frame move starts 3.5 s after the first frame.
    engine = std::make_unique<AutoCropEngine>(&clock);
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.crop.scale = 2; });
    begin();
    feed(none, 30 * 3, tracking());
    EXPECT_FLOAT_EQ(out->picture().crop.scale, 2);
    feed(none, 30 * 2, tracking());
    EXPECT_LT(out->picture().crop.scale, 2);
}

TEST_F(AutoCropEngineTest, TimeIsTheMediaClocksAndTheOutputIsTheOnePassedWithTheFrame)
{
    begin();
    const auto face = faceFrame(1920, 1080, 0, {{0.45f, 0.3f, 0.55f, 0.5f}});
    // The same media time moves the shot the same way however the frames are stamped.
    feed(face, 30, tracking());
    const double afterOneSecond = out->picture().crop.scale;
    auto other = std::make_unique<AutoCropEngine>(&clock);
    auto out2 = MISOLibStreamOutput::create();
    out2->destroy();
    other->beginTracking(*out2->routes().livePose(), 0, 0);
    auto stamped = face;
    for (int i = 0; i < 30; ++i) {
        stamped.setTimeStamp(std::uint64_t(i) * 33); // milliseconds; never read as time
        clock.advance(kFrame);
        other->ingest(stamped, QStringLiteral("Cam"), tracking(), *out2->routes().livePose());
    }
    EXPECT_NEAR(out2->picture().crop.scale, afterOneSecond, 1e-4);

    // The stream replaced its output object: the next frames move the new one only.
    auto replacement = MISOLibStreamOutput::create();
    replacement->destroy();
    const AutoCropPose oldPose = outputPose();
    for (int i = 0; i < 30; ++i) {
        clock.advance(kFrame);
        engine->ingest(face, QStringLiteral("Cam"), tracking(), *replacement->routes().livePose());
    }
    EXPECT_EQ(outputPose(), oldPose);
    EXPECT_GT(replacement->picture().crop.scale, 1.0f);
    drainMainThread();
}

TEST_F(AutoCropEngineTest, PublicationsAreCoalescedOnTheMainThreadAndClearEmptiesTheFaces)
{
    begin();
    feed(faceFrame(1920, 1080, 0, {{0.2f, 0.2f, 0.3f, 0.4f}, {0.6f, 0.2f, 0.65f, 0.3f}}), 10, tracking());
    EXPECT_EQ(engine->faceCount.get(), 0) << "published on the main thread only";
    int faceChanges = 0;
    Subscription sub = engine->faceRects.observe([&](const auto&, const auto&) { ++faceChanges; });
    drainMainThread();
    EXPECT_EQ(engine->faceCount.get(), 2);
    EXPECT_EQ(faceChanges, 1) << "ten frames, one update";
    EXPECT_GT(engine->appliedScale.get(), 1.0);
    // Cleared from another thread: empty on the next main-thread turn.
    std::thread([&] { engine->clear(); }).join();
    drainMainThread();
    EXPECT_EQ(engine->faceCount.get(), 0);
    EXPECT_TRUE(engine->faceRects.get().empty());
    // One log line for a frame without faces, ever.
    LogTap tap;
    tap.take();
    feed(faceFrame(1920, 1080, 0, {}), 3, tracking());
    drainMainThread();
    feed(faceFrame(1920, 1080, 0, {}), 3, tracking());
    drainMainThread();
    EXPECT_EQ(LogTap::count(tap.take(), 3, QStringLiteral("[AutoCrop] 'Cam' faceCount=0 (sender may not publish ROI)")), 1);
}

#if MIVO_COUNTS_ALLOCATIONS
TEST_F(AutoCropEngineTest, AFrameOfFiftyFacesAllocatesNothingOnTheFrameThread)
{
    begin();
    auto frame = faceFrame(1920, 1080, 0, {});
    for (int i = 0; i < 50; ++i)
        frame.addFaceRegion({0.02f * float(i % 10), 0.1f * float(i / 10), 0.02f * float(i % 10) + 0.015f,
                             0.1f * float(i / 10) + 0.08f});
    feed(frame, 5, tracking()); // warm-up (the first publication)
    drainMainThread();
    const int n = allocationsDuring([&] { feed(frame, 30, tracking()); });
    EXPECT_EQ(n, 0);
    drainMainThread();
}
#endif

// The frame thread feeds the engine while the main thread starts, stops,
// resets and clears it: no step writes after `stopTracking` returns, and the
// race detector sees the tracker state only under the engine's lock.
TEST_F(AutoCropEngineTest, MainThreadCallsRaceNoStepInFlight)
{
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    rt::SystemMediaClock real;
    engine = std::make_unique<AutoCropEngine>(&real);
    std::thread feeder([&] {
        const auto face = faceFrame(1920, 1080, 0, {{0.7f, 0.1f, 0.9f, 0.6f}});
        const QString name = QStringLiteral("Cam");
        while (!stop.load()) {
            engine->ingest(face, name, tracking(), *out->routes().livePose());
            frames.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
            p.crop.scale = 1;
            p.crop.panX = 0;
            p.crop.panY = 0;
        });
        engine->beginTracking(*out->routes().livePose(), 0, 0);
        const int at = frames.load();
        while (frames.load() < at + 3)
            std::this_thread::yield();
        engine->stopTracking();
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
            p.crop.scale = 1.25f; // the manual crop put back
            p.crop.panX = 0.1f;
        });
        const int after = frames.load();
        while (frames.load() < after + 3)
            std::this_thread::yield();
        ASSERT_FLOAT_EQ(out->picture().crop.scale, 1.25f) << round;
        ASSERT_FLOAT_EQ(out->picture().crop.panX, 0.1f) << round;
        engine->resetTracker();
        engine->clear();
        drainMainThread();
    }
    stop = true;
    feeder.join();
}
