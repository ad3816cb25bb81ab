// A stream's road through the media core: its participant source needs no
// output object, and replacing the output is one publication after which
// nothing of the source (frames, the share's pointer, the face tracker's
// crop writes) reaches the old object, while sixteen sources deliver 1080p
// from threads of their own.

#include "StreamsTestSupport.h"

#include "misolib/OutputLane.h"
#include "perf/OutputFigures.h"

#include "core/media/Synthetic.h"
#include "support/RouteListOwner.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace mivo::test {
namespace {

// Real threads deliver here, so real time bounds the waits (never a delay of the program's own).
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A 1080p picture of the meeting's kind, with one face.
struct Picture {
    std::vector<std::uint8_t> planes = std::vector<std::uint8_t>(std::size_t(1920 * 1080 * 3 / 2), 64);
    MivoSDKYUVRawDataI420 frame;
    Picture()
    {
        frame.setPicture(1920, 1080, planes.data(), planes.data() + 1920 * 1080,
                         planes.data() + 1920 * 1080 + 960 * 540);
        frame.addFaceRegion({0.4f, 0.3f, 0.5f, 0.5f});
    }
};

// Notes every crop it is handed and moves it a little each time.
struct CropWriter final : StreamAutoCropIngest {
    void ingest(const media::VideoFrame& frame, const StreamAutoCropFeed&, media::LivePose& crop) override
    {
        last.store(&crop);
        faces.store(frame.faceCount);
        const int n = ++writes;
        crop.set({1.25f + float(n % 100) * 0.001f, 0.0f, 0.0f, 0.0f});
    }
    std::atomic<media::LivePose*> last{nullptr};
    std::atomic<int> faces{0};
    std::atomic<int> writes{0};
};

// A receiver with a counting sink routed from its source (the program's core).
struct CountedReceiver {
    StreamFrameReceiver rx{media::MediaCore::sharedPtr(), QStringLiteral("Ada")};
    std::shared_ptr<media::CountingVideoSink> counting = std::make_shared<media::CountingVideoSink>();
    CountedReceiver()
    {
        auto& core = media::MediaCore::shared();
        mivo::test::RouteListOwner(core)
            .video(rx.source(), core.addSink({"counting", media::Medium::Video, media::Role::Sink, "count"}, counting))
            .apply();
    }
};

using StreamRoutesTest = StreamKindsFixture;

} // namespace

// The receiver alone, with no stream and no output object: a frame checked
// and stamped reaches whatever is routed from its source.
TEST_F(StreamRoutesTest, AParticipantSourceDeliversWithNoOutputObjectAtAll)
{
    auto& core = media::MediaCore::shared();
    CountedReceiver counted;
    StreamFrameReceiver& rx = counted.rx;
    const auto& counting = counted.counting;
    EXPECT_EQ(core.descriptor(rx.source())->kind, "participant-video");
    Picture p;
    rx.onRawDataReceived(&p.frame);
    rx.onRawDataReceived(&p.frame);
    EXPECT_EQ(counting->frames(), 2u);
    EXPECT_EQ(rx.framesHandedOver(), 2u);
    EXPECT_EQ(rx.currentWidth(), 1920);
    const auto reading = core.read(rx.source());
    EXPECT_EQ(reading->in, 2u);
    EXPECT_EQ(reading->out, 2u);
    EXPECT_EQ(reading->gauge(rt::Gauge::Height), 1080);
}

// The receiver is where the meeting's frames enter the core, and the only
// place they are checked: a broken one is refused there, counted as
// malformed in the source's figures, ends no loss and changes no size, and
// nothing routed from the source (an output's lane trusts what it gets) sees it.
TEST_F(StreamRoutesTest, AMalformedFrameIsRefusedWhereItEntersWithItsCountedReason)
{
    auto& core = media::MediaCore::shared();
    CountedReceiver counted;
    StreamFrameReceiver& rx = counted.rx;
    const auto& counting = counted.counting;
    Picture p;
    rx.onRawDataReceived(&p.frame);
    ASSERT_EQ(counting->frames(), 1u);

    std::vector<std::uint8_t> small(std::size_t(64 * 36 * 3 / 2), 64);
    const struct {
        const char* what;
        std::uint32_t width, height, rotation;
        bool noV;
        std::uint32_t shortBy;
    } cases[] = {
        {"turn that is not a right angle", 64, 36, 45, false, 0},
        {"no V plane", 64, 36, 0, true, 0},
        {"one byte short", 64, 36, 0, false, 1},
        {"wider than any picture", kMaxFrameDimension + 1, 36, 0, false, 0},
    };
    std::uint64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MivoSDKYUVRawDataI420 f;
        f.setPicture(c.width, c.height, small.data(), small.data() + 64 * 36,
                     c.noV ? nullptr : small.data() + 64 * 36 + 32 * 18);
        f.setBufferLen(std::uint32_t(small.size()) - c.shortBy);
        f.setRotation(c.rotation);
        rx.armExpectedLoss();
        rx.onRawDataReceived(&f);
        EXPECT_EQ(rx.framesRefused(), ++refused);
        EXPECT_EQ(core.read(rx.source())->refused(rt::RefuseCause::Malformed), refused);
        EXPECT_EQ(rx.framesHandedOver(), 1u);
        EXPECT_EQ(counting->frames(), 1u);
        EXPECT_EQ(rx.currentWidth(), 1920) << "a refused frame changes no size";
        EXPECT_FALSE(rx.takeLossRecovered()) << "a refused frame ends no loss";
        EXPECT_TRUE(rx.disarmExpectedLoss());
    }
    rx.armExpectedLoss();
    rx.onRawDataReceived(&p.frame);
    EXPECT_EQ(counting->frames(), 2u);
    EXPECT_TRUE(rx.takeLossRecovered());
    EXPECT_EQ(core.read(rx.source())->refusedTotal(), refused);
    EXPECT_EQ(core.read(rx.source())->in, 2u);
}

