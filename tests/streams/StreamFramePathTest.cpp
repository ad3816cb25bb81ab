// Streams against the simulated meeting: renderer subscription and its
// retries, frames reaching the output objects, status texts, and the frame
// path while outputs and streams are replaced under flowing frames.

#include "StreamsTestSupport.h"

#include "streams/StreamManagerModel.h"
#include "streams/presentation/AutoCropIngest.h"
#include "streams/presentation/StreamPresentation.h"

#include "OutputTestSupport.h"

#include "misolib/FileRecorder.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/rt/ReleasePool.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>
#include <thread>
#include <vector>

namespace mivo::test {
namespace {

using mivosdk::sim::SimMeeting;
using mivosdk::sim::SimUserSpec;

const MISOLibStreamResolution k720{QStringLiteral("1280 x 720"), 1280, 720, 25.0};

class StreamFramePathTest : public StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        mivosdk::sim::SimConfig config;
        config.requireAuthorization = false;
        sim_ = std::make_shared<SimMeeting>(config);
        MivoSDK::setSharedSDK(sim_);
        ASSERT_EQ(sim_->initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
        MivoSDKStartMeetingUseMakElements e;
        e.setMak(QStringLiteral("mak"));
        e.setDisplayName(QStringLiteral("Operator"));
        ASSERT_EQ(sim_->getMeetingService()->startMeetingWithMAK(e), MivoSDKError_Success);
        advance(sim_->config().connectDelay);
        advance(Duration::zero());
        for (const char* name : {"Avery Stone", "Blake Rivera", "Casey Morgan"}) {
            SimUserSpec spec;
            spec.name = QString::fromLatin1(name);
            const MivoSDKUserID id = sim_->addUser(spec);
            auto p = MOSCParticipant::make(id);
            p->userName.set(spec.name);
            p->setIsOnline(true);
            people.push_back(p);
        }
        advance(Duration::zero());
        media().setRawDataRightHeld(true);
        model = StreamManagerModel::create();
        model->canCaptureProvider = [this] { return canCapture; };
    }
    void TearDown() override
    {
        model.reset();
        streams.clear();
        drainMainThread();
        ReleasePool::shared().collect();
        MivoSDK::setSharedSDK(nullptr);
        sim_.reset();
        StreamsFixture::TearDown();
    }

    mivosdk::sim::SimMedia& media() { return sim_->media(); }

    MISOStreamPtr addStream(const QString& name, const MOSCParticipantPtr& who)
    {
        auto s = MISOStream::create(name);
        drainMainThread(); // its output set-up
        s->resolution.set(k720);
        model->append(s);
        s->participant.set(who);
        streams.push_back(s);
        return s;
    }
    void setEngine(MISOStreamManagerState state)
    {
        model->state.set(state);
        advance(Duration::zero()); // the streams re-evaluate in the next turn
    }
    // One frame time of the media per 40 ms of program time.
    void stepFrames(int n)
    {
        for (int i = 0; i < n; ++i) {
            advance(std::chrono::milliseconds(40));
            ASSERT_TRUE(media().stepOnce(1));
            drainMainThread();
        }
    }

    std::shared_ptr<SimMeeting> sim_;
    std::shared_ptr<StreamManagerModel> model;
    std::vector<MOSCParticipantPtr> people;
    std::vector<MISOStreamPtr> streams;
    bool canCapture = true;
};

TEST_F(StreamFramePathTest, ParticipantStreamsReceiveTheirFramesUntilDisabledOrStopped)
{
    media().setManualStepping(true);
    for (int i = 0; i < 3; ++i)
        addStream(QStringLiteral("Cam %1").arg(i + 1), people[std::size_t(i)]);
    EXPECT_FALSE(streams[0]->hasRenderer()) << "no renderer while the engine is off";
    EXPECT_EQ(streams[0]->recieveStatus(), "ENGINE PAUSED OR STOPPED");
    EXPECT_TRUE(streams[0]->recieveIsInError());

    setEngine(MISOStreamManagerState::RUNNING);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(streams[std::size_t(i)]->hasRenderer());
        EXPECT_EQ(std::int64_t(streams[std::size_t(i)]->renderer()->getSubscribeID()), people[std::size_t(i)]->mivoID.get());
        EXPECT_EQ(streams[std::size_t(i)]->renderer()->getResolution(), MivoSDKResolution_720P);
    }
    stepFrames(1);
    EXPECT_EQ(streams[0]->recieveStatus(), "1280 x 720 - 0.0 fps in") << "one frame has no rate yet";
    // The figures reach the participant at the statistics tick, not before.
    EXPECT_EQ(people[0]->rcvdWidth.load(), 0);
    // The rate is the frames of a whole statistics interval over its length.
    stepFrames(49);
    for (const auto& s : streams) {
        SCOPED_TRACE(s->name.get().toStdString());
        EXPECT_EQ(s->frameReceiver().framesHandedOver(), 50u);
        EXPECT_EQ(s->recieveStatus(), "1280 x 720 - 25.0 fps in");
        EXPECT_FALSE(s->recieveIsInError());
        EXPECT_TRUE(s->sendStatus().endsWith(" ms/cyc"));
        const auto stats = s->outputStream()->stats();
        EXPECT_GT(stats.framesIn, 0u) << "the frames reach the output object";
        EXPECT_EQ(stats.droppedMalformed, 0u);
    }
    EXPECT_DOUBLE_EQ(people[0]->frameRate.load(), 25.0);
    EXPECT_EQ(people[0]->rcvdWidth.load(), 1280);
    EXPECT_EQ(people[0]->rcvdHeight.load(), 720);

