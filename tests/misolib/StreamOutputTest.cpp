/*
 * Checks how an output's lane turns handed-over frames into one picture per cycle: which frame it
 * shows, what it draws over it, what replaces it when frames stop, and how drops are counted. The
 * probe output runs at 320 by 180 and 30 frames a second, and its lane moves when lane.step()
 * advances a manual clock. A frame is copied at sendTo(), taken up by the next step and read back
 * with probe().pixel(). Main-thread work, such as preparing pictures or growing the pool, happens
 * between steps through drainMainThread() or serviceNow(). The start itself delivers one picture,
 * which expected totals include.
 */
#include "OutputTestSupport.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputLane.h"
#include "misolib/OverlayRenderer.h"

#include "core/NotificationCenter.h"
#include "core/media/MediaCore.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <thread>

using namespace mivo;
using namespace mivo::test;

namespace {

// The loss time is set before the probe starts, and at 30 frames a second its 0.15 s run out
// between the fourth and the fifth cycle, a boundary that the loss tests step up to.
class StreamOutputTest : public ProbeLaneFixture {
protected:
    void SetUp() override
    {
        ProbeLaneFixture::SetUp();
        MISOLib::sharedManager().propertiesModel().videoLossTime.set(0.15);
        startProbe(320, 180);
    }
};

} // namespace

TEST_F(StreamOutputTest, TheLaneSendsTheNewestFrameAtItsOwnCadenceFromACopyMadeAtHandOver)
{
    auto green = PackedFrame::flat(640, 360, kGreen);
    PackedFrame::flat(640, 360, kRed).sendTo(*out);
    PackedFrame::flat(640, 360, kBlue).sendTo(*out);
    green.sendTo(*out);
    // The caller may reuse its buffer as soon as the call returns.
    std::fill(green.bytes.begin(), green.bytes.end(), 0);
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kGreen));
    EXPECT_FALSE(out->probe().inLoss());
    const auto s = out->stats();
    EXPECT_EQ(s.framesIn, 3u);
    EXPECT_EQ(s.framesProcessed, 1u);
    EXPECT_EQ(s.droppedSuperseded, 2u);
    // One picture per cycle, a frame or not.
    ASSERT_TRUE(lane.step(3));
    // One picture from the start, one from the first step and three from these steps make five;
    // the last three repeat the picture, as no new frame came.
    EXPECT_EQ(out->probe().delivered(), 5);
    EXPECT_EQ(out->stats().lateTicks, 0u);
}

// Frames that come faster than the lane takes them wait one at a time: each
// newer one gives the older one's buffer back at once, so however many come
// between two of the lane's cycles, the lane's buffers never run out
// and the lane shows the last of them.
TEST_F(StreamOutputTest, ABurstBetweenTwoCyclesNeverExhaustsThePoolAndTheLaneShowsItsLastFrame)
{
    const YuvPixel colours[] = {kRed, kGreen, kBlue};
    struct Case {
        int burst;
        YuvPixel last;
    };
    // The last colour follows from the index: a burst of 4 ends at k = 3, and 3 % 3 is 0, red; 6
    // ends at k = 5, index 2, blue. The bursts of 6 and 12 reach and pass the six buffers of the
    // pool.
    const Case cases[] = {{1, kRed}, {2, kGreen}, {4, kRed}, {6, kBlue}, {12, kBlue}};
    EXPECT_EQ(out->routes().lane().poolBuffers(), 6);
    std::uint64_t sent = 0, superseded = 0;
    for (const Case& c : cases) {
        for (int k = 0; k < c.burst; ++k)
            PackedFrame::flat(640, 360, colours[k % 3]).sendTo(*out);
        // The statistics are running totals over the cases, so the expected values add up as well:
        // after the bursts of 1, 2 and 4 they are 7 frames in and 4 superseded.
        sent += std::uint64_t(c.burst);
        superseded += std::uint64_t(c.burst - 1);
        ASSERT_TRUE(lane.step());
        EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), c.last)) << "burst of " << c.burst;
        const auto s = out->stats();
        EXPECT_EQ(s.droppedPool, 0u) << "burst of " << c.burst;
        EXPECT_EQ(s.framesIn, sent) << "burst of " << c.burst;
        EXPECT_EQ(s.droppedSuperseded, superseded) << "burst of " << c.burst;
    }
}

