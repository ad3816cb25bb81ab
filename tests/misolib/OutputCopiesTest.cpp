// What an output's road does to a frame, byte for byte: the pictures its
// destination gets for a test card, with each stage on or off, must stay
// exactly what they are however the stages pass the frame along.

#include "OutputTestSupport.h"

#include "misolib/FileRecorder.h"
#include "misolib/OutputLane.h"

#include "core/media/MediaCore.h"
#include "core/rt/ReleasePool.h"

#include <QTemporaryDir>

#include <cinttypes>
#include <cstdio>

using namespace mivo;
using namespace mivo::test;

namespace {

// A card with fine detail everywhere (gradients, a checker, diagonals), so
// that any change in how a picture is turned, cropped or scaled shows.
PackedFrame detailCard(int w, int h)
{
    PackedFrame f{w, h, std::vector<std::uint8_t>(packedI420Size(w, h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool checker = ((x / 8) + (y / 8)) % 2 == 0;
            f.bytes[std::size_t(y) * w + x] =
                std::uint8_t(16 + (x * 219 / std::max(1, w - 1) + (checker ? 24 : 0) + ((x + 2 * y) % 17)) % 220);
        }
    const int cw = chromaSize(w), ch = chromaSize(h);
    std::uint8_t* u = f.bytes.data() + std::size_t(w) * h;
    std::uint8_t* v = u + std::size_t(cw) * ch;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            u[std::size_t(y) * cw + x] = std::uint8_t(16 + (y * 224 / std::max(1, ch - 1)));
            v[std::size_t(y) * cw + x] = std::uint8_t(240 - ((x * 3 + y) % 224));
        }
    return f;
}

// FNV-1a over the visible samples of the three planes.
std::uint64_t checksum(const I420View& p)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto plane = [&h](const std::uint8_t* d, int stride, int w, int rows) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
                h ^= d[std::ptrdiff_t(y) * stride + x];
                h *= 1099511628211ull;
            }
    };
    plane(p.y, p.strideY, p.width, p.height);
    plane(p.u, p.strideU, chromaSize(p.width), chromaSize(p.height));
    plane(p.v, p.strideV, chromaSize(p.width), chromaSize(p.height));
    return h;
}

struct PictureCase {
    const char* name;
    int cardWidth, cardHeight;
    int sdkRotation; // how the source hands the frame (still to turn)
    CropPose pose;
    float exposure; // 0: no colour stage
    std::uint64_t expected;
};

class OutputPicturesTest : public ProbeLaneFixture {
protected:
    // A recording of the output's format, four pictures deep, into a folder of the test's own.
    MISOFileRecorderPtr startRecorder()
    {
        if (!recordings_.isValid())
            return nullptr;
        MISOFileRecorderPtr recorder = MISOFileRecorder::create();
        recorder->setOutputDirectory(recordings_.path());
        recorder->setPipelineDepth(4);
        if (!recorder->startRecordingWithResolution(out->model().resolution.get())) {
            ADD_FAILURE() << recorder->lastError().toStdString();
            return nullptr;
        }
        return recorder;
    }

private:
    QTemporaryDir recordings_;
};

} // namespace