    // Disabling one stream drops its renderer; its frames stop.
    takeLog();
    streams[0]->enabled.set(false);
    EXPECT_FALSE(streams[0]->hasRenderer());
    EXPECT_TRUE(streams[1]->hasRenderer());
    stepFrames(3);
    EXPECT_EQ(streams[0]->frameReceiver().framesHandedOver(), 50u);
    EXPECT_EQ(streams[1]->frameReceiver().framesHandedOver(), 53u);
    auto lines = takeLog();
    EXPECT_EQ(count(lines, 4, "[Stream] destroyRenderer 'Cam 1': renderer unsubscribed and destroyed"), 1);
    EXPECT_EQ(count(lines, 3, "[VideoLoss] EXPECTED ENTER 'Cam 1'"), 1);

    // Enabled again it subscribes; the first frame ends the expected loss.
    streams[0]->enabled.set(true);
    ASSERT_TRUE(streams[0]->hasRenderer());
    stepFrames(2);
    advance(StreamManagerModel::kStatisticsInterval);
    lines = takeLog();
    EXPECT_EQ(count(lines, 3, "[VideoLoss] EXPECTED RECOVER 'Cam 1' part={E}" + QString::number(people[0]->mivoID.get()) +
                                  "{/E} reason=video resumed (was: stream disabled)"),
              1);

    // The engine stops: every renderer goes, the status says so.
    setEngine(MISOStreamManagerState::OFF);
    for (const auto& s : streams) {
        EXPECT_FALSE(s->hasRenderer());
        EXPECT_EQ(s->recieveStatus(), "ENGINE PAUSED OR STOPPED");
        EXPECT_EQ(s->rcvdFPS(), 0.0f);
    }
    lines = takeLog();
    EXPECT_EQ(count(lines, 4, "[Stream] destroyRenderer 'Cam 2': renderer unsubscribed and destroyed"), 1);
    const auto before = streams[1]->frameReceiver().framesHandedOver();
    stepFrames(2);
    EXPECT_EQ(streams[1]->frameReceiver().framesHandedOver(), before);
}

TEST_F(StreamFramePathTest, TheEngineLeavingRunningDropsEveryRendererAtOnce)
{
    media().setManualStepping(true);
    addStream("A", people[0]);
    addStream("B", people[1]);
    setEngine(MISOStreamManagerState::RUNNING);
    ASSERT_TRUE(streams[0]->hasRenderer());
    model->destroyAllRenderers();
    EXPECT_FALSE(streams[0]->hasRenderer());
    EXPECT_FALSE(streams[1]->hasRenderer());
    EXPECT_TRUE(streams[1]->expectedLossActive());
    EXPECT_EQ(streams[1]->expectedLossReason(), "capture engine stopped");
}

