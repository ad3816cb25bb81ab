// The AJA input bridge over the simulated cards: sessions per channel with
// the video and the audio role, at most one video holder, claims that the
// outputs list reads, the states and the idle report of a pulled card, and
// the embedded sound reaching the installed callback with its channel.

#include "videoin/AJAInputBridge.h"

#include "core/NotificationCenter.h"
#include "misolib/SDIOutputs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// Each test gets a bridge over one simulated card and a media clock that stands still until the
// test advances it, so the number of frames and packets is exact. Connects and disconnects change
// the roles of a channel, and the tests read the outcome back through the bridge's state, session
// count and claims. Frames are followed into the preview and the media core, sound into the
// callback. The card has to be plugged before a connect can find it, and news of a pulled card is
// read only after the main thread has been drained.
class AJAInputBridgeTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // AJA cards are looked up by the string id, so the numeric id stays 0. The 4 is the
        // channel count: channels run from 1 to 4, and 5 is the first one refused.
        cards->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 4, true});
        bridge = std::make_unique<MISOAJAInputBridge>(core, cards, clock);
        bridge->onClaimsChanged = [this] { ++claimChanges; };
    }
    void TearDown() override
    {
        // The bridge goes first, while the clock, the cards and the counter its hook writes to
        // still exist.
        bridge.reset();
        CoreFixture::TearDown();
    }
    // True for a channel held in either role: the tests find it set both for an audio-only and for
    // a video-only channel.
    bool claimed(int channel) const { return bridge->hasInputClaimForPersistentID(serial, channel); }
    bool capturing(int channel) const
    {
        return bridge->hasAudioClaimForPersistentID(serial, channel);
    }

    // Starts one hour past the zero point and moves only through advance().
    rt::ManualMediaClock clock{rt::MediaTimePoint{} + std::chrono::hours(1)};
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<MISOLibSimulatedSDI> cards = std::make_shared<MISOLibSimulatedSDI>();
    std::unique_ptr<MISOAJAInputBridge> bridge;
    const QVariant serial = QStringLiteral("A1");
    int claimChanges = 0;
};

using S = MISOInputBridgeState;

TEST_F(AJAInputBridgeTest, InvalidOrAbsentChannelsAreRefusedAndLeaveNoSession)
{
    struct Case {
        const char* what;
        QVariant id;
        int channel;
    };
    // The cases cover both ends of the channel range, an empty id and an unknown card. Only one
    // thing is wrong in each, so a failure points at a single check.
    for (const Case& c : {Case{"channel 0", serial, 0}, Case{"negative channel", serial, -1},
                          Case{"missing id", QVariant(), 1}, Case{"card not plugged", QStringLiteral("B7"), 1},
                          Case{"no such channel", serial, 5}}) {
        SCOPED_TRACE(c.what);
        // Both roles are tried, as neither may let a bad address through.
        for (unsigned media : {kMISOMediaTypeVideo, kMISOMediaTypeAudio})
            EXPECT_FALSE(bridge->connectToDeviceWithPersistentID(c.id, c.channel, media));
        EXPECT_EQ(bridge->sessionCount(), 0u);
        EXPECT_FALSE(bridge->hasInputClaimForPersistentID(c.id, c.channel));
        bridge->disconnectAudioWithPersistentID(c.id, c.channel); // finds nothing
    }
    EXPECT_EQ(bridge->bridgeState(), S::Inactive);
}