TEST_F(StreamOutputTest, FramesThatDoNotHoldTheirPlanesAreDroppedAndCountedAndOddSizesAreServed)
{
    // For 321 by 181 the chroma planes round up to 161 by 91, so the frame needs 58101 + 2 * 14651
    // = 87403 bytes. A check that rounded down would ask for 86901 and let the case that is one
    // byte short pass.
    const auto odd = PackedFrame::flat(321, 181, kBlue);
    struct Case {
        const char* what;
        std::uint64_t length;
        int h, w, rotation;
        bool nullPlane;
    };
    const Case bad[] = {
        {"zero width", odd.bytes.size(), 181, 0, 0, false},
        {"zero height", odd.bytes.size(), 0, 321, 0, false},
        {"negative size", odd.bytes.size(), -181, 321, 0, false},
        {"one byte short (odd size needs rounded-up chroma)", odd.bytes.size() - 1, 181, 321, 0, false},
        {"zero length", 0, 181, 321, 0, false},
        {"missing plane", odd.bytes.size(), 181, 321, 0, true},
        {"turn that is not a right angle", odd.bytes.size(), 181, 321, 45, false},
        {"negative turn", odd.bytes.size(), 181, 321, -90, false},
    };
    for (const auto& c : bad)
        out->onYUV420RawDataReceived(c.length, c.h, c.w, odd.y(), c.nullPlane ? nullptr : odd.u(), odd.v(),
                                     c.rotation, 0);
    EXPECT_EQ(out->stats().droppedMalformed, std::size(bad));
    EXPECT_EQ(out->stats().framesIn, 0u);
    odd.sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(out->stats().framesProcessed, 1u);
    EXPECT_TRUE(near(out->probe().pixel(0.99, 0.99), kBlue));
}

TEST_F(StreamOutputTest, FramesLargerThanThePoolAreDroppedOnceAndThePoolGrowsForTheNext)
{
    const auto big = PackedFrame::flat(2560, 1440, kRed);
    big.sendTo(*out);
    // The drop is counted at the hand-over, without a lane step. This frame is not kept for later:
    // it has to be sent again once the service call has made room for its size.
    EXPECT_EQ(out->stats().droppedOversize, 1u);
    out->serviceNow(); // the main thread grows the pool
    ASSERT_TRUE(lane.started());
    big.sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(out->stats().droppedOversize, 1u);
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kRed));
}

TEST_F(StreamOutputTest, TurnedFramesAreServedOnceTheLaneHasRoomForTurning)
{
    // Delivered lying on its side: left half blue, right half red; turned
    // 90 degrees clockwise the blue half is on top.
    auto frame = PackedFrame::flat(180, 320, kRed);
    for (int y = 0; y < 320; ++y)
        std::fill_n(frame.bytes.begin() + y * 180, 90, kBlue.y);
    for (int y = 0; y < 160; ++y) {
        // U starts after the 180 * 320 = 57600 luma bytes and V after another 90 * 160 = 14400, at
        // 72000. Chroma has half the size both ways, so the left half is 45 bytes of each 90-byte
        // row.
        std::fill_n(frame.bytes.begin() + 180 * 320 + y * 90, 45, kBlue.u);
        std::fill_n(frame.bytes.begin() + 180 * 320 + 90 * 160 + y * 90, 45, kBlue.v);
    }
    frame.sendTo(*out, 90);
    ASSERT_TRUE(lane.step());
    // At 180 by 320 the frame has as many pixels as the output, yet turning it needs room the lane
    // does not have at first, so the first one is counted as oversize.
    EXPECT_EQ(out->stats().droppedOversize, 1u);
    out->serviceNow();
    ASSERT_TRUE(lane.started());
    frame.sendTo(*out, 90);
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(out->stats().framesProcessed, 1u);
    // A clockwise quarter turn brings the left edge to the top, so 0.2 of the height falls into
    // the blue half and 0.8 into the red.
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.2), kBlue));
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.8), kRed));
}

