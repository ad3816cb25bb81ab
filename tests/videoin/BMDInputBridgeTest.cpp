// The Blackmagic input bridge over the simulated cards: one session per
// device serving both roles without restarts, the video role moving
// between devices, the five states, persistent id 0 refused, and a device
// pulled out while it holds the video role.

#include "videoin/BMDInputBridge.h"

#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "misolib/SDIOutputs.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// Each test drives one bridge over two simulated devices, Deck with the inputs 500 and 501 and Cam
// with the single input 900. Two of the tests are tables of steps run on the same bridge, so a
// step starts from what the one before it left, and moving or removing a step changes what the
// later ones must expect. The remaining test advances a manual clock and counts the sound packets,
// then pulls the device out. Sessions, state, video holder and claims are read back from the
// bridge after the actions, and the trace test reads the log as well.
class BMDInputBridgeTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        cards->plug({SDIMaker::BMD, QStringLiteral("Deck"), 500, {}, 2, true}); // inputs 500 and 501
        cards->plug({SDIMaker::BMD, QStringLiteral("Cam"), 900, {}, 1, true});
        bridge = std::make_unique<MISOBMDInputBridge>(core, cards, clock);
    }
    void TearDown() override
    {
        // Released before the base fixture is torn down, and while the clock it was built with
        // still exists.
        bridge.reset();
        CoreFixture::TearDown();
    }

    rt::ManualMediaClock clock{rt::MediaTimePoint{} + std::chrono::hours(1)};
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<MISOLibSimulatedSDI> cards = std::make_shared<MISOLibSimulatedSDI>();
    std::unique_ptr<MISOBMDInputBridge> bridge;
};

using S = MISOInputBridgeState;

// The bridge is not switched on until the table is done, so the states in the table come from the
// captures alone. With no capture the state is Inactive.
TEST_F(BMDInputBridgeTest, RolesShareOneSessionTheVideoRoleMovesAndTheStatesFollowTheCaptures)
{
    struct Step {
        const char* what;
        // The disconnects give no result, so their steps return true to fit the same signature as
        // the connects.
        std::function<bool(MISOBMDInputBridge&)> act;
        bool result;
        S state;
        std::size_t sessions;
        // 0 stands for no video holder, which works because 0 is refused as a device id.
        std::int64_t videoDevice;
    };
    // The session counts follow from the roles. When the video moves to 900, input 500 still has
    // its audio, so there are two sessions; dropping that audio leaves 500 without a role and the
    // count returns to 1. Sound on 501 and video on 900 together give VideoAndAudio, although they
    // are different devices.
    const std::vector<Step> steps = {
        {"id 0 is no device", [](auto& b) { return b.connectToDeviceWithPersistentID(0, kMISOMediaTypeAudio); }, false, S::Inactive, 0, 0},
        {"an absent device", [](auto& b) { return b.connectToDeviceWithPersistentID(777, kMISOMediaTypeVideo); }, false, S::Inactive, 0, 0},
        {"video of 500", [](auto& b) { return b.connectToDeviceWithPersistentID(500, kMISOMediaTypeVideo); }, true, S::VideoOnly, 1, 500},
        {"audio joins 500's live session", [](auto& b) { return b.connectToDeviceWithPersistentID(500, kMISOMediaTypeAudio); }, true, S::VideoAndAudio, 1, 500},
        {"video moves to 900", [](auto& b) { return b.connectToDeviceWithPersistentID(900, kMISOMediaTypeVideo); }, true, S::VideoAndAudio, 2, 900},
        {"500 loses its audio: torn down", [](auto& b) { b.disconnectAudioDevice(500); return true; }, true, S::VideoOnly, 1, 900},
        {"audio of 501", [](auto& b) { return b.connectToDeviceWithPersistentID(501, kMISOMediaTypeAudio); }, true, S::VideoAndAudio, 2, 900},
        {"forced reconnect of 501", [](auto& b) { return b.connectToDeviceWithPersistentID(501, kMISOMediaTypeAudio, true); }, true, S::VideoAndAudio, 2, 900},
        {"900 loses its video", [](auto& b) { b.disconnectVideoDevice(900); return true; }, true, S::AudioOnly, 1, 0},
        {"a drop of an unknown id", [](auto& b) { b.disconnectVideoDevice(123); return true; }, true, S::AudioOnly, 1, 0},
    };
    // The trace names the step, as all the steps share the same four checks.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(*bridge), step.result);
        EXPECT_EQ(bridge->bridgeState(), step.state);
        EXPECT_EQ(bridge->sessionCount(), step.sessions);
        EXPECT_EQ(bridge->videoDevicePersistentID(), step.videoDevice);
    }
    // 501 has kept its audio through the forced reconnect and the loss of 900's video, while 500
    // gave up its claim when its audio was dropped.
    EXPECT_TRUE(bridge->hasAudioClaimForPersistentID(501));
    EXPECT_FALSE(bridge->hasAudioClaimForPersistentID(500));
    // Being switched on shows only once the last capture is gone: the state is then Active where
    // the table had Inactive.
    bridge->setActive(true);
    bridge->disconnectAudioDevice(501);
    EXPECT_EQ(bridge->bridgeState(), S::Active);
    bridge->setActive(false);
    EXPECT_EQ(bridge->bridgeState(), S::Inactive);
}

