// The virtual camera's frame path, checked by picture: what an NDI stand-in
// delivers goes through the media core's route, the camera sink and the
// SDK's sender, and arrives at a renderer of the local user. Long runs on
// the stand-in's own timeline, odd sizes and padded rows by checksum, and a
// change of source while frames flow.

#include "VirtualCameraTestSupport.h"

#include "misolib/NDIInput.h"
#include "support/LogTap.h"

#include "core/UserDefaults.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using videoin::CameraDrop;

namespace {

class VirtualCameraFramePathTest : public VirtualCameraFixture {
protected:
    // In a meeting with raw data flowing, the camera sending the NDI source,
    // a renderer of the local user reading each picture's counter.
    void sendingFromNDI()
    {
        makeCamera();
        sim().media().setManualStepping(true); // the meeting's own pictures stay out of the way
        holdRawData(true);
        choose(videoin::MISOVideoInputSourceNDI);
        ASSERT_TRUE(camera->sendActive());
        watchLocalUser();
        probe.onFrame = [this](const MivoSDKYUVRawDataI420& f) {
            const I420View p = I420View::packed(f.getYBuffer(), f.getUBuffer(), f.getVBuffer(), int(f.getStreamWidth()),
                                                int(f.getStreamHeight()));
            std::int64_t value = 0, scale = 1;
            for (int d = 0; d < 6; ++d, scale *= 10)
                value += scale * std::max(0, MISOLibNDIInput::readCounterDigit(p, d, false));
            if (value != lastCounter + 1)
                ++outOfOrder;
            lastCounter = value;
        };
    }
    // Pumps a stand-in of `format` for `length` of our time, a second at a step.
    std::int64_t run(MISOLibNDIInput::Format format, std::chrono::seconds length)
    {
        const auto start = rt::MediaTimePoint{} + 1h;
        auto source = std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("STUDIO (Cam 1)"), QStringLiteral("10.0.0.7:5961"));
        auto rx = MISOLibNDIInput::make(source, format, start);
        EXPECT_NE(rx, nullptr);
        if (!rx)
            return 0;
        rx->setVideoCallback([this](const I420View& p, std::int64_t) { feed(p); });
        for (std::chrono::seconds t{0}; t <= length; t += 1s)
            rx->pump(start + t);
        return rx->framesDelivered();
    }
    void expectEverythingArrived(std::int64_t made)
    {
        const auto rec = simCam().record();
        EXPECT_EQ(std::int64_t(rec.frames), made);
        EXPECT_EQ(std::int64_t(rec.shownFrames), made);
        EXPECT_EQ(rec.unaskedFrames + rec.refusedFrames, 0u);
        EXPECT_EQ(std::int64_t(probe.frames.load()), made);
        EXPECT_EQ(outOfOrder, 0);
        EXPECT_EQ(lastCounter, made - 1);
        for (int d = 0; d < int(CameraDrop::Count); ++d)
            EXPECT_EQ(camera->sink().dropCount(CameraDrop(d)), 0u) << d;
    }

    std::int64_t lastCounter = -1;
    int outOfOrder = 0;
};

} // namespace

TEST_F(VirtualCameraFramePathTest, TenMinutesOf1080p30ArriveEveryOneInOrderAtTheLocalUsersRenderer)
{
    sendingFromNDI();
    const std::int64_t made = run({}, 600s);
    EXPECT_EQ(made, 600 * 30 + 1);
    expectEverythingArrived(made);
    // One buffer, the size of one packed 1080p picture, for the whole run.
    EXPECT_EQ(camera->sink().bufferCapacity(), packedI420Size(1920, 1080));
}

TEST_F(VirtualCameraFramePathTest, AStandInClock200ppmFastOverTwoHoursSendsExactlyItsFrameCount)
{
    sendingFromNDI();
    MISOLibNDIInput::Format format;
    format.width = 96;
    format.height = 54;
    format.clockPpm = 200;
    const std::int64_t made = run(format, 2h);
    // Frame n is due at n / 30 s of the source's clock, which runs 1.0002 times ours.
    EXPECT_EQ(made, 216043 + 1);
    expectEverythingArrived(made);
}