TEST_F(StreamOutputTest, VideoLossShowsTheChosenPictureAfterTheLossTimeAndTheNextFrameEndsIt)
{
    QTemporaryDir dir;
    QImage card(64, 36, QImage::Format_ARGB32);
    card.fill(QColor(0, 0, 255));
    const QString path = dir.filePath(QStringLiteral("card.png"));
    ASSERT_TRUE(card.save(path));

    struct Case {
        int mode;
        YuvPixel expected;
        bool transparent;
    };
    const Case cases[] = {
        {MISOLibVideoLossModeBlack, kBlack, false},
        {MISOLibVideoLossModeFreeze, kGreen, false},
        {MISOLibVideoLossModeImage, rgbToYuv(0, 0, 255, ColorMatrix::Rec601), false},
        {MISOLibVideoLossModeTransparent, kBlack, true},
    };
    const auto green = PackedFrame::flat(320, 180, kGreen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        out->model().videoLossMode.set(c.mode);
        out->model().videoLossUrl.set(QUrl::fromLocalFile(path).toString());
        drainMainThread(); // the main thread prepares the loss picture
        // This frame ends the loss left by the previous case and restarts the count of the loss
        // time, so each case begins with a live picture.
        green.sendTo(*out);
        ASSERT_TRUE(lane.step());
        EXPECT_FALSE(out->probe().inLoss());
        // 0.15 s is four and a half frames at 30 per second: lost at the fifth.
        ASSERT_TRUE(lane.step(3));
        EXPECT_FALSE(out->probe().inLoss());
        ASSERT_TRUE(lane.step());
        EXPECT_TRUE(out->probe().inLoss());
        EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), c.expected, 8));
        EXPECT_EQ(out->probe().transparent(), c.transparent);
    }
}

// Sixteen outputs with the test card as their loss picture hold its pixels
// once, decoded and drawn; a file changed on disk is read again, and the
// memory goes with the last output that shows it.
TEST(LossPictureSharingTest, OutputsShowingOneFileHoldItOnceAndSeeItsChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.png"));
    const auto save = [&](QColor colour, QDateTime modified) {
        QImage card(64, 36, QImage::Format_ARGB32);
        card.fill(colour);
        ASSERT_TRUE(card.save(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The time is set by hand because two quick saves could get the same modification time
        // from the file system; here they lie 100 s apart, and the change can be told from the
        // file's time.
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    save(Qt::blue, QDateTime::fromSecsSinceEpoch(1'700'000'000));
    const auto pictures = [] { return media::MediaCore::readMemory().of(rt::MemoryUse::Pictures); };
    // What one still picture of a size holds (its rows padded as the pools pad them).
    const auto stillBytes = [&pictures](int w, int h) {
        const std::int64_t at = pictures();
        const MISOLibStillPicture probe(w, h);
        // The counter is read while the probe picture is still alive; it is released on return, so
        // measuring leaves the total as it was.
        return pictures() - at;
    };
    const std::int64_t size = stillBytes(320, 180), before = pictures();
    ASSERT_GE(size, std::int64_t(packedI420Size(320, 180)));
    const auto centre = [](const MISOLibStillPicture& b) { return b.view().y[90 * b.view().strideY + 160]; };
    {
        // Two caches stand for two outputs. The inner scope around them matters: the last check
        // needs the images, the drawn pictures and the caches gone.
        OverlayImageCache first, second;
        const QImage a = first.image(path), b = second.image(path);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a.constBits(), b.constBits()) << "decoded once";
        const std::int64_t decoded = a.sizeInBytes();
        EXPECT_EQ(pictures() - before, decoded) << "counted once";
        const auto la = renderLossPicture(a, QString(), 320, 180, ColorMatrix::Rec709);
        const auto lb = renderLossPicture(b, QString(), 320, 180, ColorMatrix::Rec709);
        EXPECT_EQ(pictures() - before, decoded + size) << "drawn once";
        // A different name or a different size is a different picture: the total is the decoded
        // image, two stills of 320 by 180 (plain and named) and one of 640 by 360.
        const auto named = renderLossPicture(b, QStringLiteral("Out 2"), 320, 180, ColorMatrix::Rec709);
        const auto larger = renderLossPicture(b, QString(), 640, 360, ColorMatrix::Rec709);
        EXPECT_EQ(pictures() - before, decoded + 2 * size + stillBytes(640, 360))
            << "other pictures drawn";
        EXPECT_EQ(centre(*la), centre(*lb));

        save(Qt::red, QDateTime::fromSecsSinceEpoch(1'700'000'100));
        OverlayImageCache third;
        const QImage c = third.image(path);
        ASSERT_FALSE(c.isNull());
        EXPECT_EQ(QColor(c.pixel(32, 18)), QColor(Qt::red)) << "the changed file is read again";
        EXPECT_EQ(QColor(a.pixel(32, 18)), QColor(Qt::blue)) << "the outputs that have it keep theirs";
        const auto lc = renderLossPicture(c, QString(), 320, 180, ColorMatrix::Rec709);
        EXPECT_NE(centre(*lc), centre(*la));
    }
    EXPECT_EQ(pictures(), before);
}

TEST_F(StreamOutputTest, ForcedLossShowsAtOnceUntilTheNextFrameAndAClearedFreezeShowsBlack)
{
    out->model().videoLossMode.set(MISOLibVideoLossModeFreeze);
    drainMainThread();
    PackedFrame::flat(320, 180, kRed).sendTo(*out);
    ASSERT_TRUE(lane.step());
    out->forceVideoLossMode();
    // A single step suffices, although by time the loss would come at the fifth cycle; forcing
    // skips the wait.
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(out->probe().inLoss());
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kRed)); // frozen
    out->clearFreezeFrame();
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kBlack));
    PackedFrame::flat(320, 180, kGreen).sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_FALSE(out->probe().inLoss());
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kGreen));
}