// The meeting client's capture check is asked once for a burst of streams.
// A refusal given while the engine was off (before the host role came)
// must not hold the streams back when the engine starts a moment later:
// nothing else would ask again, and the outputs would stay without pictures.
TEST_F(StreamFramePathTest, ARefusalFromBeforeTheEngineStartedDoesNotHoldTheStreamsBack)
{
    struct Case {
        const char* name;
        MivoSDKError atStart; // what the client answers when the engine starts
        Duration until;       // when the streams have their renderers
    };
    const Case cases[] = {
        {"asked again at the start", MivoSDKError_Success, Duration::zero()},
        {"asked too often at the start: asked once more after the pause", MivoSDKError_TooFrequentCall,
         StreamManagerModel::kSdkCheckReuse},
    };
    media().setManualStepping(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        streams.clear();
        model = StreamManagerModel::create();
        model->canCaptureProvider = [this] { return canCapture; };
        advance(StreamManagerModel::kSdkCheckReuse * 2);
        sim_->injectResult(MivoSDKError_NoPermission, 1, QStringLiteral("canStartRecording"));
        auto s = addStream("Early", people[0]);
        auto t = addStream("Early 2", people[1]);
        s->userUpdated(); // asked while the engine is off: refused
        if (c.atStart != MivoSDKError_Success)
            sim_->injectResult(c.atStart, 1, QStringLiteral("canStartRecording"));
        setEngine(MISOStreamManagerState::RUNNING);
        advance(c.until);
        drainMainThread();
        EXPECT_TRUE(s->hasRenderer());
        EXPECT_TRUE(t->hasRenderer());
    }
}

TEST_F(StreamFramePathTest, TheCaptureGateNamesWhyARendererGoes)
{
    media().setManualStepping(true);
    auto s = addStream("Gate", people[0]);
    setEngine(MISOStreamManagerState::RUNNING);
    ASSERT_TRUE(s->hasRenderer());
    takeLog();
    canCapture = false;
    s->userUpdated();
    EXPECT_FALSE(s->hasRenderer());
    EXPECT_EQ(count(takeLog(), 4, "destroying renderer - no capture permission"), 1);
    EXPECT_EQ(s->recieveStatus(), "No capture permission");
    s->userUpdated();
    EXPECT_EQ(count(takeLog(), 4, "destroying renderer"), 0) << "without a renderer nothing is logged";

    // The rights come back: a raw recording that starts re-evaluates every stream.
    canCapture = true;
    NotificationCenter::shared().post(QLatin1String(MOSCRecordingStatusStartedNotification));
    ASSERT_TRUE(s->hasRenderer());
    people[0]->setIsOnline(false);
    s->userUpdated();
    EXPECT_FALSE(s->hasRenderer()) << "an offline participant loses the renderer";
    people[0]->setIsOnline(true);
    s->participant.set(nullptr);
    EXPECT_FALSE(s->hasRenderer());
}

TEST_F(StreamFramePathTest, AResolutionChangeResubscribesAndDataOffClearsTheFigures)
{
    media().setManualStepping(true);
    auto s = addStream("Size", people[0]);
    setEngine(MISOStreamManagerState::RUNNING);
    stepFrames(3);
    ASSERT_EQ(s->currentHeight(), 720);
    MivoSDKRenderer* before = s->renderer();
    s->resolution.set(k720); // equal: nothing happens
    EXPECT_EQ(s->renderer(), before);
    EXPECT_EQ(s->currentHeight(), 720);

    const MISOLibStreamResolution small{QStringLiteral("640 x 360"), 640, 360, 25.0};
    s->resolution.set(small);
    ASSERT_TRUE(s->hasRenderer());
    EXPECT_EQ(s->renderer()->getResolution(), MivoSDKResolution_360P) << "subscribed again at the new size";
    EXPECT_EQ(s->outputStream()->model().resolution.get(), small);
    stepFrames(2);
    EXPECT_EQ(s->currentHeight(), 360);

    // The camera goes off: the figures return to 0, also on the participant.
    advance(StreamManagerModel::kStatisticsInterval);
    EXPECT_EQ(people[0]->rcvdHeight.load(), 360);
    ASSERT_TRUE(sim_->setVideoOn(MivoSDKUserID(people[0]->mivoID.get()), false));
    advance(Duration::zero());
    stepFrames(1);
    EXPECT_EQ(s->currentWidth(), 0);
    EXPECT_EQ(s->rcvdFPS(), 0.0f);
    takeLog();
    advance(StreamManagerModel::kStatisticsInterval);
    EXPECT_EQ(people[0]->rcvdHeight.load(), 0);
    EXPECT_EQ(people[0]->frameRate.load(), 0.0);
    EXPECT_EQ(count(takeLog(), 3, "[Stream] 'Size': no frames arriving"), 1);
}

