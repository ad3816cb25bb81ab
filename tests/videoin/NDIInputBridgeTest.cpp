// The NDI input bridge: its states and their notifications, the camera's
// picture as a video source of the media core with a preview tap routed
// only while wanted, audio receivers one per source feeding the installed
// callback, and the callback replaced while packets are delivered.

#include "videoin/NDIInputBridge.h"
#include "videoin/models/NDIInputViewModel.h"

#include "core/NotificationCenter.h"
#include "support/TestSupport.h"
#include "support/RouteListOwner.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// Counts the frames that reach it through the media core's route. The members are atomic because a
// receiver's thread delivers while the test reads them.
class CountingVideoSink final : public media::VideoSink {
public:
    media::Delivery consumeVideo(const media::VideoFrame& f, const media::VideoRouteSettings&) noexcept override
    {
        // Stored before the count goes up, so a reader that sees the new count also sees the width
        // of that frame.
        width.store(f.picture.width);
        frames.fetch_add(1);
        return media::Delivery::Taken;
    }
    std::atomic<int> frames{0}, width{0};
};

// Runs a real bridge on a media core of its own and a clock moved by hand, so frames and packets
// fall due only when a test advances the time.
class NDIInputBridgeTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // The notification names the bridge but the state is read from it when the notification is
        // handled, so tests collect after each single action.
        watch_ = NotificationCenter::shared().addObserver(
            QString::fromLatin1(MISONDIInputBridgeStateDidChangeNotification), [this](const Notification& n) {
                EXPECT_EQ(std::any_cast<const void*>(n.object), bridge.get());
                posted.push_back(bridge->bridgeState());
            });
    }
    void TearDown() override
    {
        // The bridge goes before the base fixture is taken down, while the clock and the core it
        // was made with still exist.
        bridge.reset();
        watch_ = {};
        CoreFixture::TearDown();
    }
    // The states posted since the last call.
    std::vector<MISOInputBridgeState> takePosted()
    {
        // Notifications still waiting for the main thread are handled first, or they would be
        // counted for the next action.
        test::drainMainThread();
        return std::exchange(posted, {});
    }
    // Lets every receiver's thread deliver what falls due in `d`.
    void run(rt::MediaDuration d, std::size_t receivers)
    {
        // A receiver that is not yet waiting on the clock could miss the step, so the time moves
        // only once each of them is asleep.
        ASSERT_TRUE(clock.waitForSleepers(receivers));
        clock.advance(d);
        // Once the receivers are asleep again they have delivered what was due, and the counts can
        // be compared exactly.
        ASSERT_TRUE(clock.waitForSleepers(receivers));
    }

    // Declared before the bridge and so destroyed after it: the receivers' threads sleep on this
    // clock.
    rt::ManualMediaClock clock{rt::MediaTimePoint{} + std::chrono::hours(1)};
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::unique_ptr<MISONDIInputBridge> bridge = std::make_unique<MISONDIInputBridge>(core, clock);
    MISOLibNDISourceInfoPtr camera = std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("STUDIO (Cam 1)"),
                                                                            QStringLiteral("10.0.0.7:5961"));
    MISOLibNDISourceInfoPtr desk = std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("DESK (Mix)"),
                                                                          QStringLiteral("10.0.0.8:5961"));
    std::vector<MISOInputBridgeState> posted;
    Subscription watch_;
};

using S = MISOInputBridgeState;