// The output is 320 × 180; each row hands the card once through a source
// routed to the lane, as a stream's receiver does.
TEST_F(OutputPicturesTest, TheDestinationsPicturesOfATestCardAreExactlyAsBefore)
{
    // The colour stage reads the card as Rec. 709.
    MISOLib::sharedManager().propertiesModel().outputColorSpace.set(2);
    const PictureCase cases[] = {
        {"same size, nothing on", 320, 180, 0, {}, 0, 0xbf424329a8d5bf86ull},
        {"scaled down", 640, 360, 0, {}, 0, 0x116b7d14dbea06e2ull},
        {"scaled up", 160, 90, 0, {}, 0, 0xf877901e64e9f602ull},
        {"bars for another aspect", 320, 240, 0, {}, 0, 0xda72192a112c25cbull},
        {"cropped", 320, 180, 0, {2.0f, 0.3f, -0.2f, 0}, 0, 0x4535e444701a6b27ull},
        {"turned by the pose", 320, 180, 0, {1.0f, 0, 0, 90.0f}, 0, 0xa83fec4173ba0958ull},
        {"tilted by the pose", 640, 360, 0, {1.3f, 0.1f, 0, 7.0f}, 0, 0x95c885de51e030e3ull},
        {"handed over turned", 180, 320, 90, {}, 0, 0x5fa01e0f5aee93aull},
        {"handed over upside down", 320, 180, 180, {}, 0, 0x2e9d72df7d472b4cull},
        {"colour", 320, 180, 0, {}, 0.7f, 0x129d64bf302e4bd0ull},
        {"colour, scaled", 640, 360, 0, {}, 0.7f, 0xcf052fd081b45dd1ull},
        {"colour, cropped", 320, 180, 0, {1.5f, -0.4f, 0.2f, 0}, -0.5f, 0x11e15f4a65e6542dull},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (out)
            out->destroy();
        startProbe(320, 180);
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
            p.crop.scale = c.pose.scale;
            p.crop.panX = c.pose.panX;
            p.crop.panY = c.pose.panY;
            p.crop.rotation = c.pose.rotation;
        });
        if (c.exposure != 0)
            out->editPicture(MISOLibPictureTarget::committed, [&](auto& p) { p.color.exposure = c.exposure; });
        drainMainThread(); // the colour tables are made on the main thread
        ASSERT_TRUE(lane.started());
        LaneSource source(*out);
        const PackedFrame card = detailCard(c.cardWidth, c.cardHeight);
        media::VideoFrame f;
        f.picture = I420View::packed(card.y(), card.u(), card.v(), card.width, card.height);
        f.rotation = c.sdkRotation;
        ASSERT_EQ(source.port().deliver(f), 1);
        ASSERT_TRUE(lane.step());
        if (out->stats().framesProcessed == 0) { // a turned frame: the lane makes room for the next one
            out->serviceNow();
            ASSERT_TRUE(lane.started());
            ASSERT_EQ(source.port().deliver(f), 1);
            ASSERT_TRUE(lane.step());
        }
        ASSERT_EQ(out->stats().framesProcessed, 1u);
        I420Buffer got;
        out->probe().copyLast(got);
        ASSERT_EQ(got.width(), 320);
        ASSERT_EQ(got.height(), 180);
        const std::uint64_t sum = checksum(got.constView());
        EXPECT_EQ(sum, c.expected) << "{\"" << c.name << "\": 0x" << std::hex << sum << "ull}";
    }
}