// Subscriptions answered "try again" are retried 0.1 s apart, eleven times.
TEST_F(StreamFramePathTest, TryAgainIsRetriedElevenTimesAtATenthOfASecond)
{
    struct Case {
        int refusals;
        bool subscribed;
    };
    for (const Case c : {Case{11, true}, Case{12, false}}) {
        SCOPED_TRACE(c.refusals);
        setEngine(MISOStreamManagerState::OFF);
        model->removaAll();
        streams.clear();
        takeLog();
        media().injectSubscribeResult(MivoSDKError_WrongUsage, c.refusals);
        auto s = addStream("Retry", people[0]);
        setEngine(MISOStreamManagerState::RUNNING);
        EXPECT_EQ(s->retryAttempts(), 1);
        for (int attempt = 2; attempt <= MISOStream::kMaxResubscribeAttempts; ++attempt) {
            advance(std::chrono::milliseconds(99));
            EXPECT_EQ(s->retryAttempts(), attempt - 1) << "not before 0.1 s";
            advance(std::chrono::milliseconds(1));
            EXPECT_EQ(s->retryAttempts(), attempt);
        }
        advance(MISOStream::kResubscribeDelay);
        EXPECT_EQ(s->hasRenderer(), c.subscribed);
        const auto lines = takeLog();
        EXPECT_EQ(count(lines, 1, "too many resubscribe attempts - I give up"), c.subscribed ? 0 : 1);
        EXPECT_EQ(count(lines, 4, "Video Subscribe succeeded"), c.subscribed ? 1 : 0);
        if (c.subscribed) {
            EXPECT_EQ(s->retryAttempts(), 0) << "a success resets the count";
        }
        advance(std::chrono::seconds(2));
        EXPECT_EQ(s->hasRenderer(), c.subscribed) << "no retry after the end";
    }
}

TEST_F(StreamFramePathTest, NoRetryOutlivesTheRenderer)
{
    media().injectSubscribeResult(MivoSDKError_WrongUsage, 3);
    auto s = addStream("Retry", people[0]);
    setEngine(MISOStreamManagerState::RUNNING);
    ASSERT_EQ(s->retryAttempts(), 1);
    setEngine(MISOStreamManagerState::OFF);
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(s->hasRenderer()) << "the engine stopped: no renderer comes back";
    EXPECT_EQ(s->retryAttempts(), 1);

    setEngine(MISOStreamManagerState::RUNNING);
    ASSERT_EQ(s->retryAttempts(), 2);
    s->enabled.set(false);
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(s->hasRenderer()) << "the stream was disabled: no renderer comes back";
}

// The renderer of a Screen Share output serves the share's source: updates
// of the sharer (engine notifications, detail changes) leave it subscribed.
TEST_F(StreamFramePathTest, AScreenShareOutputStaysSubscribedThroughUpdatesOfTheSharer)
{
    media().setManualStepping(true);
    const auto sharer = MivoSDKUserID(people[1]->mivoID.get());
    ASSERT_TRUE(sim_->setSharing(sharer, true));
    advance(Duration::zero());
    const auto shares = sim_->getSharingSourceInfoList(sharer);
    ASSERT_TRUE(shares && !shares->empty());
    people[1]->shareSourceID.set(shares->front().shareSourceID);
    auto share = addStream("Share", people[1]);
    share->mode.set(MISOStreamInputMode::ScreenShare);
    setEngine(MISOStreamManagerState::RUNNING);
    ASSERT_TRUE(share->hasRenderer());
    ASSERT_EQ(share->renderer()->getRawDataType(), MivoSDKRawDataType_Share);
    takeLog();

    for (int i = 0; i < 3; ++i)
        share->userUpdated();
    EXPECT_EQ(count(takeLog(), 4, "Video Subscribe succeeded"), 0) << "already served: no new subscription";

    // A new share of the same sharer is a new source: subscribed again.
    people[1]->shareSourceID.set(shares->front().shareSourceID + 1000);
    share->userUpdated();
    const auto lines = takeLog();
    EXPECT_EQ(count(lines, 4, "Video Subscribe succeeded") + count(lines, 1, "Subscribe to raw data failed"), 1);
}