TEST_F(StreamOutputTest, ASourceThatPausesItsFramesKeepsItsPictureWhenLossCountingIsOff)
{
    LaneSource share(*out);
    PackedFrame::flat(320, 180, kGreen).deliverThrough(share.port(), media::FrameSparse);
    // 30 steps are one second, far over the 0.15 s loss time, yet the frame marked sparse keeps
    // its picture.
    ASSERT_TRUE(lane.step(30));
    EXPECT_FALSE(out->probe().inLoss()) << "a share sends only on change";
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kGreen));
    // Same source and same port, now without the mark: the exemption goes with the delivered frame
    // and not with the source.
    PackedFrame::flat(320, 180, kGreen).deliverThrough(share.port());
    ASSERT_TRUE(lane.step(30));
    EXPECT_TRUE(out->probe().inLoss()) << "a camera that pauses is lost";
}

TEST_F(StreamOutputTest, LossChangesArePostedWithTheirRates)
{
    std::vector<QVariantMap> posted;
    auto sub = NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibStreamVideoLossChangedNotification), [&](const Notification& n) {
            auto object = std::any_cast<std::shared_ptr<MISOLibStreamOutput>>(n.object);
            EXPECT_EQ(object.get(), out.get());
            posted.push_back(n.userInfo);
        });
    const auto grey = PackedFrame::flat(320, 180, kGrey);
    for (int i = 0; i < 40; ++i) {
        grey.sendTo(*out);
        ASSERT_TRUE(lane.step());
    }
    out->serviceNow();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(posted[0].value(QString::fromLatin1(MISOLibStreamVideoLossInLossKey)).toBool());
    // Counting the step that took it, the last frame is now six cycles old, 200 ms and so past the
    // loss time. The posted rates are still expected near 30.
    ASSERT_TRUE(lane.step(5));
    out->serviceNow();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(posted[1].value(QString::fromLatin1(MISOLibStreamVideoLossInLossKey)).toBool());
    EXPECT_NEAR(posted[1].value(QString::fromLatin1(MISOLibStreamVideoLossSentFPSKey)).toDouble(), 30.0, 1.0);
    EXPECT_NEAR(posted[1].value(QString::fromLatin1(MISOLibStreamVideoLossRcvdFPSKey)).toDouble(), 30.0, 1.0);
    EXPECT_NEAR(out->sentFPS(), 30.0, 1.0);
}

