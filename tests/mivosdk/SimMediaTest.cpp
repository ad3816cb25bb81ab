// Raw media of the simulated meeting: renderers, the media pump, stepping,
// faults, rights and determinism (raw audio: SimMediaAudioTest.cpp).

#include "SimMediaFixture.h"

#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/media/SimVoice.h"

#include "core/rt/MediaClock.h"
#include "core/rt/ReleasePool.h"

using namespace simmedia;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- video

TEST_F(SimMediaTest, ThreeRenderersReceiveMovingFramesAtTheirResolutionOnThePumpThread)
{
    startMeeting();
    // The pump works on its own thread, but its time moves only when the test advances this clock,
    // so the number of pictures does not depend on the machine's load.
    auto clock = std::make_shared<mivo::rt::ManualMediaClock>();
    media().setMediaClock(clock);
    FrameSink sinks[3];
    const MivoSDKResolution res[3] = {MivoSDKResolution_360P, MivoSDKResolution_180P, MivoSDKResolution_720P};
    const int heights[3] = {360, 180, 720};
    MivoSDKRenderer* renderers[3];
    for (int i = 0; i < 3; ++i)
        renderers[i] = render(sinks[i], ids[std::size_t(i)], res[i]);
    ASSERT_TRUE(media().pumpRunning());
    // Advance only once the pump sleeps on the clock; moving time while it is still at work would
    // make the steps below unreliable.
    ASSERT_TRUE(clock->waitForSleepers(1));
    for (int step = 0; step < 100; ++step) { // a second of media time
        clock->advance(10ms);
        ASSERT_TRUE(clock->waitForSleepers(1));
    }
    const auto pump = media().pumpThreadId();
    EXPECT_NE(pump, std::this_thread::get_id());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(renderers[i]->getSubscribeID(), ids[std::size_t(i)]);
        EXPECT_EQ(sinks[i].on.load(), 1);
        const auto frames = sinks[i].snapshot();
        // 100 steps of 10 ms make 1000 ms, or 30 intervals of 33.3 ms; one picture either way is
        // left for the ends.
        ASSERT_GE(frames.size(), 29u); // 30 per second
        ASSERT_LE(frames.size(), 31u);
        for (const auto& f : frames) {
            EXPECT_EQ(f.thread, pump);
            EXPECT_EQ(f.height, heights[i]);
            // 16:9 divides evenly at these heights: 360 gives 640, 180 gives 320 and 720 gives
            // 1280.
            EXPECT_EQ(f.width, heights[i] * 16 / 9);
            EXPECT_EQ(f.length, std::uint32_t(f.width * f.height * 3 / 2));
            ASSERT_EQ(f.faces, 1);
            // A face-sized region inside the picture, on the head's colour.
            EXPECT_GE(f.face.left, 0.f);
            EXPECT_GE(f.face.top, 0.f);
            EXPECT_LE(f.face.right, 1.f);
            EXPECT_LE(f.face.bottom, 1.f);
            EXPECT_LT(f.face.left, f.face.right);
            EXPECT_LT(f.face.top, f.face.bottom);
            const float area = (f.face.right - f.face.left) * (f.face.bottom - f.face.top);
            EXPECT_GT(area, 0.05f);
            EXPECT_LT(area, 0.3f);
            // Brightness at the region's centre against the top right corner: equal values would
            // suggest that the region does not lie on the drawn head.
            EXPECT_NE(f.faceCentreY, f.cornerY);
        }
        // Moving: every picture differs from the one before, the face drifts
        // slowly, time stamps follow 30 per second.
        for (std::size_t k = 1; k < frames.size(); ++k) {
            EXPECT_NE(frames[k].checksum, frames[k - 1].checksum);
            EXPECT_LT(std::abs(frames[k].face.left - frames[k - 1].face.left), 0.02f);
            // Stamps are whole milliseconds, so the gaps come out as 33 or 34; the tolerance takes
            // up the rounding.
            EXPECT_NEAR(double(frames[k].stamp - frames[k - 1].stamp), 33.3, 1.0);
        }
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const FrameSink::Frame& f) {
            return f.face.left != frames[0].face.left || f.face.top != frames[0].face.top;
        }));
    }
    for (auto* r : renderers)
        EXPECT_EQ(rdc().destroyRender(r), MivoSDKError_Success);
    for (auto& s : sinks)
        EXPECT_EQ(s.destroyed.load(), 1);
}