TEST_F(StreamFramePathTest, TheShareLimitIsReportedAsTooManyShares)
{
    media().setManualStepping(true);
    ASSERT_TRUE(sim_->setSharing(MivoSDKUserID(people[1]->mivoID.get()), true));
    advance(Duration::zero());
    const auto shares = sim_->getSharingSourceInfoList(MivoSDKUserID(people[1]->mivoID.get()));
    ASSERT_TRUE(shares && !shares->empty());
    people[1]->shareSourceID.set(shares->front().shareSourceID);

    auto share = addStream("Share", people[1]);
    share->mode.set(MISOStreamInputMode::ScreenShare);
    media().injectSubscribeResult(MivoSDKError_NoLicense, 1);
    setEngine(MISOStreamManagerState::RUNNING);
    EXPECT_FALSE(share->hasRenderer());
    EXPECT_TRUE(share->tooManySharesError());
    EXPECT_EQ(share->recieveStatus(), "Too many shares");
    EXPECT_TRUE(share->recieveIsInError());
    EXPECT_EQ(count(takeLog(), 1, "share ingestion limit"), 1);

    // A video subscription refused the same way is an ordinary failure.
    auto video = addStream("Video", people[2]);
    media().injectSubscribeResult(MivoSDKError_NoLicense, 1);
    video->doRendererSubscribe();
    EXPECT_FALSE(video->tooManySharesError());
    EXPECT_FALSE(video->hasRenderer());
    EXPECT_EQ(count(takeLog(), 1, "Subscribe to raw data failed with error"), 1);

    // The next attempt clears the share error and receives the share.
    share->userUpdated();
    EXPECT_FALSE(share->tooManySharesError());
    for (const auto& [l, t] : takeLog())
        if (l <= 2) ADD_FAILURE() << t.toStdString();
    ASSERT_TRUE(share->hasRenderer());
    EXPECT_EQ(share->renderer()->getRawDataType(), MivoSDKRawDataType_Share);
}

// Frames checked before the hand-over: a buffer shorter than its planes is
// refused and counted, and nothing reaches the output object from a broken
// frame. The receive rate is frames counted over the clock's elapsed time at
// the statistics tick: never more than what arrived, however they bunch.
TEST_F(StreamFramePathTest, FramesAreCheckedBeforeTheHandOver)
{
    auto s = addStream("Direct", nullptr);
    StreamFrameReceiver& rx = s->frameReceiver();
    const int w = 63, h = 35; // odd: the chroma planes round up
    const std::size_t need = std::size_t(w * h + 2 * 32 * 18);
    std::vector<std::uint8_t> planes(need, 128);
    const auto frame = [&](std::uint32_t width, std::uint32_t height) {
        MivoSDKYUVRawDataI420 f;
        f.setPicture(width, height, planes.data(), planes.data() + w * h, planes.data() + w * h + 32 * 18);
        return f;
    };

    auto good = frame(w, h);
    ASSERT_EQ(good.getBufferLen(), need);
    rx.sampleRate(clock().now());
    rx.onRawDataReceived(&good);
    EXPECT_EQ(rx.rcvdFPS(), 0.0f) << "never \"inf fps in\"";
    // Under load frames arrive in bunches: the second of them a few
    // microseconds after the first. Two frames in a second are 2 fps.
    rx.onRawDataReceived(&good);
    advance(std::chrono::seconds(1));
    rx.sampleRate(clock().now());
    EXPECT_FLOAT_EQ(rx.rcvdFPS(), 2.0f);
    EXPECT_EQ(rx.framesHandedOver(), 2u);
    for (int i = 0; i < 25; ++i) { // five bunches of five
        rx.onRawDataReceived(&good);
        advance(std::chrono::milliseconds(i % 5 == 4 ? 196 : 1));
    }
    rx.sampleRate(clock().now());
    EXPECT_FLOAT_EQ(rx.rcvdFPS(), 25.0f);
    rx.sampleRate(clock().now());
    EXPECT_FLOAT_EQ(rx.rcvdFPS(), 25.0f) << "no time gone by: no new sample";
    rx.onRawDataReceived(&good);
    rx.onRawDataReceived(&good);
#if MIVO_COUNTS_ALLOCATIONS
    advance(std::chrono::milliseconds(40));
    EXPECT_EQ(allocationsDuring([&] { rx.onRawDataReceived(&good); }), 0) << "the frame path takes nothing from the heap";
    EXPECT_EQ(rx.framesHandedOver(), 30u);
    advance(std::chrono::milliseconds(40));
#else
    advance(std::chrono::milliseconds(40));
    rx.onRawDataReceived(&good);
    advance(std::chrono::milliseconds(40));
#endif

    struct Broken {
        const char* what;
        MivoSDKYUVRawDataI420 frame;
        bool counted;
    };
    std::vector<Broken> cases;
    cases.push_back({"no width", frame(0, h), false});
    {
        auto f = frame(w, h);
        f.setBufferLen(std::uint32_t(need - 1));
        cases.push_back({"one byte short", f, true});
    }
    {
        MivoSDKYUVRawDataI420 f;
        f.setPicture(w, h, planes.data(), nullptr, planes.data());
        cases.push_back({"no U plane", f, true});
    }
    const auto inBefore = s->outputStream()->stats();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refusedBefore = rx.framesRefused();
        advance(std::chrono::milliseconds(10));
        rx.onRawDataReceived(&c.frame);
        EXPECT_EQ(rx.framesRefused(), refusedBefore + (c.counted ? 1 : 0));
        EXPECT_EQ(rx.framesHandedOver(), 30u);
        EXPECT_EQ(rx.currentWidth(), w);
    }
    EXPECT_EQ(rx.framesRefused(), 2u);
    const auto inAfter = s->outputStream()->stats();
    EXPECT_EQ(inAfter.droppedMalformed, inBefore.droppedMalformed) << "nothing broken reached the output";
}