TEST_F(VirtualCameraFramePathTest, OddSizesAndPaddedRowsArriveTightlyPackedUprightAndUnskewed)
{
    sendingFromNDI();
    probe.onFrame = nullptr;
    simCam().setChecksums(true);
    struct Row {
        int w, h, padY, padC;
    };
    const Row rows[] = {{1, 1, 0, 0}, {3, 5, 0, 0}, {2, 1081, 13, 1}, {641, 361, 7, 3}, {1281, 720, 0, 0},
                        {1921, 1081, 64, 32}};
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2 padding %3/%4").arg(r.w).arg(r.h).arg(r.padY).arg(r.padC).toStdString());
        const int cw = (r.w + 1) / 2, ch = (r.h + 1) / 2;
        const int sy = r.w + r.padY, sc = cw + r.padC;
        // Each sample tells its plane, row and column; padding is a value no sample has.
        std::vector<std::uint8_t> y(std::size_t(sy) * r.h, 0xEE), u(std::size_t(sc) * ch, 0xEE), v(u.size(), 0xEE);
        std::vector<std::uint8_t> packed;
        for (int row = 0; row < r.h; ++row)
            for (int col = 0; col < r.w; ++col)
                packed.push_back(y[std::size_t(row) * sy + col] = std::uint8_t((row * 7 + col * 3) % 200));
        for (auto* plane : {&u, &v})
            for (int row = 0; row < ch; ++row)
                for (int col = 0; col < cw; ++col)
                    packed.push_back((*plane)[std::size_t(row) * sc + col] =
                                         std::uint8_t((row * 5 + col * 11 + (plane == &u ? 1 : 2)) % 200));
        const auto before = simCam().record();
        feed({y.data(), u.data(), v.data(), sy, sc, sc, r.w, r.h});
        const auto after = simCam().record();
        EXPECT_EQ(after.refusedFrames, before.refusedFrames);
        EXPECT_EQ(after.frames, before.frames + 1);
        EXPECT_EQ(after.width, std::uint32_t(r.w));
        EXPECT_EQ(after.height, std::uint32_t(r.h));
        EXPECT_EQ(after.rotation, MivoSDKVideoRotation_None);
        EXPECT_EQ(after.checksum, mivosdk::sim::SimCameraSource::checksumOf(packed.data(), packed.size()));
    }
    EXPECT_EQ(probe.frames.load(), std::size(rows));
}

TEST_F(VirtualCameraFramePathTest, SwitchingSourceWhileFramesFlowSendsOnlyTheActiveOnesAndCountsTheRest)
{
    sendingFromNDI();
    probe.onFrame = nullptr;
    std::vector<std::uint8_t> bytes(64 * 36 * 3 / 2, 128);
    const I420View pic = I420View::packed(bytes.data(), bytes.data() + 64 * 36, bytes.data() + 64 * 36 + 32 * 18, 64, 36);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> fromNDI{0}, fromSDI{0};
    // Both bridges deliver all along, each on its own thread.
    auto deliverer = [&](media::VideoSourcePort& port, std::atomic<std::uint64_t>& taken) {
        media::VideoFrame f;
        f.picture = pic;
        while (!stop.load())
            taken.fetch_add(std::uint64_t(std::max(0, port.deliver(f))));
    };
    std::thread a(deliverer, std::ref(*ndi), std::ref(fromNDI));
    std::thread b(deliverer, std::ref(*sdi), std::ref(fromSDI));
    for (int i = 0; i < 40; ++i) {
        choose(i % 2 ? videoin::MISOVideoInputSourceNDI : videoin::MISOVideoInputSourceSDI);
        EXPECT_TRUE(camera->enabled());
        std::this_thread::sleep_for(1ms); // frames flow between switches (no program delay is waited for)
    }
    stop = true;
    a.join();
    b.join();
    // What the sink took was sent, and only that: the rest was dropped under a reason.
    const auto& sink = camera->sink();
    EXPECT_GT(sink.sendAttempts(), 0u);
    EXPECT_EQ(fromNDI.load() + fromSDI.load(), sink.sendAttempts());
    EXPECT_EQ(simCam().record().frames, sink.sendAttempts());
    EXPECT_EQ(simCam().record().refusedFrames, 0u);
}

