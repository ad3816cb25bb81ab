// The session's voice gating in a core of its own: gates on the routed
// channels of an input, routes only to enabled outputs, voice per input, and
// gates that leave while their channel is in voice or while the input is
// delivering.

#include "VoiceFixtures.h"

#include "talkback/gate/AdvancedTalkbackManager.h"

#include "audio/inputs/AudioInputPort.h"

#include "core/media/MediaCore.h"
#include "support/TestSupport.h"

#include <atomic>
#include <map>
#include <thread>

using namespace mivo;
using namespace mivo::talkback;
using namespace mivo::test::voice;
using DeviceID = audioin::AudioDeviceIdentifier;

namespace {

class CountingTalkbackSink final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock& b, const media::AudioRouteSettings&) noexcept override
    {
        frames.fetch_add(b.frames, std::memory_order_relaxed);
        return media::Delivery::Taken;
    }
    std::atomic<std::uint64_t> frames{0};
};

class TalkbackGatingTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        routing.setNeighbours({.streamIDs = [this] { return std::vector<QUuid>{X, Y, Z}; }, .usable = {}, .name = {}});
        routing.configureDevice(A, 2);
        input = core.addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk"});
        for (const QUuid& s : {X, Y, Z}) {
            sinks[s] = std::make_shared<CountingTalkbackSink>();
            sinkIDs[s] = core.addSink({"talkback-channel", media::Medium::Audio, media::Role::Sink, "out"}, sinks[s]);
        }
        AdvancedTalkbackManager::Neighbours n;
        n.core = &core;
        n.eligibleDevices = [this] { return std::vector<std::pair<DeviceID, int>>{{A, 2}}; };
        n.inputEndpoint = [this](const DeviceID& d) { return d == A ? input->id() : media::EndpointId{}; };
        n.talkbackSink = [this](const QUuid& s) { return sinkIDs.count(s) ? sinkIDs[s] : media::EndpointId{}; };
        n.voiceChanged = [this](const DeviceID&, bool on) { voiceReports.push_back(on); };
        gating = std::make_unique<AdvancedTalkbackManager>(routing, nullptr, n);
    }
    void TearDown() override
    {
        gating.reset();
        CoreFixture::TearDown();
    }
    // Both channels of the input, 10 ms blocks, channel 0 carrying `zero`
    // and channel 1 `one` (each keyed as the input port keys them).
    void feed(const Samples& zero, const Samples& one)
    {
        for (std::size_t i = 0; i + 480 <= zero.size(); i += 480) {
            at += std::chrono::milliseconds(10);
            input->deliver(media::AudioBlock{zero.data() + i, 480, 1, kRate, 0, at, audioin::AudioInputPort::channelKey(0)});
            input->deliver(media::AudioBlock{one.data() + i, 480, 1, kRate, 0, at, audioin::AudioInputPort::channelKey(1)});
        }
        gating->drainEvents();
    }
    std::uint64_t heard(const QUuid& s) { return sinks[s]->frames.load(); }

    const QUuid X = QUuid::createUuid(), Y = QUuid::createUuid(), Z = QUuid::createUuid();
    const DeviceID A = DeviceID::coreAudio(1, QStringLiteral("desk"));
    media::MediaCore core;
    AudioInputRoutingManager routing;
    std::shared_ptr<media::AudioSourcePort> input;
    std::map<QUuid, std::shared_ptr<CountingTalkbackSink>> sinks;
    std::map<QUuid, media::EndpointId> sinkIDs;
    std::vector<bool> voiceReports;
    std::unique_ptr<AdvancedTalkbackManager> gating;
    rt::MediaTimePoint at = rt::MediaTimePoint{} + std::chrono::hours(1);
};

} // namespace

// Channel 0 feeds X and Y, channel 1 feeds Z; X and Z are enabled. The
// talker on channel 0 reaches X only; disabling X is one publication after
// which X gets nothing more.
TEST_F(TalkbackGatingTest, VoiceReachesOnlyTheEnabledOutputsOfItsChannel)
{
    routing.setRouting(true, A, 0, X);
    routing.setRouting(true, A, 0, Y);
    routing.setRouting(true, A, 1, Z);
    routing.enableTalkbackChannel(X);
    routing.enableTalkbackChannel(Z);
    gating->activate();
    EXPECT_EQ(gating->gateCount(), 2u);

    const Samples talk = concat({silence(0.5), speech(2.0)});
    feed(talk, silence(2.5));
    EXPECT_GT(heard(X), 48000u);
    EXPECT_EQ(heard(Y), 0u);
    EXPECT_EQ(heard(Z), 0u);
    EXPECT_EQ(voiceReports, std::vector<bool>{true});
    EXPECT_EQ(gating->devicesWithActiveVoice().size(), 1u);

    const auto generation = core.generation();
    routing.disableTalkbackChannel(X);
    test::drainMainThread();
    EXPECT_EQ(core.generation(), generation + 1);
    const auto before = heard(X);
    feed(speech(1.0, 3), silence(1.0));
    EXPECT_EQ(heard(X), before);
}

// A gate that leaves while its channel is in voice ends the input's voice:
// whether its last route went or the input went.
TEST_F(TalkbackGatingTest, AGateThatLeavesInVoiceEndsTheVoice)
{
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"its last route is taken away", [this] { routing.setRouting(false, A, 0, X); }},
        {"its input is removed", [this] { gating->removeDevice(A); }},
    };
    for (const auto& c : cases) {
        voiceReports.clear();
        routing.setRouting(true, A, 0, X);
        routing.enableTalkbackChannel(X);
        gating->activate();
        feed(concat({silence(0.3), speech(1.0)}), silence(1.3));
        ASSERT_EQ(gating->devicesWithActiveVoice().size(), 1u) << c.name;
        c.leave();
        test::drainMainThread();
        EXPECT_EQ(gating->gateCount(), 0u) << c.name;
        EXPECT_TRUE(gating->devicesWithActiveVoice().empty()) << c.name;
        EXPECT_EQ(voiceReports, (std::vector<bool>{true, false})) << c.name;
        gating->deactivate();
    }
}

// Gates come and go while the input delivers on its own thread: a gate
// removed on the main thread is never used by the delivering thread
// afterwards (the core's removal waits for a delivery in progress).
TEST_F(TalkbackGatingTest, GatesComeAndGoWhileTheInputDelivers)
{
    routing.enableTalkbackChannel(X);
    gating->activate();
    std::atomic<bool> stop{false};
    const Samples talk = speech(1.0);
    std::thread capture([&] {
        rt::MediaTimePoint t = at;
        std::size_t i = 0;
        while (!stop.load()) {
            t += std::chrono::milliseconds(10);
            input->deliver(media::AudioBlock{talk.data() + i, 480, 1, kRate, 0, t, audioin::AudioInputPort::channelKey(0)});
            i = (i + 480) % (talk.size() - 480);
        }
    });
    for (int round = 0; round < 40; ++round) {
        routing.setRouting(round % 2 == 0, A, 0, X);
        test::drainMainThread();
        gating->drainEvents();
    }
    stop = true;
    capture.join();
    routing.setRouting(false, A, 0, X);
    test::drainMainThread();
    EXPECT_EQ(gating->gateCount(), 0u);
    EXPECT_TRUE(gating->devicesWithActiveVoice().empty());
}