// Output objects replaced, streams reloaded and the engine toggled while
// the media pump delivers on its own thread: nothing is freed under it.
TEST_F(StreamFramePathTest, ReplacingOutputsAndStreamsWhileFramesFlow)
{
    ASSERT_TRUE(media().setFrameRate(240));
    for (int i = 0; i < 3; ++i)
        addStream(QStringLiteral("Live %1").arg(i + 1), people[std::size_t(i)]);
    setEngine(MISOStreamManagerState::RUNNING);
    ASSERT_TRUE(media().pumpRunning());
    const auto flowing = [&](const MISOStreamPtr& s, std::uint64_t more) {
        const auto start = s->frameReceiver().framesHandedOver();
        return waitUntil([&] { return s->frameReceiver().framesHandedOver() >= start + more; });
    };
    ASSERT_TRUE(flowing(streams[0], 5));

    std::vector<std::weak_ptr<MISOLibStreamOutput>> replaced;
    for (int round = 0; round < 9; ++round) {
        auto& s = streams[std::size_t(round % 3)];
        replaced.push_back(s->outputStream());
        s->setOutputStream(MISOLibStreamOutput::create());
        ReleasePool::shared().collect();
        media().waitForPasses(1);
    }
    ASSERT_TRUE(flowing(streams[0], 5));
    EXPECT_TRUE(waitUntil([&] { return streams[0]->outputStream()->stats().framesIn > 0; }))
        << "frames go to the newest output object";

    // A load that replaces the streams ends the old ones: renderers and observers.
    const auto observersBefore = NotificationCenter::shared().observerCount(MISOStreamManagerStateChangedNotification);
    QJsonArray entries;
    for (const auto& s : streams)
        entries.append(s->encode());
    model->loadSettings(QJsonObject{{"streams", entries}});
    for (const auto& old : streams) {
        EXPECT_FALSE(old->hasRenderer());
        EXPECT_TRUE(old->outputStream()->isDestroyed());
    }
    streams.clear();
    EXPECT_EQ(NotificationCenter::shared().observerCount(MISOStreamManagerStateChangedNotification), observersBefore)
        << "the new streams replace the old streams' observers";
    ASSERT_EQ(model->streams.get().size(), 3u);
    for (int i = 0; i < 3; ++i)
        model->streams.get()[std::size_t(i)]->participant.set(people[std::size_t(i)]);

    // The engine toggles while frames flow.
    for (int i = 0; i < 5; ++i) {
        setEngine(MISOStreamManagerState::OFF);
        media().waitForPasses(1);
        setEngine(MISOStreamManagerState::RUNNING);
        media().waitForPasses(1);
    }
    model->removaAll();
    drainMainThread();
    ReleasePool::shared().collect();
    for (const auto& w : replaced)
        EXPECT_TRUE(w.expired()) << "replaced outputs are freed once the frame thread has left them";
}