TEST_F(AJAInputBridgeTest, RolesShareOneCapturePerChannelAndTheVideoRoleMovesWithoutStoppingAudio)
{
    // Switched on first, so the state with no video is Active; the refusal test never does this
    // and therefore ends at Inactive.
    bridge->setActive(true);
    test::drainMainThread();
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(serial, 2, kMISOMediaTypeAudio));
    EXPECT_EQ(bridge->bridgeState(), S::Active) << "audio-only channels never change the state";
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(serial, 1, kMISOMediaTypeVideo));
    EXPECT_EQ(bridge->sessionCount(), 2u);
    // The audio is on channel 2 and the video on channel 1: sound on another channel counts as
    // soon as a video holder exists.
    EXPECT_EQ(bridge->bridgeState(), S::VideoAndAudio);
    EXPECT_TRUE(bridge->ajaVideoInput()->wantsPreview()) << "switched on: the capture wants a preview";
    EXPECT_FALSE(bridge->picture().previewRouted()) << "but nobody looks: nothing converts";
    bridge->addPreviewConsumer();
    EXPECT_TRUE(bridge->picture().previewRouted());
    bridge->removePreviewConsumer();

    // Audio joins the live video channel without a restart, and the state stays.
    MISOLibAJAInput* video = bridge->ajaVideoInput();
    // The pointer is kept to show that the audio joins the same capture object, not a new one in
    // its place.
    ASSERT_TRUE(video);
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(serial, 1, kMISOMediaTypeAudio));
    EXPECT_EQ(bridge->ajaVideoInput(), video);
    EXPECT_TRUE(video->isCapturing());
    EXPECT_EQ(bridge->bridgeState(), S::VideoAndAudio);

    // The video role moves to channel 3: channel 1 keeps its audio and its session.
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(serial, 3, kMISOMediaTypeVideo));
    // Channel 1 holds audio, 2 holds audio and 3 holds video, which makes three. The old pointer
    // can still be read because channel 1's audio keeps its session alive.
    EXPECT_EQ(bridge->sessionCount(), 3u);
    EXPECT_FALSE(video->wantsVideo());
    EXPECT_TRUE(capturing(1));
    EXPECT_EQ(bridge->ajaVideoInput()->connectedChannelIndex(), 3);

    // A forced reconnect keeps both roles of its channel.
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(serial, 1, kMISOMediaTypeAudio, true));
    EXPECT_TRUE(capturing(1));
    EXPECT_EQ(bridge->ajaVideoInput()->connectedChannelIndex(), 3) << "and the video role stays where it was";

    for (int channel : {1, 2, 3})
        EXPECT_TRUE(claimed(channel)) << channel;
    EXPECT_FALSE(claimed(4));
    // Channels 1 and 2 have only their audio left, so each drop removes a whole session and 3
    // becomes 1.
    bridge->disconnectAudioWithPersistentID(serial, 1);
    bridge->disconnectAudioWithPersistentID(serial, 2);
    EXPECT_EQ(bridge->sessionCount(), 1u) << "sessions that serve no role are torn down";
    EXPECT_FALSE(claimed(1));
    bridge->disconnectVideoWithPersistentID(serial, 3);
    EXPECT_EQ(bridge->sessionCount(), 0u);
    // Active and not Inactive, because losing the last session does not switch the bridge off.
    EXPECT_EQ(bridge->bridgeState(), S::Active);
    EXPECT_FALSE(bridge->picture().previewRouted());
    EXPECT_GT(claimChanges, 0);
}

TEST_F(AJAInputBridgeTest, EmbeddedSoundReachesTheCallbackAndAPulledCardEndsTheCaptureWithAnIdleReport)
{
    // Atomic, since the callback may run on another thread than the test. It only counts
    // mismatches, and the test thread does the checking afterwards.
    std::atomic<int> packets{0}, wrong{0};
    bridge->setInputAudioCallback([&](const QVariant& id, int channel, const std::int16_t*, std::uint32_t bytes,
                                      int rate, int channels) {
        // A packet is 480 samples of 8 channels at 2 bytes, 7680 bytes, which is 10 ms at 48000
        // Hz.
        if (id != QVariant(QStringLiteral("A1")) || channel != 2 || rate != 48000 || channels != 8
            || bytes != 480u * 8 * 2)
            wrong.fetch_add(1);
        packets.fetch_add(1);
    });
    bridge->setActive(true);
    bridge->addPreviewConsumer();
    // Audio joins before the first packet falls due (frame 0 is made at once).
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(serial, 2, kMISOMediaTypeVideo));
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(serial, 2, kMISOMediaTypeAudio));
    EXPECT_EQ(bridge->sessionCount(), 1u);
    // The capture must be asleep on the clock before time moves. The second wait, after the
    // advance, returns once it sleeps again, with the work of those 100 ms behind it; without it
    // the counts below could be read too early.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(100ms);
    ASSERT_TRUE(clock.waitForSleepers(1));
    // 100 ms of 10 ms packets.
    EXPECT_EQ(packets.load(), 10);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(bridge->previewImage().isNull());
    const auto port = core->read(bridge->picture().endpoint());
    ASSERT_TRUE(port);
    EXPECT_EQ(port->descriptor->kind, "aja-input");
    EXPECT_EQ(port->in, 4u) << "frames 0 to 3 in 100 ms";

    cards->unplug(SDIMaker::AJA, QStringLiteral("A1"));
    test::drainMainThread();
    EXPECT_FALSE(claimed(2)) << "the capture ended with the card";
    EXPECT_EQ(bridge->bridgeState(), S::Active);
    EXPECT_TRUE(bridge->previewImage().isNull()) << "the idle report of the video session drops the preview";
    EXPECT_EQ(bridge->sessionCount(), 1u) << "the session keeps its roles until they are dropped";
    // Also clears a session whose card is already gone.
    bridge->teardownAllInputs();
    EXPECT_EQ(bridge->sessionCount(), 0u);
}

} // namespace