TEST_F(StreamRoutesTest, ReplacingAnOutputUnderSixteenSourcesIsOnePublicationAndNothingReachesTheOldObject)
{
    auto& core = media::MediaCore::shared();
    auto sharer = MOSCParticipant::make(16778240);
    sharer->shareSourceID.set(77);
    std::vector<MISOStreamPtr> streams;
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("Cam %1").arg(i + 1);
        auto s = MISOStream::create(name, network(name));
        model->append(s);
        streams.push_back(s);
    }
    drainMainThread();
    // The first shows a share, with its pointer, and follows a face.
    const MISOStreamPtr& watched = streams[0];
    watched->mode.set(MISOStreamInputMode::ScreenShare);
    watched->participant.set(sharer);
    auto writer = std::make_shared<CropWriter>();
    watched->setAutoCropIngest(writer);
    watched->autoCropEnabled.set(true);
    drainMainThread();

    // Each source at about 30 frames a second on its own thread; the share's
    // pointer moves with every frame.
    std::atomic<bool> stop{false};
    std::vector<std::thread> pumps;
    for (int i = 0; i < 16; ++i)
        pumps.emplace_back([&, rx = &streams[std::size_t(i)]->frameReceiver(), share = i == 0] {
            Picture p;
            auto due = std::chrono::steady_clock::now();
            for (int n = 0; !stop.load(); ++n) {
                rx->onRawDataReceived(&p.frame);
                if (share)
                    rx->onShareCursorDataReceived({77, 100 + n % 1000, 200});
                due += std::chrono::microseconds(33'333);
                std::this_thread::sleep_until(due);
            }
        });
    const MISOLibStreamOutputPtr old = watched->outputStream();
    ASSERT_TRUE(eventually([&] { return old->stats().framesIn > 5 && writer->writes.load() > 5; }));
    EXPECT_EQ(writer->last.load(), old->routes().livePose().get());
    EXPECT_EQ(writer->faces.load(), 1) << "the faces travel with the frame";
    EXPECT_TRUE(old->routes().lane().cursor().visible.load());

    auto replacement = network(QStringLiteral("Cam 1"));
    const std::uint64_t generation = core.generation(); // after the new object's own start
    watched->setOutputStream(replacement);
    EXPECT_EQ(core.generation(), generation + 1) << "replacing is one publication";

    // From here on the old object gets nothing.
    const std::uint64_t framesIn = old->stats().framesIn;
    const float cursorX = old->routes().lane().cursor().x.load();
    const float crop = old->picture().crop.scale;
    const int writesThen = writer->writes.load();
    ASSERT_TRUE(eventually([&] {
        return replacement->stats().framesIn > 10 && writer->writes.load() > writesThen + 10 &&
               replacement->routes().lane().cursor().visible.load();
    }));
    EXPECT_EQ(old->stats().framesIn, framesIn);
    EXPECT_EQ(old->routes().lane().cursor().x.load(), cursorX);
    EXPECT_EQ(old->picture().crop.scale, crop);
    EXPECT_EQ(writer->last.load(), replacement->routes().livePose().get());
    EXPECT_TRUE(core.routes()->video->connects(watched->frameReceiver().source(), replacement->routes().laneEndpoint()));
    stop = true;
    for (auto& t : pumps)
        t.join();
    for (const auto& s : streams)
        s->destroy();
}