// Auto-crop end to end: a simulated participant's frames, with the face
// regions the meeting sends, through the engine on the frame thread into
// the output's lane; the output's own pictures are looked at.
TEST_F(StreamFramePathTest, AutoCropFramesTheParticipantOnTheOutputsOwnFramesWithoutABlackBar)
{
    media().setManualStepping(true);
    rt::ManualMediaClock laneClock, faceClock;
    LaneStepper lane(laneClock, 25);
    auto probe = ProbeOutput::make();
    probe->model().resolution.set(k720);
    probe->routes().setMediaClock(&laneClock);
    probe->restartStream();
    ASSERT_TRUE(lane.started());
    auto s = MISOStream::create(QStringLiteral("Cam"), probe);
    drainMainThread();
    s->resolution.set(k720);
    model->append(s);
    s->participant.set(people[0]);
    streams.push_back(s);
    PresentationBinding binding(s);
    s->autoCropEngine->setMediaClock(&faceClock);
    s->setAutoCropIngest(std::make_shared<StreamAutoCropAdapter>(s->autoCropEngine));
    setEngine(MISOStreamManagerState::RUNNING);
    ASSERT_TRUE(s->hasRenderer());
    s->autoCropEnabled.set(true);

    const AutoCropBox box = autocrop::targetBoxCropLocal(0.55, 0.15, 16.0 / 9.0);
    int framed = 0, checked = 0;
    for (int i = 0; i < 25 * 24; ++i) { // 24 s: the head sways across a fifth of the frame
        faceClock.advance(std::chrono::milliseconds(40));
        stepFrames(1);
        ASSERT_TRUE(lane.step(1));
        const CropPose pose = probe->picture().crop;
        ASSERT_LE(std::abs(pose.panX), pose.scale / 2 - 0.5f + 1e-5f) << "a pan past the frame's edge, frame " << i;
        ASSERT_LE(std::abs(pose.panY), pose.scale / 2 - 0.5f + 1e-5f) << i;
        if (i < 25 * 8 || i % 25 != 0)
            continue; // after the first move, once a second
        ++checked;
        // No black bar: every edge of the sent picture shows the participant's background.
        for (double t = 0.02; t < 1.0; t += 0.1)
            for (const auto& [fx, fy] : {std::pair{t, 0.005}, {t, 0.995}, {0.003, t}, {0.997, t}})
                ASSERT_FALSE(near(probe->probe().pixel(fx, fy), kBlack, 4)) << "black at " << fx << "," << fy << ", frame " << i;
        // The face, where the engine sees it, lies in the target box (grown by the dead zone and the chase's lag).
        const auto faces = s->autoCropEngine->faceRects.get();
        ASSERT_FALSE(faces.empty());
        const AutoCropPose applied{pose.scale, pose.panX, pose.panY};
        const double x = autocrop::seenX(faces[0].centerX(), applied), y = autocrop::seenY(faces[0].centerY(), applied);
        if (x > box.x - 0.1 && x < box.x + box.width + 0.1 && y > box.y - 0.15 && y < box.y + box.height + 0.15)
            ++framed;
        // And the sent picture shows the face there, not the background around it.
        EXPECT_FALSE(near(probe->probe().pixel(x, y), probe->probe().pixel(0.02, 0.5), 12)) << "frame " << i;
    }
    EXPECT_NEAR(probe->picture().crop.scale, 0.55 / 0.40, 0.2) << "the head is 40 % of the frame tall";
    EXPECT_GE(framed, checked - 1);
    s->autoCropEnabled.set(false);
    EXPECT_FLOAT_EQ(probe->picture().crop.scale, 1.0f) << "the manual crop is back";
    probe->destroy();
}