TEST_F(BMDInputBridgeTest, SoundCarriesItsDeviceAndAPulledVideoDeviceEndsTheVideoRole)
{
    // The callback may run off the test's thread, so it counts in atomics and the checks wait
    // until the capture is asleep again.
    std::atomic<int> packets{0}, wrong{0};
    bridge->setInputAudioCallback([&](std::int64_t id, const std::int16_t*, std::uint32_t bytes, int rate, int ch) {
        // 480 samples of 8 channels at 2 bytes make 7680 bytes, or 10 ms at 48000 Hz, so the 50 ms
        // below give five packets.
        if (id != 900 || bytes != 480u * 8 * 2 || rate != 48000 || ch != 8)
            wrong.fetch_add(1);
        packets.fetch_add(1);
    });
    // Registered before the capture starts, so that the frames are turned into a preview image.
    bridge->addPreviewConsumer();
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(900, kMISOMediaTypeVideo));
    ASSERT_TRUE(bridge->connectToDeviceWithPersistentID(900, kMISOMediaTypeAudio));
    // Time may move only when the capture is waiting on the clock. The same wait after the advance
    // makes sure its packets have been delivered before they are counted.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(50ms);
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(packets.load(), 5);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(bridge->previewImage().isNull());
    const auto port = core->read(bridge->picture().endpoint());
    ASSERT_TRUE(port);
    EXPECT_EQ(port->descriptor->kind, "sdi-input");

    cards->unplug(SDIMaker::BMD, 900);
    // The report of the pulled device arrives through the main thread, so it has to be drained
    // before the role and the preview are checked.
    test::drainMainThread();
    EXPECT_EQ(bridge->videoDevicePersistentID(), 0) << "the idle report of a disconnected video device ends the role";
    EXPECT_TRUE(bridge->previewImage().isNull());
    EXPECT_FALSE(bridge->hasAudioClaimForPersistentID(900));
    EXPECT_EQ(bridge->sessionCount(), 1u) << "the session stays until a drop or the teardown";
    // Inactive and not Active, as this test never switches the bridge on. The session that is left
    // does not count, since its capture has ended.
    EXPECT_EQ(bridge->bridgeState(), S::Inactive);
    bridge->teardownAllInputs();
    EXPECT_EQ(bridge->sessionCount(), 0u);
    bridge->teardownAllInputs(); // nothing left: nothing happens
}

} // namespace

// With the raw-video trace on, every role change writes the list of
// sessions: each id under the name the census gave it when it first met it
// (told once in the log), what it wants, whether it captures, and which one
// holds the video role.
TEST_F(BMDInputBridgeTest, WithTheTraceOnEveryRoleChangeWritesTheSessionCensus)
{
    UserDefaults::shared().setBool(QStringLiteral("MISO_diagRawVideoTrace"), true);
    // Reset after the setting is written, so that diagnostic state from earlier tests, such as the
    // names already given out, does not reach this one.
    MISODiagResetForTesting();
    test::LogTap log;
    // Empties the log, so the first step sees only its own lines.
    log.take();
    struct Step {
        const char* what;
        std::function<void(MISOBMDInputBridge&)> act;
        const char* census; // the trace's text after "BMD | "; empty: none written
    };
    // Names follow the order of first meeting, 900 becoming S1 and 500 S2, but the census does not
    // list them in that order: S2 stands before S1. In the last step 900 is S1 again although its
    // session was torn down in between, so the name outlives the session.
    const std::vector<Step> steps = {
        {"video of 900", [](auto& b) { b.connectToDeviceWithPersistentID(900, kMISOMediaTypeVideo); },
         "census(after connect video) sessions=1 producers=1 S1{v=1 a=0 p=0 cap=1 VIDEO-ROLE}"},
        {"audio of 500", [](auto& b) { b.connectToDeviceWithPersistentID(500, kMISOMediaTypeAudio); },
         "census(after connect audio) sessions=2 producers=1 S2{v=0 a=1 p=0 cap=1 -} S1{v=1 a=0 p=0 cap=1 VIDEO-ROLE}"},
        {"a refused connect writes none", [](auto& b) { b.connectToDeviceWithPersistentID(0, kMISOMediaTypeAudio); }, ""},
        {"900 lets go of its video", [](auto& b) { b.disconnectVideoDevice(900); },
         "census(after disconnect video) sessions=1 producers=0 S2{v=0 a=1 p=0 cap=1 -}"},
        {"500 lets go of its audio", [](auto& b) { b.disconnectAudioDevice(500); },
         "census(after disconnect audio) sessions=0 producers=0 (none)"},
        {"900 again: its first name", [](auto& b) { b.connectToDeviceWithPersistentID(900, kMISOMediaTypeAudio); },
         "census(after connect audio) sessions=1 producers=0 S1{v=0 a=1 p=0 cap=1 -}"},
    };
    std::vector<std::pair<int, QString>> all;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*bridge);
        QStringList census;
        // Each take hands over the lines since the previous one, which ties a census to its step.
        // All lines are also collected for the counts after the loop.
        for (const auto& line : log.take()) {
            if (line.second.contains(QStringLiteral(" BMD | census(")))
                census << line.second.section(QStringLiteral(" BMD | "), 1);
            all.push_back(line);
        }
        // Whole lists are compared, so a second census for the same step would fail as surely as a
        // missing one.
        EXPECT_EQ(census, step.census[0] ? QStringList{QString::fromLatin1(step.census)} : QStringList{});
    }
    // Once only, although 900 is connected twice.
    EXPECT_EQ(test::LogTap::count(all, 3, QStringLiteral("[BMD-Bridge] diag: session S1 == persistentID={E}900{/E}")), 1);
    EXPECT_EQ(test::LogTap::count(all, 3, QStringLiteral("[BMD-Bridge] diag: session S2 == persistentID={E}500{/E}")), 1);
    // The setting is shared by the whole process, so it is put back before other tests run.
    UserDefaults::shared().setBool(QStringLiteral("MISO_diagRawVideoTrace"), false);
    MISODiagResetForTesting();
}