TEST_F(StreamOutputTest, CropSettersApplyFromTheNextFrame)
{
    // Left half red, right half blue.
    auto frame = PackedFrame::flat(320, 180, kRed);
    for (int y = 0; y < 180; ++y)
        std::fill_n(frame.bytes.begin() + y * 320 + 160, 160, kBlue.y);
    for (int y = 0; y < 90; ++y) {
        std::fill_n(frame.bytes.begin() + 320 * 180 + y * 160 + 80, 80, kBlue.u);
        std::fill_n(frame.bytes.begin() + 320 * 180 + 160 * 90 + y * 160 + 80, 80, kBlue.v);
    }
    frame.sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(out->probe().pixel(0.1, 0.5), kRed));
    // At scale 2 half of the width is visible, 160 of 320 columns. Blue at both 0.1 and 0.9 shows
    // that the pan has moved this part into the right half, where before 0.1 was red.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.crop.scale = 2;
        p.crop.panX = 0.5f;
    });
    frame.sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(out->probe().pixel(0.1, 0.5), kBlue));
    EXPECT_TRUE(near(out->probe().pixel(0.9, 0.5), kBlue));
}

TEST_F(StreamOutputTest, NameTagAndImageOverlayAreDrawnInTheirLayerOrder)
{
    QTemporaryDir dir;
    QImage square(320, 16, QImage::Format_ARGB32); // a bar as wide as the picture
    square.fill(QColor(255, 0, 0));
    const QString path = dir.filePath(QStringLiteral("square.png"));
    ASSERT_TRUE(square.save(path));

    MISOLibPictureSettings pic;
    pic.showOverlayName = true;
    pic.overlayName = QStringLiteral("Ada");
    pic.nameTag.overlayBgColor = {0.0f, 0.0f, 1.0f, 1.0f}; // opaque blue tag
    pic.nameTag.overlayFontSize = 120;
    pic.nameTag.overlayBottomOffset = 0;
    // A wide red bar across the bottom, where the tag sits.
    pic.customImageOverlays.push_back(*MISOCustomImageOverlay::initWithURL(
        QUrl::fromLocalFile(path).toString(), true, 0.5f, 0.95f, 1.0f, 0.0f, 1.0f, 1));
    const auto grey = PackedFrame::flat(320, 180, kGrey);

    // The tag's box is centred at the bottom; probe its left part, away from the text.
    auto tagProbe = [&] {
        grey.sendTo(*out);
        EXPECT_TRUE(lane.step());
        // 0.985 of the 180 rows is about row 177, near the bottom edge, where the tag and the bar
        // overlap.
        return out->probe().pixel(0.5, 0.985);
    };
    const YuvPixel red = rgbToYuv(255, 0, 0, ColorMatrix::Rec601);
    const YuvPixel blue = rgbToYuv(0, 0, 255, ColorMatrix::Rec601);

    // The bar's last argument is 1, so a tag at 0 lies below it and a tag at 2 above it.
    pic.nameTagZIndex = 0; // image in front
    out->setPicture(pic);
    drainMainThread();
    EXPECT_TRUE(near(tagProbe(), red, 10));
    pic.nameTagZIndex = 2; // tag in front
    out->setPicture(pic);
    drainMainThread();
    EXPECT_TRUE(near(tagProbe(), blue, 10));
    // Away from both layers the picture is untouched.
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.2), kGrey));
    // An overlay that is hidden is not drawn.
    pic.customImageOverlays[0] = *MISOCustomImageOverlay::initWithURL(QUrl::fromLocalFile(path).toString(), false,
                                                                      0.5f, 0.95f, 1.0f, 0.0f, 1.0f, 3);
    pic.showOverlayName = false;
    out->setPicture(pic);
    drainMainThread();
    EXPECT_TRUE(near(tagProbe(), kGrey));
}