// Stops renderers from the test thread while the pump thread is delivering. A stop call must
// return only after a running callback has ended, or a delegate destroyed right after it would
// still be in use.
TEST_F(SimMediaTest, RemovalsWhileFramesFlowLeaveNoCallbackRunning)
{
    startMeeting();
    // At 240 per second a pass comes every 4.2 ms, and four callbacks of at least 300 us fill 1.2
    // ms or more of it, so a stop has a fair chance of meeting one.
    ASSERT_TRUE(media().setFrameRate(240));
    FrameSink sinks[4];
    for (auto& s : sinks)
        s.spin = 300us;
    MivoSDKRenderer* r[4];
    // Four renderers over three guests: the first and the last share ids[0], so stopping the first
    // must not touch the source of the last.
    for (int i = 0; i < 4; ++i)
        r[i] = render(sinks[i], ids[std::size_t(i % 3)], MivoSDKResolution_90P);
    AudioSink audio;
    auto* helper = audioHelperOf(rdc());
    ASSERT_EQ(helper->setDelegate(&audio), MivoSDKError_Success);
    ASSERT_EQ(helper->subscribe(), MivoSDKError_Success);
    // Waits pass by pass until the sink has five pictures and gives up after 200 waits, so a
    // stalled pump fails the test rather than hanging it.
    auto flowing = [&](FrameSink& s) {
        for (int i = 0; i < 200 && s.count.load() < 5; ++i)
            media().waitForPasses(1, 1s);
        return s.count.load() >= 5;
    };
    for (auto& s : sinks)
        ASSERT_TRUE(flowing(s));

    // Each way of stopping a renderer is quiescent when it returns.
    auto quiet = [&](FrameSink& s, const char* how) {
        SCOPED_TRACE(how);
        // The flag shows that nothing runs at the return; an unchanged count over three more
        // passes shows that nothing starts later. A failed ASSERT leaves only this lambda, not the
        // test.
        EXPECT_FALSE(s.inCallback.load());
        const int before = s.count.load();
        ASSERT_TRUE(media().waitForPasses(3));
        EXPECT_EQ(s.count.load(), before);
    };
    EXPECT_EQ(r[0]->unSubscribe(), MivoSDKError_Success);
    quiet(sinks[0], "unSubscribe");
    EXPECT_EQ(r[1]->setDelegate(nullptr), MivoSDKError_Success);
    quiet(sinks[1], "setDelegate(nullptr)");
    EXPECT_EQ(rdc().destroyRender(r[2]), MivoSDKError_Success);
    quiet(sinks[2], "destroyRender");
    EXPECT_EQ(sinks[2].destroyed.load(), 1);
    EXPECT_EQ(sinks[3].count.load() > 0, true);

    // The last renderer and the audio stop with the SDK itself.
    ASSERT_GT(audio.count.load(), 0);
    EXPECT_EQ(sim().unInitSDK(), MivoSDKError_Success);
    EXPECT_FALSE(media().pumpRunning());
    EXPECT_FALSE(sinks[3].inCallback.load());
    EXPECT_FALSE(audio.inCallback.load());
    // The pump has ended and the delegates are gone: a later start delivers nothing to them.
    const int frames = sinks[3].count.load(), blocks = audio.count.load();
    ASSERT_EQ(sim().initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
    // The renderer can still be called after the SDK went down and came up again, but its
    // subscription is gone: id 0.
    EXPECT_EQ(r[3]->getSubscribeID(), 0u);
    EXPECT_EQ(sinks[3].count.load(), frames);
    EXPECT_EQ(audio.count.load(), blocks);
}

// ---------------------------------------------------------------- faults (stepped)

TEST_F(SimMediaTest, VideoFaultsAndSourceChangesReachTheRenderer)
{
    startMeeting();
    // Stepping by hand: pictures come only from stepOnce and are in the sink when it returns, so
    // exact counts can be checked.
    media().setManualStepping(true);
    FrameSink sink;
    auto* r = render(sink, ids[0], MivoSDKResolution_720P);
    auto heightsOf = [&](int n) {
        // Only the pictures of these n steps are looked at, so the size of the result tells how
        // many arrived, and an empty one that none did.
        const auto before = sink.snapshot().size();
        EXPECT_TRUE(media().stepOnce(n));
        std::vector<int> h;
        const auto all = sink.snapshot();
        for (std::size_t i = before; i < all.size(); ++i)
            h.push_back(all[i].height);
        return h;
    };
    EXPECT_EQ(heightsOf(3), std::vector<int>(3, 720));
    EXPECT_EQ(sink.on.load(), 1);

    // Dropped pictures: fewer arrive and the time stamps show the gap.
    media().dropFrames(ids[0], 4);
    const auto before = sink.snapshot();
    EXPECT_EQ(heightsOf(6).size(), 2u);
    const auto after = sink.snapshot();
    // Six steps less four dropped leave two. The first of them comes five intervals after the last
    // picture before the drop, 166.5 ms instead of 33.3.
    EXPECT_NEAR(double(after[before.size()].stamp - before.back().stamp), 5 * 33.3, 1.0);

    // The sender lowers its resolution mid-stream, then restores it.
    media().setSourceResolutionLimit(ids[0], MivoSDKResolution_180P);
    // The renderer still asks for 720 lines, but the sender's limit of 180 wins; without the limit
    // its own wish counts again.
    EXPECT_EQ(heightsOf(2), std::vector<int>(2, 180));
    media().setSourceResolutionLimit(ids[0], std::nullopt);
    EXPECT_EQ(heightsOf(2), std::vector<int>(2, 720));
    EXPECT_EQ(r->setResolution(MivoSDKResolution_90P), MivoSDKError_Success);
    EXPECT_EQ(heightsOf(1), std::vector<int>(1, 90));
    EXPECT_EQ(r->setResolution(MivoSDKResolution(7)), MivoSDKError_InvalidParameter);

    // Data off and on: a stall, the camera, the capture right.
    struct Case {
        const char* what;
        std::function<void(bool)> set;
    };
    // Each set takes true for data off, so the two setters that mean on get the value inverted.
    const std::vector<Case> cases = {
        {"data lost", [&](bool off) { media().setDataOff(ids[0], off); }},
        {"camera off", [&](bool off) { sim().setVideoOn(ids[0], !off); }},
        {"no raw data right", [&](bool off) { media().setRawDataRightHeld(!off); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int on = sink.on.load(), off = sink.off.load();
        c.set(true);
        EXPECT_TRUE(heightsOf(3).empty());
        // One notice for the whole stall, not one per missed picture: three steps raise off by 1.
        EXPECT_EQ(sink.off.load(), off + 1);
        c.set(false);
        EXPECT_EQ(heightsOf(3).size(), 3u);
        EXPECT_EQ(sink.on.load(), on + 1);
    }
    // The participant leaves: data off, and a new subscription is refused.
    ASSERT_TRUE(sim().removeUser(ids[0]));
    EXPECT_TRUE(heightsOf(2).empty());
    EXPECT_EQ(r->subscribe(ids[0], MivoSDKRawDataType_Video), MivoSDKError_InvalidParameter);
}

// Outputs following one speaker subscribe to the same source at the same
// size: each gets the frames a renderer of its own would, whoever else shows
// that source, leaves it or moves to another.
TEST_F(SimMediaTest, RenderersOfOneSourceGetTheSameFramesAndOutliveEachOther)
{
    // Twelve steps in three groups of four: A is there for 1 to 8, B for all twelve, C for 5 to
    // 12. The index shifts below follow from that.
    startMeeting();
    media().setManualStepping(true);
    FrameSink a, b, c;
    auto* ra = render(a, ids[0], MivoSDKResolution_360P);
    auto* rb = render(b, ids[0], MivoSDKResolution_360P);
    ASSERT_TRUE(media().stepOnce(4));
    auto* rc = render(c, ids[0], MivoSDKResolution_360P);
    ASSERT_TRUE(media().stepOnce(4));
    // A's renderer goes, B turns to another guest; C still shows the first.
    EXPECT_EQ(rdc().destroyRender(ra), MivoSDKError_Success);
    // No unSubscribe first: a second subscribe moves the renderer to the other guest, and B's
    // twelve pictures for twelve steps show that none is lost in the move.
    EXPECT_EQ(rb->subscribe(ids[1], MivoSDKRawDataType_Video), MivoSDKError_Success);
    ASSERT_TRUE(media().stepOnce(4));

    const auto fa = a.snapshot(), fb = b.snapshot(), fc = c.snapshot();
    ASSERT_EQ(fa.size(), 8u);
    ASSERT_EQ(fb.size(), 12u);
    ASSERT_EQ(fc.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) // the same picture, frame by frame
        EXPECT_EQ(fb[k].checksum, fa[k].checksum) << k;
    // C joined after four steps, so its first picture is the fifth of A: fc[0] pairs with fa[4].
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(fc[k].checksum, fa[4 + k].checksum) << k;
    for (std::size_t k = 1; k < fc.size(); ++k) { // still moving after A left
        EXPECT_NE(fc[k].checksum, fc[k - 1].checksum) << k;
        EXPECT_NEAR(double(fc[k].stamp - fc[k - 1].stamp), 33.3, 1.0) << k;
    }
    for (std::size_t k = 8; k < 12; ++k) { // B shows the other guest, C does not
        // B's picture 8 and C's picture 4 both belong to step 9: same stamp, different guest.
        EXPECT_EQ(fb[k].stamp, fc[k - 4].stamp);
        EXPECT_NE(fb[k].checksum, fc[k - 4].checksum) << k;
    }
    EXPECT_EQ(rdc().destroyRender(rb), MivoSDKError_Success);
    EXPECT_EQ(rdc().destroyRender(rc), MivoSDKError_Success);
}

TEST_F(SimMediaTest, SubscribeAnswersRetriesLimitsAndRefusals)
{
    startMeeting();
    media().setManualStepping(true);
    FrameSink sink;
    MivoSDKRenderer* r = nullptr;
    ASSERT_EQ(rdc().createRender(&r, &sink), MivoSDKError_Success);

    // The next two subscribe calls answer with the injected code and leave no subscription behind;
    // the third is handled normally.
    media().injectSubscribeResult(MivoSDKError_WrongUsage, 2);
    EXPECT_EQ(r->subscribe(ids[0], MivoSDKRawDataType_Video), MivoSDKError_WrongUsage);
    EXPECT_EQ(r->subscribe(ids[0], MivoSDKRawDataType_Video), MivoSDKError_WrongUsage);
    EXPECT_EQ(r->getSubscribeID(), 0u);
    EXPECT_EQ(r->subscribe(ids[0], MivoSDKRawDataType_Video), MivoSDKError_Success);
    EXPECT_EQ(r->getSubscribeID(), ids[0]);

    // Shares: nothing shared, one's own, and the limit.
    EXPECT_EQ(r->subscribe(ids[1], MivoSDKRawDataType_Share), MivoSDKError_NoShareData);
    EXPECT_EQ(r->subscribe(ids[1], MivoSDKRawDataType(3)), MivoSDKError_InvalidParameter);
    ASSERT_TRUE(sim().setSharing(ids[1], true));
    ASSERT_TRUE(sim().setSharing(ids[2], true));
    // With a limit of 1 the second share is refused while the first is subscribed; unSubscribe on
    // s1 frees the place and the same call then succeeds.
    media().setShareSubscriptionLimit(1);
    FrameSink shareSinks[2];
    MivoSDKRenderer* s1 = nullptr;
    MivoSDKRenderer* s2 = nullptr;
    ASSERT_EQ(rdc().createRender(&s1, &shareSinks[0]), MivoSDKError_Success);
    ASSERT_EQ(rdc().createRender(&s2, &shareSinks[1]), MivoSDKError_Success);
    EXPECT_EQ(s1->subscribe(ids[1], MivoSDKRawDataType_Share), MivoSDKError_Success);
    EXPECT_EQ(s2->subscribe(ids[2], MivoSDKRawDataType_Share), MivoSDKError_NoLicense);
    EXPECT_EQ(s1->unSubscribe(), MivoSDKError_Success);
    EXPECT_EQ(s2->subscribe(ids[2], MivoSDKRawDataType_Share), MivoSDKError_Success);
    EXPECT_EQ(s2->getRawDataType(), MivoSDKRawDataType_Share);

    // A share's pictures come with the pointer's position, which moves.
    ASSERT_EQ(s2->setResolution(MivoSDKResolution_NoUse), MivoSDKError_Success);
    ASSERT_TRUE(media().stepOnce(4));
    const auto frames = shareSinks[1].snapshot();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].height, 1080);
    EXPECT_EQ(frames[0].faces, 0);
    ASSERT_EQ(shareSinks[1].cursors.size(), 4u);
    for (const auto& c : shareSinks[1].cursors) {
        EXPECT_EQ(c.sourceID, ids[2]);
        EXPECT_GE(c.x, 0);
        EXPECT_LT(c.x, 1920);
        EXPECT_GE(c.y, 0);
        EXPECT_LT(c.y, 1080);
    }
    EXPECT_NE(shareSinks[1].cursors[0].x, shareSinks[1].cursors[3].x);
    // The share ends: data off.
    ASSERT_TRUE(sim().setSharing(ids[2], false));
    ASSERT_TRUE(media().stepOnce(2));
    EXPECT_EQ(shareSinks[1].off.load(), 1);
    EXPECT_EQ(shareSinks[1].snapshot().size(), 4u);

    // Outside a meeting, and after unInitSDK.
    EXPECT_EQ(rdc().destroyRender(nullptr), MivoSDKError_InvalidParameter);
    EXPECT_EQ(sim().unInitSDK(), MivoSDKError_Success);
    EXPECT_EQ(MivoSDK::sharedSDK().getRawDataController(), nullptr);
    EXPECT_EQ(r->subscribe(ids[0], MivoSDKRawDataType_Video), MivoSDKError_Uninitialize);
}

// The media part follows the meeting's rights: pictures flow only while a
// raw recording runs, however it was started or stopped.
TEST_F(SimMediaTest, PicturesFlowOnlyWhileARawRecordingRuns)
{
    // Not startMeeting, which would grant the raw data right by hand and hide whether recording
    // does it.
    makeSim();
    enter(true); // the operator hosts, so raw recording needs no request
    SimUserSpec guest;
    guest.name = QStringLiteral("Avery Stone");
    const auto id = sim().addUser(guest);
    settle();
    media().setManualStepping(true);
    FrameSink sink;
    // Subscribing succeeds without the right; only the pictures are held back.
    render(sink, id, MivoSDKResolution_360P);
    auto& record = *MivoSDK::sharedSDK().getMeetingService()->getRecordController();

    ASSERT_TRUE(media().stepOnce(5));
    EXPECT_TRUE(sink.snapshot().empty()) << "no right held yet";

    ASSERT_EQ(record.startRawRecording(), MivoSDKError_Success);
    EXPECT_TRUE(media().rawDataRightHeld());
    ASSERT_TRUE(media().stepOnce(5));
    const auto during = sink.snapshot().size();
    // Five steps, five pictures: those of the steps before the right was held are not delivered
    // late.
    EXPECT_EQ(during, 5u);

    ASSERT_EQ(record.stopRawRecording(), MivoSDKError_Success);
    EXPECT_FALSE(media().rawDataRightHeld());
    ASSERT_TRUE(media().stepOnce(5));
    EXPECT_EQ(sink.snapshot().size(), during);
}


// ---------------------------------------------------------------- determinism

struct RunChecksums {
    std::uint64_t video = 1469598103934665603ull;
    // Sum of squared mixed samples: it stays 0 only in total silence, which a hash would not
    // reveal.
    std::int64_t audio = 0;
    std::uint64_t audioHash = 1469598103934665603ull;
    bool operator==(const RunChecksums&) const = default;
};

class SimMediaDeterminismTest : public SimMediaTest {
protected:
    // Plays one fixed script in a new meeting and folds the pictures, the mix and the share sound
    // into checksums. The second talker and the drops come between steps, after 20 of 45, so they
    // meet the same media time in each run.
    RunChecksums run(std::uint32_t seed)
    {
        // startMeeting appends, so ids of an earlier run would otherwise stay in front and name
        // guests of the former meeting.
        ids.clear();
        startMeeting(seed);
        media().setManualStepping(true);
        FrameSink video[2], share;
        AudioSink audio;
        std::vector<MivoSDKRenderer*> rs = {render(video[0], ids[0], MivoSDKResolution_180P),
                                            render(video[1], ids[1], MivoSDKResolution_90P)};
        EXPECT_TRUE(sim().setSharing(ids[2], true));
        media().setShareAudio(ids[2], true);
        rs.push_back(render(share, ids[2], MivoSDKResolution_180P, MivoSDKRawDataType_Share));
        auto* helper = audioHelperOf(rdc());
        helper->setDelegate(&audio);
        helper->subscribe();
        EXPECT_TRUE(sim().setTalking(ids[0], true));
        EXPECT_TRUE(media().stepOnce(20));
        EXPECT_TRUE(sim().setTalking(ids[1], true));
        media().dropFrames(ids[1], 3);
        EXPECT_TRUE(media().stepOnce(25));
        RunChecksums c;
        for (auto* s : {&video[0], &video[1], &share})
            for (const auto& f : s->snapshot())
                c.video = fnv(c.video, reinterpret_cast<const std::uint8_t*>(&f.checksum), sizeof f.checksum);
        for (const auto& b : audio.mixed) {
            for (auto v : b.samples)
                c.audio += v * v;
            c.audioHash = fnv(c.audioHash, reinterpret_cast<const std::uint8_t*>(b.samples.data()), b.samples.size() * 2);
        }
        for (const auto& [id, blocks] : audio.share)
            for (const auto& b : blocks)
                c.audioHash = fnv(c.audioHash, reinterpret_cast<const std::uint8_t*>(b.samples.data()), b.samples.size() * 2);
        // Steps 20 + 25 = 45; ids[1] loses 3 and has 42. At 30 per second 45 steps last 1.5 s,
        // which makes 150 audio blocks of 10 ms.
        EXPECT_EQ(video[0].snapshot().size(), 45u);
        EXPECT_EQ(video[1].snapshot().size(), 42u);
        EXPECT_EQ(audio.mixed.size(), 150u);
        // The sinks are locals, so renderers and helper must let go of them before run returns.
        for (auto* r : rs)
            rdc().destroyRender(r);
        helper->unSubscribe();
        helper->setDelegate(nullptr);
        return c;
    }
};

TEST_F(SimMediaDeterminismTest, SameSeedGivesTheSameFramesAndSamples)
{
    const RunChecksums a = run(11);
    const RunChecksums b = run(11);
    EXPECT_EQ(a, b);
    // Two silent runs would be equal as well; this rules them out.
    EXPECT_NE(a.audio, 0);
    const RunChecksums other = run(12);
    EXPECT_NE(other.audioHash, a.audioHash);
    EXPECT_NE(other.video, a.video);
}

TEST_F(SimMediaTest, StepOnceOnlyWhenSteppingManually)
{
    startMeeting();
    EXPECT_FALSE(media().stepOnce(1));
    media().setManualStepping(true);
    EXPECT_TRUE(media().stepOnce(1));
    EXPECT_FALSE(media().stepOnce(0));
    // 0 and 241 lie just outside the accepted range; 240 is accepted, as the removal test shows.
    EXPECT_FALSE(media().setFrameRate(0));
    EXPECT_FALSE(media().setFrameRate(241));
    // A different rate: 10 per second gives 10 pictures a second.
    FrameSink sink;
    render(sink, ids[0], MivoSDKResolution_90P);
    ASSERT_TRUE(media().setFrameRate(10));
    ASSERT_TRUE(media().stepOnce(10));
    const auto frames = sink.snapshot();
    ASSERT_EQ(frames.size(), 10u);
    // Ten pictures have nine gaps of 100 ms.
    EXPECT_EQ(frames[9].stamp - frames[0].stamp, 900u);
}

} // namespace