// The steps run in order on one bridge. Each compares the state and the exact list of
// notifications, so a repeated or needless one fails as surely as a missing one.
TEST_F(NDIInputBridgeTest, StatesFollowActivityAndTheCameraReceiverWithOneNotificationPerChange)
{
    struct Step {
        const char* what;
        std::function<void(MISONDIInputBridge&)> act;
        S state;
        std::vector<S> posted;
    };
    // Only activity and the camera connection move the state. Switching on twice, an unknown media
    // type and an audio source post nothing. Switching off with the camera still connected goes
    // straight from VideoAndAudio to Inactive in one notification.
    const std::vector<Step> steps = {
        {"missing source: nothing", [](auto& b) { b.connectToSource(nullptr, kMISOMediaTypeVideo); }, S::Inactive, {}},
        {"switched on", [](auto& b) { b.setActive(true); }, S::Active, {S::Active}},
        {"switched on again", [](auto& b) { b.setActive(true); }, S::Active, {}},
        {"unknown media type", [this](auto& b) { b.connectToSource(camera, 7); }, S::Active, {}},
        {"camera connected", [this](auto& b) { b.connectToSource(camera, kMISOMediaTypeVideo); }, S::VideoAndAudio, {S::VideoAndAudio}},
        {"an audio source changes nothing", [this](auto& b) { b.connectToSource(desk, kMISOMediaTypeAudio); }, S::VideoAndAudio, {}},
        {"camera disconnected: the idle report", [](auto& b) { b.disconnectVideoSource(); }, S::Active, {S::Active}},
        {"camera again", [this](auto& b) { b.connectToSource(camera, kMISOMediaTypeVideo); }, S::VideoAndAudio, {S::VideoAndAudio}},
        {"switched off", [](auto& b) { b.setActive(false); }, S::Inactive, {S::Inactive}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*bridge);
        EXPECT_EQ(bridge->bridgeState(), step.state);
        EXPECT_EQ(takePosted(), step.posted);
    }
    EXPECT_FALSE(bridge->ndiVideoInput().isSending()) << "switched off without preview consumers: delivery stops";
    EXPECT_TRUE(bridge->ndiVideoInput().connectedSource()) << "the connection itself stays";
    // The audio source from the earlier step keeps its receiver through the camera's disconnect
    // and the switching off.
    EXPECT_EQ(bridge->ndiAudioInputs().size(), 1u);
}

TEST_F(NDIInputBridgeTest, TheCameraPictureIsAVideoSourceWhosePreviewTapIsRoutedOnlyWhileWanted)
{
    auto sink = std::make_shared<CountingVideoSink>();
    // A second consumer beside the preview, so the test can tell the camera's own route from the
    // preview tap.
    const auto sinkId = core->addSink({"test-sink", media::Medium::Video, media::Role::Sink, "count"}, sink);
    const auto port = core->read(bridge->picture().endpoint());
    ASSERT_TRUE(port);
    EXPECT_EQ(port->descriptor->kind, "ndi-input");
    EXPECT_EQ(port->descriptor->capabilities, std::uint32_t(media::Network | media::StandIn | media::Named));
    // Routes the bridge's picture to the counting sink. The route stays in force after this
    // temporary owner is gone, and the frames counted below arrive through it.
    mivo::test::RouteListOwner(*core).video(bridge->picture().endpoint(), sinkId).apply();

    bridge->removePreviewConsumer(); // without an add: stays at 0
    // If the count fell to -1 here, the add further down would only bring it back to 0 and the
    // preview would stay unrouted.
    EXPECT_EQ(bridge->previewConsumerCount(), 0);
    EXPECT_FALSE(bridge->ndiVideoInput().wantsPreview());
    EXPECT_FALSE(bridge->picture().previewRouted());

    // Connecting starts delivery even though the bridge was never switched on, so the sink gets
    // frames while the state is still inactive.
    bridge->connectToSource(camera, kMISOMediaTypeVideo);
    EXPECT_FALSE(bridge->picture().previewRouted()) << "inactive and nobody looking";
    run(100ms, 1);
    EXPECT_EQ(sink->frames.load(), 4) << "30 frames a second, from frame 0 at the start to frame 3 at 100 ms";
    EXPECT_EQ(sink->width.load(), 1920);
    // Four frames have passed by now, but with no preview consumer the tap was not routed and no
    // picture was kept.
    EXPECT_TRUE(bridge->previewImage().isNull());

    bridge->addPreviewConsumer();
    EXPECT_TRUE(bridge->picture().previewRouted());
    run(100ms, 1);
    const QImage preview = bridge->previewImage();
    ASSERT_FALSE(preview.isNull());
    // The preview is made smaller than the source: 1920 wide becomes 480, a quarter.
    EXPECT_EQ(preview.width(), 480);

    // Switched off with a consumer left: the receiver keeps pulling for it, the state is 0 all the same.
    bridge->setActive(true);
    bridge->setActive(false);
    EXPECT_TRUE(bridge->ndiVideoInput().isSending());
    EXPECT_EQ(bridge->bridgeState(), S::Inactive);

    // The last consumer leaves, so the tap is taken off its route although the camera is still
    // connected.
    bridge->removePreviewConsumer();
    EXPECT_FALSE(bridge->picture().previewRouted());
    bridge->disconnectVideoSource();
    EXPECT_TRUE(bridge->previewImage().isNull()) << "the preview goes with the camera";
}