// The road of a participant's frame from the simulated meeting to an
// output whose destination only counts: the hand-over's copy into the pool
// is the only picture made while no stage changes the frame; a colour or a
// crop stage adds its own picture. The road on into a recording of the
// output: the encoder's queue holds the pooled frame itself, and copies a
// stage's own picture (the stage draws its next one into it). The lane
// takes nothing from the heap once it has run a few cycles.
TEST_F(StreamFramePathTest, AFrameIsCopiedOnceOnItsWayToTheDestinationUnlessAStageChangesIt)
{
    media().setManualStepping(true);
    auto s = addStream(QStringLiteral("Cam"), people[0]);
    setEngine(MISOStreamManagerState::RUNNING);
    const MISOLibStreamOutputPtr out = s->outputStream();
#if MIVO_COUNTS_ALLOCATIONS
    std::atomic<bool> armed{false};
    std::atomic<int> laneAllocations{0};
#endif
    rt::ManualMediaClock laneClock;
    LaneStepper lane(laneClock, 25.0);
    out->destroy(); // the lane takes a clock only while it is stopped
    out->routes().setMediaClock(&laneClock);
    out->restartStream();
    const auto stopLane = qScopeGuard([&] { out->destroy(); }); // before its clock goes
    ASSERT_TRUE(lane.started());
#if MIVO_COUNTS_ALLOCATIONS
    out->routes().setPostProcessedFrameHandler([&](const I420View&, std::int64_t) {
        namespace a = allocation_detail;
        a::installHooks();
        if (a::counting)
            laneAllocations += a::count;
        a::count = 0;
        a::counting = armed.load();
    });
    drainMainThread();
    ASSERT_TRUE(lane.started());
#endif
    QTemporaryDir recordings;
    ASSERT_TRUE(recordings.isValid());
    const MISOFileRecorderPtr recorder = MISOFileRecorder::create();
    recorder->setOutputDirectory(recordings.path());
    recorder->setBaseFileName(QStringLiteral("Cam"));
    recorder->setPipelineDepth(6);
    ASSERT_TRUE(recorder->startRecordingWithResolution(namedResolution(QStringLiteral("720p25"), 1280, 720, 25)))
        << recorder->lastError().toStdString();
    out->routes().setFileRecorder(recorder);
    const auto stopRecording = qScopeGuard([&] {
        out->routes().setFileRecorder(nullptr);
        recorder->stopRecordingSync();
    });

    // Frames of the output's own size (1280 × 720): the crop stage need not scale.
    struct PerFrame {
        double pictures = 0;       // made on the road to the destination
        double recorderCopies = 0; // copied into the recorder's queue
    };
    const auto perFrame = [&](int frames) {
        const auto before = out->stats();
        const auto recorderBefore = recorder->counters();
        for (int i = 0; i < frames; ++i) {
            advance(std::chrono::milliseconds(40));
            EXPECT_TRUE(media().stepOnce(1)); // the hand-over itself allocates nothing (FramesAreCheckedBeforeTheHandOver)
            EXPECT_TRUE(lane.step());
        }
        // The encoder has taken in what was queued: the next frames find room.
        EXPECT_TRUE(waitUntil([&] {
            const auto c = recorder->counters();
            return c.framesEncoded >= c.framesQueued || recorder->hasFailed();
        })) << "the recording fell behind";
        const auto after = out->stats();
        const auto recorderAfter = recorder->counters();
        EXPECT_EQ(after.framesProcessed - before.framesProcessed, std::uint64_t(frames)) << "every frame went through";
        EXPECT_EQ(recorderAfter.framesQueued - recorderBefore.framesQueued, std::uint64_t(frames))
            << "every frame was recorded";
        return PerFrame{double(after.picturesMade - before.picturesMade) / double(frames),
                        double(recorderAfter.framesCopied - recorderBefore.framesCopied) / double(frames)};
    };

    struct Case {
        const char* what;
        std::function<void()> set;
        double pictures;
        double recorderCopies;
    };
    const auto exposure = [&](float v) {
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.color.exposure = v; });
    };
    const auto cropScale = [&](float v) {
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.crop.scale = v; });
    };
    const Case cases[] = {
        {"no stage active", [] {}, 1.0, 0.0},
        {"a colour stage", [&] { exposure(0.6f); }, 2.0, 1.0},
        {"a crop stage too", [&] { cropScale(1.5f); }, 2.0, 1.0}, // the crop's picture is the colour stage's too
        {"only a crop stage", [&] { exposure(0.0f); }, 2.0, 1.0},
        {"nothing again", [&] { cropScale(1.0f); }, 1.0, 0.0},
    };
    perFrame(3); // warm-up
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        drainMainThread(); // the colour tables are made on the main thread
        perFrame(1); // the change takes hold
#if MIVO_COUNTS_ALLOCATIONS
        armed = true;
#endif
        const PerFrame got = perFrame(4);
        EXPECT_DOUBLE_EQ(got.pictures, c.pictures);
        EXPECT_DOUBLE_EQ(got.recorderCopies, c.recorderCopies);
#if MIVO_COUNTS_ALLOCATIONS
        armed = false;
        EXPECT_EQ(laneAllocations.load(), 0) << "the lane's cycles take nothing from the heap";
#endif
    }
    EXPECT_GT(out->stats().framesSent, 0u);
}

} // namespace
} // namespace mivo::test