// ---------------------------------------------------------------- scenario entries

namespace {

TEST_F(SimMediaTest, ScenarioEntriesDriveCamerasSharesAndFaults)
{
    // Event times are in seconds. advance moves this scenario time and stepOnce only media time,
    // so the events from 1 s on fire at an advance between two groups of steps.
    const QByteArray json = R"({
      "meeting": { "number": "81234567890" },
      "events": [
        { "time": 0, "event": "join", "user": "a", "name": "Avery" },
        { "time": 0, "event": "frameRate", "fps": 10 },
        { "time": 1, "event": "share", "user": "a", "on": true, "audio": true },
        { "time": 2, "event": "frameDrops", "user": "a", "count": 3 },
        { "time": 3, "event": "video", "user": "a", "on": false },
        { "time": 4, "event": "share", "user": "a", "on": false }
      ]
    })";
    QString error;
    auto sc = mivosdk::sim::Scenario::parse(json, &error);
    ASSERT_TRUE(sc) << error.toStdString();

    makeSim();
    enter(true);
    media().setRawDataRightHeld(true);
    media().setManualStepping(true);
    // The entries at time 0 have taken effect once settle returns: the join makes the user found
    // below, and the rate is 10 per second.
    sc->install(sim());
    settle();
    const auto a = sim().userNamed(QStringLiteral("Avery"));
    ASSERT_TRUE(a);
    FrameSink camera, screen;
    MivoSDKRenderer* cam = render(camera, a->userID, MivoSDKResolution_90P);
    AudioSink audio;
    auto* helper = audioHelperOf(rdc());
    helper->setDelegate(&audio);
    ASSERT_EQ(helper->subscribe(), MivoSDKError_Success);

    ASSERT_TRUE(media().stepOnce(10)); // 10 per second
    EXPECT_EQ(camera.snapshot().size(), 10u);
    advance(1s); // the share starts, with sound
    // Subscribed only now: before the share runs, subscribe answers NoShareData.
    MivoSDKRenderer* shr = render(screen, a->userID, MivoSDKResolution_90P, MivoSDKRawDataType_Share);
    ASSERT_TRUE(media().stepOnce(10));
    EXPECT_EQ(screen.snapshot().size(), 10u);
    EXPECT_EQ(audio.share[a->userID].size(), 100u);
    advance(1s); // three pictures of each source lost
    ASSERT_TRUE(media().stepOnce(10));
    // 10 + 10 + 7 for the camera and 10 + 7 for the share: the count of 3 is taken from each
    // source of the user separately.
    EXPECT_EQ(camera.snapshot().size(), 27u);
    EXPECT_EQ(screen.snapshot().size(), 17u);
    advance(1s); // camera off
    ASSERT_TRUE(media().stepOnce(10));
    EXPECT_EQ(camera.off.load(), 1);
    EXPECT_EQ(camera.snapshot().size(), 27u);
    advance(1s); // share over: no more share pictures or sound
    // Taken after the share has ended, so the ten steps below may add nothing.
    const auto sound = audio.share[a->userID].size();
    ASSERT_TRUE(media().stepOnce(10));
    EXPECT_EQ(screen.off.load(), 1);
    EXPECT_EQ(audio.share[a->userID].size(), sound);
    rdc().destroyRender(cam);
    rdc().destroyRender(shr);
    helper->unSubscribe();

    // Faulty entries are refused with their field named.
    struct Bad {
        const char* event;
        const char* message;
    };
    for (const Bad& bad : {Bad{R"({ "time": 0, "event": "frameDrops", "user": "a", "count": 0 })", "\"count\""},
                           Bad{R"({ "time": 0, "event": "frameRate", "fps": 500 })", "\"fps\""},
                           Bad{R"({ "time": 0, "event": "share", "user": "a", "on": true, "audio": "yes" })", "\"audio\""}}) {
        // The bad entry follows a valid join of user a, so the field under test is the only reason
        // for refusal.
        const QByteArray doc = QByteArray(R"({ "meeting": { "number": "81234567890" }, "events": [
            { "time": 0, "event": "join", "user": "a" }, )") + bad.event + "]}";
        QString why;
        EXPECT_FALSE(mivosdk::sim::Scenario::parse(doc, &why)) << bad.event;
        EXPECT_TRUE(why.contains(QLatin1String(bad.message))) << why.toStdString();
    }
}

} // namespace