TEST_F(NDIInputBridgeTest, AudioReceiversOnePerSourceFeedTheCallbackWhichIsReplacedWhileTheyDeliver)
{
    // Connecting the same source twice must not open a second receiver, or each packet would
    // arrive twice.
    bridge->connectToSource(desk, kMISOMediaTypeAudio);
    bridge->connectToSource(desk, kMISOMediaTypeAudio);
    ASSERT_EQ(bridge->ndiAudioInputs().size(), 1u);
    auto& rx = *bridge->ndiAudioInputs().begin()->second;
    EXPECT_TRUE(rx.isSending());
    EXPECT_FALSE(rx.wantsVideo());
    run(100ms, 1); // nothing installed: dropped
    // 100 ms at 48000 samples a second, counted per channel: ten packets of 480. The receiver
    // counts them even though no callback takes them.
    EXPECT_EQ(rx.samplesDelivered(), 4800);

    std::atomic<int> packets{0}, wrongName{0}, replaced{0};
    // The generation is copied into each callback while the counters are shared by reference, so
    // `replaced` ends up holding the generation that handled the latest packet.
    auto install = [&](int generation) {
        bridge->setInputAudioCallback([&, generation](const QString& name, const std::int16_t*, std::uint32_t bytes,
                                                      int rate, int channels) {
            // One packet is 480 samples in 2 channels of 2 bytes each, 1920 bytes in all.
            if (name != desk->fullName || bytes != 480u * 2 * 2 || rate != 48000 || channels != 2)
                wrongName.fetch_add(1);
            packets.fetch_add(1);
            replaced.store(generation);
        });
    };
    install(0);
    // The main thread replaces the callback while the receiver's thread calls it.
    for (int g = 1; g <= 50; ++g) {
        // Advances without waiting for the receiver, unlike run(), so that its thread may be in
        // the middle of delivering when the next callback is installed.
        clock.advance(20ms);
        install(g);
    }
    // Lets the receiver catch up and adds two packets after the last install. The loop covers 50
    // times 20 ms, which is 100 packets, so 102 arrive in all. None is lost or doubled by the
    // replacing, and the last ones carry generation 50.
    run(20ms, 1);
    EXPECT_EQ(packets.load(), 102) << "one packet every 10 ms";
    EXPECT_EQ(wrongName.load(), 0);
    EXPECT_EQ(replaced.load(), 50);
    EXPECT_EQ(bridge->bridgeState(), S::Inactive) << "audio receivers never change the state";

    bridge->disconnectAudioSource(camera); // no receiver: nothing
    EXPECT_EQ(bridge->ndiAudioInputs().size(), 1u);
    // The installed callback refers to this test's local counters, so the receivers have to end
    // before the test returns.
    bridge->teardownAllSources();
    EXPECT_TRUE(bridge->ndiAudioInputs().empty());
}