// A stream owns its routes, not its source: destroyed, it takes its own
// routes from the source away and leaves another owner's from the same
// source in force (a recorder or a view fed from the participant's picture).
TEST_F(StreamRoutesTest, DestroyingAStreamLeavesAnotherOwnersRoutesFromItsSource)
{
    auto& core = media::MediaCore::shared();
    auto stream = MISOStream::create(QStringLiteral("Cam 1"), network(QStringLiteral("Cam 1")));
    model->append(stream);
    drainMainThread();
    const media::EndpointId source = stream->frameReceiver().source();
    const media::EndpointId lane = stream->outputStream()->routes().laneEndpoint();
    ASSERT_TRUE(core.routes()->video->connects(source, lane));

    auto counting = std::make_shared<media::CountingVideoSink>();
    const media::EndpointId other = core.addSink({"counting", media::Medium::Video, media::Role::Sink, "other"}, counting);
    const media::RouteOwner otherOwner = core.newOwner();
    media::RoutePlan otherPlan;
    otherPlan.video.push_back({source, other, {}});
    ASSERT_TRUE(core.apply(otherOwner, otherPlan).ok());

    stream->destroy();
    EXPECT_FALSE(core.routes()->video->connects(source, lane)) << "the stream's own route goes";
    EXPECT_TRUE(core.routes()->video->connects(source, other)) << "another owner's route stays";
    EXPECT_EQ(core.plan(otherOwner).video.size(), 1u);
    Picture p;
    stream->frameReceiver().onRawDataReceived(&p.frame);
    EXPECT_EQ(counting->frames(), 1u);
    core.remove(other);
}

// One output's figures as its status texts, the meters and the performance
// window show them are the numbers of the media core's registry.
TEST_F(StreamRoutesTest, StatusTextsMetersAndThePerformanceWindowReadTheRegistrysNumbers)
{
    auto& core = media::MediaCore::shared();
    model->canCaptureProvider = [] { return true; };
    model->state.set(MISOStreamManagerState::RUNNING);
    auto s = MISOStream::create(QStringLiteral("Cam"), network(QStringLiteral("Cam")));
    model->append(s);
    drainMainThread();
    StreamFrameReceiver& rx = s->frameReceiver();
    Picture p;
    // Two statistics ticks with 30 frames between them.
    for (int tick = 0; tick < 2; ++tick)
        for (int i = 0; i < 30; ++i) {
            rx.onRawDataReceived(&p.frame);
            advance(std::chrono::microseconds(33'334));
        }
    const auto source = core.read(rx.source());
    ASSERT_TRUE(source);
    const QString expected = QStringLiteral("%1 x %2 - %3 fps in")
                                 .arg(source->gauge(rt::Gauge::Width))
                                 .arg(source->gauge(rt::Gauge::Height))
                                 .arg(QString::asprintf("%.1f", double(source->gauge(rt::Gauge::RateMilli)) / 1000.0));
    EXPECT_EQ(expected, QStringLiteral("1920 x 1080 - 30.0 fps in"));
    EXPECT_EQ(s->recieveStatus(), expected);
    const auto figures = perf::streamOutputFigures(model)->read();
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].receiveStatus, expected) << "the performance window";

    // The lane's sent rate, as the status says it (the lane's thread may
    // start a new second between the two reads).
    const auto sentText = [&](const std::optional<media::EndpointReading>& r) {
        return QString::asprintf("%.1f", double(r->gauge(rt::Gauge::SentRateMilli)) / 1000.0) + QStringLiteral(" ms/cyc");
    };
    const auto before = core.read(s->outputStream()->routes().laneEndpoint());
    const QString sent = s->sendStatus();
    const auto after = core.read(s->outputStream()->routes().laneEndpoint());
    EXPECT_TRUE(sent == sentText(before) || sent == sentText(after)) << sent.toStdString();

    // The embedded-audio meters of the Video and Audio tabs.
    media::SyntheticAudioSource tone(core, "tone", 1600);
    const media::EndpointId audio = s->outputStream()->embeddedAudio().endpoint();
    ASSERT_TRUE(mivo::test::RouteListOwner(core).audio(tone.id(), audio, {.gain = 0.5f}).apply().ok());
    tone.deliverNext();
    const auto levels = s->outputStream()->embeddedAudio().levels();
    const auto reading = core.read(audio);
    EXPECT_GT(levels.left, 10.0f);
    EXPECT_FLOAT_EQ(levels.left, float(reading->gauge(rt::Gauge::LevelLeftMilli)) / 1000.0f);
    EXPECT_FLOAT_EQ(levels.right, float(reading->gauge(rt::Gauge::LevelRightMilli)) / 1000.0f);
    EXPECT_DOUBLE_EQ(levels.lastUpdate, double(reading->gauge(rt::Gauge::LastAudioMicros)) / 1e6);
    s->destroy();
}

} // namespace mivo::test