// An output's pools and pictures are in the media memory figures while it
// runs, and the figures are back where they were once it is removed: a
// buffer counted and never given back (or freed and never counted) shows.
TEST_F(OutputPicturesTest, AnOutputsBuffersAreCountedWhileItRunsAndGivenBackWhenItGoes)
{
    const media::MemoryReading before = media::MediaCore::readMemory();
    startProbe(1280, 720);
    LaneSource source(*out);
    const PackedFrame card = detailCard(1280, 720);
    media::VideoFrame f;
    f.picture = I420View::packed(card.y(), card.u(), card.v(), card.width, card.height);
    // The colour stage draws a picture of its own.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.color.exposure = 0.4f; });
    drainMainThread();
    ASSERT_EQ(source.port().deliver(f), 1);
    ASSERT_TRUE(lane.step());
    ASSERT_EQ(out->stats().framesProcessed, 1u);

    const media::MemoryReading running = media::MediaCore::readMemory();
    const std::int64_t picture = std::int64_t(packedI420Size(1280, 720));
    // A pool of four pictures of the output's size, each row padded at most to a
    // cache line, three of them written (and counted) before any frame came.
    EXPECT_GE(running.of(rt::MemoryUse::FramePools) - before.of(rt::MemoryUse::FramePools), 3 * picture);
    EXPECT_LE(running.of(rt::MemoryUse::FramePools) - before.of(rt::MemoryUse::FramePools), 3 * picture * 11 / 10);
    EXPECT_GE(running.of(rt::MemoryUse::Pictures) - before.of(rt::MemoryUse::Pictures), picture);

    // A recorder may keep as many of the lane's frames as its queue is deep:
    // the pool has that many buffers more while it is attached, counted once
    // the lane has needed them. The recorder's queue counts the pictures it
    // copied (a stage's own), not the lane's frames it holds, nor the room
    // it keeps for copies that were never made.
    const auto grown = [&before](rt::MemoryUse use) {
        return media::MediaCore::readMemory().of(use) - before.of(use);
    };
    const std::int64_t pool = grown(rt::MemoryUse::FramePools);
    EXPECT_EQ(out->routes().lane().poolBuffers(), 6);
    MISOFileRecorderPtr recorder = startRecorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(grown(rt::MemoryUse::EncoderQueues), 0) << "no picture copied yet";
    out->routes().setFileRecorder(recorder);
    EXPECT_EQ(out->routes().lane().poolBuffers(), 10);
    const auto record = [&] {
        ASSERT_EQ(source.port().deliver(f), 1);
        ASSERT_TRUE(lane.step());
        out->serviceNow(); // the buffers of the pool before it grew are freed
    };
    record(); // the colour stage's picture: copied
    EXPECT_EQ(recorder->counters().framesCopied, 1u);
    const std::int64_t copy = grown(rt::MemoryUse::EncoderQueues);
    EXPECT_GE(copy, picture);
    EXPECT_LE(copy, picture * 11 / 10);
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.color.exposure = 0; });
    drainMainThread();
    for (int i = 0; i < 3; ++i)
        record(); // the lane's own frame: held
    EXPECT_EQ(recorder->counters().framesQueued, 4u);
    EXPECT_EQ(recorder->counters().framesCopied, 1u);
    EXPECT_EQ(out->stats().droppedPool, 0u);
    EXPECT_EQ(grown(rt::MemoryUse::EncoderQueues), copy);
    // No more frames were out at once than the lane's own buffers: the added room was never needed.
    EXPECT_EQ(grown(rt::MemoryUse::FramePools), pool) << "the added room was counted before it was used";
    out->routes().setFileRecorder(nullptr);
    EXPECT_EQ(out->routes().lane().poolBuffers(), 6);
    recorder->stopRecordingSync();
    recorder.reset();

    out->destroy();
    out.reset();
    drainMainThread();
    MISOLibOutputRetirement::waitForRetirements(std::chrono::seconds(10));
    ReleasePool::shared().collect();
    const media::MemoryReading after = media::MediaCore::readMemory();
    for (std::size_t use = 0; use < std::size_t(rt::MemoryUse::Count); ++use)
        EXPECT_EQ(after.bytes[use], before.bytes[use]) << "use " << use;
}

// A recorder attached to an output in loss keeps the loss picture by its
// handle, black or an image, as it keeps the lane's frames: no picture is
// copied for the whole loss, however long it lasts.
TEST_F(OutputPicturesTest, ARecorderHoldsTheLossPictureInsteadOfCopyingIt)
{
    startProbe(1280, 720);
    MISOFileRecorderPtr recorder = startRecorder();
    ASSERT_TRUE(recorder);
    out->routes().setFileRecorder(recorder);

    QImage card(64, 36, QImage::Format_ARGB32);
    card.fill(Qt::blue);
    const struct {
        const char* name;
        int mode;
    } cases[] = {{"black", MISOLibVideoLossModeBlack}, {"image", MISOLibVideoLossModeImage}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out->model().videoLossCGImage.set(std::make_shared<const QImage>(card));
        out->model().videoLossMode.set(c.mode);
        drainMainThread();
        out->forceVideoLossMode();
        const auto before = recorder->counters();
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(lane.step());
            // The encoder has taken in what was queued: the next pictures find room.
            ASSERT_TRUE(waitUntil([&] {
                const auto k = recorder->counters();
                return k.framesEncoded >= k.framesQueued || recorder->hasFailed();
            }));
        }
        EXPECT_TRUE(out->probe().inLoss());
        const auto after = recorder->counters();
        EXPECT_EQ(after.framesQueued - before.framesQueued, 8u) << "every loss picture was recorded";
        EXPECT_EQ(after.framesCopied - before.framesCopied, 0u) << "none was copied";
    }
    out->routes().setFileRecorder(nullptr);
    recorder->stopRecordingSync();
}