// Joins the real finder, view model and bridge: a change in the finder's list reaches the model as
// a notification, and the model reconnects the bridge by the saved name and not by the address.
TEST_F(NDIInputBridgeTest, AWithdrawnSourceStopsFeedingAndIsConnectedAgainWhenAnnouncedAtAnyAddress)
{
    // A new finder for this test, so that sources announced elsewhere do not change the discovered
    // counts checked below.
    MISOLibNDISourceFinder::setShared(std::make_shared<MISOLibNDISourceFinder>());
    auto& finder = MISOLibNDISourceFinder::shared();
    QStringList console;
    videoin::NDIInputViewModel::setConsoleWriter([&console](const QString& l) { console << l; });
    videoin::NDIInputViewModel::Neighbours n;
    n.setBridgeActive = [this](videoin::RawInputMode m, bool on) {
        if (m == videoin::RawInputMode::NDI)
            bridge->setActive(on);
    };
    n.connectNDI = [this](const MISOLibNDISourceInfoPtr& s, unsigned type) { bridge->connectToSource(s, type); };
    n.disconnectNDIVideo = [this] { bridge->disconnectVideoSource(); };
    // Asked from the real receiver, so the name turns empty as soon as the bridge lets a withdrawn
    // source go; that is how the model knows it has to look for it again.
    n.connectedNDISourceName = [this] {
        const auto s = bridge->ndiVideoInput().connectedSource();
        return s ? s->fullName : QString();
    };
    n.ndiSources = [&finder] { return finder.sources(); };
    auto vm = std::make_unique<videoin::NDIInputViewModel>(std::move(n));
    finder.announce(camera->fullName, camera->urlAddress);
    test::drainMainThread();
    vm->setInputSourceMode(videoin::InputSourceMode::NDI);
    // This connect also makes the source the saved choice that the later steps look for.
    vm->connectToSource(finder.sources().front(), kMISOMediaTypeVideo);
    run(100ms, 1);
    const auto& rx = bridge->ndiVideoInput();
    // Drops the notifications of the switching on and the first connection, so the steps start
    // with an empty list.
    takePosted();
    ASSERT_EQ(bridge->bridgeState(), S::VideoAndAudio);
    console.clear();

    struct Step {
        const char* what;
        std::function<void()> act;
        S state;
        std::vector<S> posted;
        QString url; // of the connected source; empty: none connected
        const char* console;
    };
    // Each step builds on the one before. DESK stays announced from the second step on, which is
    // why the second withdrawal reports one discovered source and not none.
    const std::vector<Step> steps = {
        {"withdrawn: the receiver stops, the bridge lets go and reports no delivery",
         [&] { finder.withdraw(camera->fullName); }, S::Active, {S::Active}, {},
         "[NDI-VM] attemptReconnect — source {E}STUDIO (Cam 1){/E} not among 0 discovered source(s)"},
        {"another source shows up: still waiting", [&] { finder.announce(desk->fullName, desk->urlAddress); }, S::Active, {}, {},
         "not among 1 discovered source(s)"},
        {"announced again at another address: connected and delivering",
         [&] { finder.announce(camera->fullName, QStringLiteral("10.0.0.9:5962")); }, S::VideoAndAudio, {S::VideoAndAudio},
         QStringLiteral("10.0.0.9:5962"), "[NDI-VM] attemptReconnect — connecting video to {E}STUDIO (Cam 1){/E}"},
        {"withdrawn once more", [&] { finder.withdraw(camera->fullName); }, S::Active, {S::Active}, {}, "not among 1"},
        {"back at its first address", [&] { finder.announce(camera->fullName, camera->urlAddress); }, S::VideoAndAudio,
         {S::VideoAndAudio}, camera->urlAddress, "connecting video to"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the step, so frames that still arrive from a withdrawn source show up as a
        // difference.
        const std::int64_t before = rx.framesDelivered();
        step.act();
        // The change of the list, the model's reaction and the bridge's own notification are all
        // handled here, before anything is compared.
        test::drainMainThread();
        EXPECT_EQ(bridge->bridgeState(), step.state);
        EXPECT_EQ(takePosted(), step.posted);
        const auto connected = rx.connectedSource();
        EXPECT_EQ(connected ? connected->urlAddress : QString(), step.url);
        EXPECT_TRUE(console.join(QLatin1Char('\n')).contains(QString::fromUtf8(step.console))) << console.join(QLatin1Char('\n')).toStdString();
        console.clear();
        if (step.url.isEmpty()) {
            clock.advance(200ms); // no receiver thread waits for it
            EXPECT_EQ(rx.framesDelivered(), before) << "nothing reaches the camera from a lost source";
            EXPECT_FALSE(rx.isSending());
        } else {
            // Waiting for one sleeping receiver also proves that the reconnect has started a
            // thread again.
            run(100ms, 1);
            EXPECT_GT(rx.framesDelivered(), 0) << "the new connection delivers";
        }
    }
    EXPECT_EQ(vm->selectedSourceName.get(), camera->fullName) << "the saved choice never changes";
    // The model goes while the bridge and the finder its neighbours call still exist, and the
    // writer is then removed because it refers to the local console list.
    vm.reset();
    videoin::NDIInputViewModel::setConsoleWriter(nullptr);
}

} // namespace