TEST_F(StreamOutputTest, TheShareCursorIsDrawnWhereTheSourceSaysWhileVisibleAndAllowed)
{
    // The arrow's tip is at the cursor position; (3, 7) from it lies inside the arrow.
    auto inArrowProbe = [&] { return out->probe().pixel((160 + 3 + 0.5) / 320.0, (90 + 7 + 0.5) / 180.0); };
    const auto grey = PackedFrame::flat(320, 180, kGrey);
    LaneSource share(*out);
    grey.deliverThrough(share.port(), media::FrameSparse, {0.5f, 0.5f, false});
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(inArrowProbe(), kGrey)); // hidden
    // No new frame comes with this: the cursor travels apart from the picture, and the next cycle
    // draws it over the frame already held.
    share.port().deliverCursor({0.5f, 0.5f, true}); // moved between frames
    ASSERT_TRUE(lane.step());
    EXPECT_GT(inArrowProbe().y, 180); // white arrow body
    MISOLib::sharedManager().propertiesModel().displayShareCursor.set(false);
    grey.deliverThrough(share.port(), media::FrameSparse, {0.5f, 0.5f, true});
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(inArrowProbe(), kGrey));
}

TEST_F(StreamOutputTest, ProcessedFramesReachTheHandlerAndAPreviewOnlyWhileATapIsOpen)
{
    std::atomic<int> handled{0};
    std::atomic<int> lastWidth{0};
    out->routes().setPostProcessedFrameHandler([&](const I420View& picture, std::int64_t) {
        lastWidth = picture.width;
        ++handled;
    });
    EXPECT_TRUE(bool(out->routes().postProcessedFrameHandler()));
    PackedFrame::flat(320, 180, kGreen).sendTo(*out);
    ASSERT_TRUE(lane.step(2));
    // One frame but two steps give two calls: the handler follows the cycles, not the frames.
    EXPECT_EQ(handled.load(), 2);
    EXPECT_EQ(lastWidth.load(), 320);
    out->routes().setPostProcessedFrameHandler({});
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(handled.load(), 2);

    {
        auto tap = out->preview().openPreviewTap();
        EXPECT_TRUE(tap->latest().isNull());
        PackedFrame::flat(320, 180, kGreen).sendTo(*out);
        ASSERT_TRUE(lane.step());
        const QImage shot = tap->latest();
        ASSERT_FALSE(shot.isNull());
        EXPECT_LE(shot.width(), MISOLibPreviewTap::kMaxWidth);
        const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        EXPECT_GT(c.green(), 150);
        EXPECT_LT(c.red(), 80);
        // At most one preview picture per 16 ms: 30 frames a second give one each.
        ASSERT_TRUE(lane.step(9));
        EXPECT_EQ(tap->pictures(), 10u);
    }
    out->serviceNow();
    const auto before = out->stats();
    // The lane keeps ticking without a tap, but the preview count stands still; both are compared
    // with values read after the tap closed.
    ASSERT_TRUE(lane.step(5));
    EXPECT_EQ(out->stats().ticks, before.ticks + 5);
    EXPECT_EQ(out->stats().previewPictures, before.previewPictures); // no tap, no preview work
    auto again = out->preview().openPreviewTap();
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(again->pictures(), 1u);
}

TEST_F(StreamOutputTest, DestroyedOutputsTakeNoFramesUntilRestarted)
{
    out->destroy();
    EXPECT_FALSE(out->amRunning());
    PackedFrame::flat(320, 180, kGreen).sendTo(*out);
    EXPECT_EQ(out->stats().droppedNotRunning, 1u);
    // The refused frame took no buffer, and after destroy() the lane holds none either.
    EXPECT_EQ(MISOLibOutputLane::pooledFramesOutstanding(), 0);
    out->restartStream();
    ASSERT_TRUE(lane.started());
    EXPECT_TRUE(out->amRunning());
    PackedFrame::flat(320, 180, kGreen).sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_TRUE(near(out->probe().pixel(0.5, 0.5), kGreen));
}

TEST_F(StreamOutputTest, AResolutionChangeRestartsTheOutputAtTheNewSize)
{
    out->model().resolution.set(namedResolution(QStringLiteral("small"), 160, 90, 30));
    // Setting the model restarts the output by itself, without a call to restartStream().
    ASSERT_TRUE(lane.started());
    PackedFrame::flat(320, 180, kBlue).sendTo(*out);
    ASSERT_TRUE(lane.step());
    std::atomic<int> width{0};
    out->routes().setPostProcessedFrameHandler([&](const I420View& p, std::int64_t) { width = p.width; });
    // The handler came after the first step, so one more cycle is needed; it gets a picture though
    // no new frame was sent.
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(width.load(), 160);
}