// With the raw-video trace on, the frame path tells its gate: each change of
// state with the length of the run before it, and every 300th frame of a
// run; frames of a source that is not the active one are told every 300th.
// The lines are written on the main thread (the frame thread only posts).
TEST_F(VirtualCameraFramePathTest, WithTheTraceOnTheGateAndWrongSourceRunsAreTold)
{
    const QString key = QStringLiteral("MISO_diagRawVideoTrace");
    UserDefaults::shared().setBool(key, true);
    MISODiagResetForTesting();
    sendingFromNDI();
    probe.onFrame = nullptr;
    test::LogTap log;
    log.take();
    std::vector<std::uint8_t> bytes(64 * 36 * 3 / 2, 128);
    const I420View pic = I420View::packed(bytes.data(), bytes.data() + 64 * 36, bytes.data() + 64 * 36 + 32 * 18, 64, 36);
    // The NDI picture's route in force, saying it carries `feed` while the
    // camera's active source stays NDI: its owner's plan with that choice.
    const auto carry = [this](std::uint64_t feed) {
        auto& core = media::MediaCore::shared();
        const auto inForce = core.routes();
        media::RouteOwner owner;
        for (const auto& e : inForce->video->from(ndi->id()))
            if (e.route.sink == camera->sinkEndpoint())
                owner = e.route.owner;
        ASSERT_TRUE(owner.valid()) << "the picture is routed to the camera";
        media::RoutePlan plan = core.plan(owner);
        for (auto& r : plan.video)
            if (r.source == ndi->id() && r.sink == camera->sinkEndpoint())
                r.settings.choice = {feed, camera->activeVideoSource()};
        ASSERT_TRUE(core.apply(owner, plan).ok());
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        int frames;
        QStringList lines; // after "GATE | "
    };
    const std::vector<Step> steps = {
        {"the first frame through the open gate", nullptr, 1, {"OPEN sndr=1 actv=1 tear=0 reg=1 en=1 src=1 prevRun=0 run=1"}},
        {"the rest of the run's first 300 but one", nullptr, 298, {}},
        {"its 300th frame", nullptr, 1, {"OPEN sndr=1 actv=1 tear=0 reg=1 en=1 src=1 prevRun=0 run=300"}},
        {"the meeting stops asking", [this] { camera->onStopSend(); }, 5,
         {"SHUT sndr=1 actv=0 tear=0 reg=1 en=1 src=1 prevRun=300 run=1"}},
        {"frames of a source that is not the active one, 299", [&] { carry(videoin::MISOVideoInputSourceSDI); },
         299, {}},
        {"the 300th of them", nullptr, 1, {"WRONG-SOURCE in=2 active=1 dropped=300"}},
        {"the active source again, asked again", [&] {
             carry(videoin::MISOVideoInputSourceNDI);
             camera->onStartSend();
         },
         2, {"OPEN sndr=1 actv=1 tear=0 reg=1 en=1 src=1 prevRun=5 run=1"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.before)
            step.before();
        for (int i = 0; i < step.frames; ++i)
            feed(pic);
        drainMainThread(); // the sink's events reach the manager
        QStringList told;
        for (const auto& [level, text] : log.take())
            if (text.contains(QStringLiteral(" GATE | ")))
                told << text.section(QStringLiteral(" GATE | "), 1);
        EXPECT_EQ(told, step.lines);
    }
    UserDefaults::shared().setBool(key, false);
    MISODiagResetForTesting();
}