TEST_F(StreamOutputTest, AStalledSinkDropsAndCountsWhileTheLaneAndTheHandOverKeepTheirTime)
{
    out->probe().refuse = true;
    const auto grey = PackedFrame::flat(320, 180, kGrey);
    for (int i = 0; i < 60; ++i) {
        grey.sendTo(*out); // returns: never waits for the sink
        ASSERT_TRUE(lane.step()) << "the lane missed its cycle " << i;
    }
    const auto s = out->stats();
    EXPECT_EQ(s.lateTicks, 0u);
    // 61 ticks are the start's and 60 stepped ones. The refusal shows in the backlog count and not
    // in the timing: a frame is still processed in each stepped cycle.
    EXPECT_EQ(s.ticks, 61u);
    EXPECT_EQ(s.framesProcessed, 60u);
    EXPECT_EQ(s.droppedSinkBacklog, 60u);
    EXPECT_EQ(s.framesSent, 1u); // the start's picture, before the sink stalled
    out->probe().refuse = false;
    grey.sendTo(*out);
    ASSERT_TRUE(lane.step());
    // Two, not 62: pictures refused during the stall are gone and are not sent later.
    EXPECT_EQ(out->stats().framesSent, 2u);
}

TEST_F(StreamOutputTest, EmbeddedAudioIsTakenFromAnyThreadWithTheOutputsGainAndDelay)
{
    auto withAudio = ProbeOutput::make(true);
    withAudio->routes().setMediaClock(&clock);
    withAudio->model().audioGainReduction.set(MISOLibAudioChannelGainMinus6dB);
    withAudio->model().audioDelayTime.set(100.0); // ms
    withAudio->restartStream();
    // Two lanes now run on the clock, the fixture's and this one, and from here the steps name
    // both.
    ASSERT_TRUE(lane.started(2));

    std::vector<std::int16_t> samples(960, 10000); // 10 ms of 48 kHz stereo
    MISOLibAudioDataStruct packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    packet.size = samples.size() * 2;
    packet.channels = 2;
    packet.sampleRate = 48000;
    // Joined at once, so the packet is in before the clock moves and its 100 ms count from there;
    // it comes due between the second step's 67 ms and the fourth's 133 ms.
    std::thread([&] { withAudio->embeddedAudio().audioLoop(packet); }).join();
    MISOLibAudioDataStruct broken = packet;
    broken.size = 3; // not whole samples
    withAudio->embeddedAudio().audioLoop(broken);

    ASSERT_TRUE(lane.step(2, 2)); // 67 ms: not due yet
    EXPECT_TRUE(withAudio->probe().audioSamples().empty());
    ASSERT_TRUE(lane.step(2, 2)); // 133 ms
    const auto got = withAudio->probe().audioSamples();
    ASSERT_EQ(got.size(), 1u);
    // -6 dB is a factor of 10^(-6/20), about 0.5012, so 10000 becomes 5012. The single value also
    // shows that the broken packet added nothing.
    EXPECT_NEAR(got[0], 5012, 2);
    const auto s = withAudio->stats();
    EXPECT_EQ(s.audioPacketsIn, 1u);
    EXPECT_EQ(s.audioPacketsDropped, 1u);
    withAudio->destroy();
}

// A lane at normal priority waits behind every busy process for its frame
// time; it asks for real-time scheduling as it starts.
class LaneSchedulingTest : public ProbeLaneFixture {};

// This fixture starts no probe by itself, unlike the one above, which lets the test count the
// real-time threads before the lane exists.
TEST_F(LaneSchedulingTest, TheLaneThreadAsksForRealtimeScheduling)
{
    const int before = realtimeThreadCount();
    startProbe(320, 180);
    // Waits for the count to rise, since the lane's thread asks for its scheduling on its own as
    // it starts.
    EXPECT_TRUE(waitForRealtimeThread(before));
}
