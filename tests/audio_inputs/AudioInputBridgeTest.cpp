// The bridge from a delivered buffer to metered mono channels, and the
// capture manager that starts, stops and repairs inputs: splitting and
// refusing buffers, the meters' scale, channel counts published on the main
// thread, refusals logged at most once a second, rebinding a source that
// came back under a new number, and a delivery thread that never allocates.

#include "InputTestSupport.h"

#include "audio/inputs/AudioInputCaptureManager.h"

#include "core/media/AudioLevels.h"
#include "misolib/VirtualAudioBackend.h"
#include "support/AllocationCounter.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mivo;
using namespace mivo::audioin;
using namespace std::chrono_literals;
using Refusal = AudioInputPort::Refusal;

namespace {

// A core with one energy-measuring sink. The members are initialised in the order they are
// declared, and sinkId's initialiser uses both core and sink, so it has to stay last.
struct BridgeRig {
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<mivo::test::ChannelEnergySink> sink = std::make_shared<mivo::test::ChannelEnergySink>();
    media::EndpointId sinkId = core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "energy"}, sink);
};

TEST(AudioInputBridge, BuffersAreSplitIntoChannelsOrRefusedWholeByReason)
{
    struct Case {
        const char* what;
        std::uint32_t bytes;
        int rate;
        int channels;
        std::uint32_t frames;            // per channel, when taken
        std::optional<Refusal> refusal;  // else taken
    };
    // Bytes are frames times channels times 2, so 1920 bytes of stereo are 480 frames. 1922 bytes
    // add half a stereo frame, which is dropped, while 2 bytes are only half a frame and are
    // refused. The 65-channel buffer holds ten whole frames, so only its channel count is wrong.
    // The last case is 38400 bytes, or 9600 frames, and all of them must arrive even though they
    // go on in pieces.
    const Case cases[] = {
        {"stereo 10 ms", 1920, 48000, 2, 480, {}},
        {"a trailing partial frame is left out", 1922, 48000, 2, 480, {}},
        {"less than one frame", 2, 48000, 2, 0, Refusal::BadLength},
        {"odd byte length", 1921, 48000, 2, 0, Refusal::BadLength},
        {"empty", 0, 48000, 1, 0, Refusal::BadLength},
        {"rate 0", 1920, 0, 2, 0, Refusal::BadRate},
        {"rate below 8 kHz", 1920, 7999, 2, 0, Refusal::BadRate},
        {"rate above 192 kHz", 1920, 192001, 2, 0, Refusal::BadRate},
        {"negative rate", 1920, -48000, 2, 0, Refusal::BadRate},
        {"no channels", 1920, 48000, 0, 0, Refusal::BadChannels},
        {"65 channels", 65 * 2 * 10, 48000, 65, 0, Refusal::BadChannels},
        {"64 channels", 64 * 2 * 10, 48000, 64, 10, {}},
        {"longer than the split buffer goes on in pieces", 2 * 2 * 9600, 192000, 2, 9600, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig and port for each case, so the counters start at zero and the exact counts
        // below hold.
        BridgeRig rig;
        AudioInputPort port(rig.core, AudioDeviceIdentifier::sdi(1), "in", media::HardwareCard);
        // The clamp keeps the route valid for the cases with 0 and 65 channels. A sink is then
        // listening in the refused cases too, so zero blocks means the port held the buffer back.
        rig.sink->routeFrom(*rig.core, rig.sinkId, port, std::clamp(c.channels, 1, 64));
        // Room for at least two samples, so the empty case still passes a real pointer and is
        // refused for its length, not for missing samples. 1921 bytes get 961 samples, which
        // covers the odd byte.
        std::vector<std::int16_t> samples(std::max<std::uint32_t>(c.bytes, 2) / 2 + 1, 100);
        port.captured(samples.data(), c.bytes, c.rate, c.channels);
        if (c.refusal) {
            EXPECT_EQ(port.refused(*c.refusal), 1u);
            // The total equals the count for the expected reason, so a buffer is refused for one
            // reason only.
            EXPECT_EQ(port.refusedTotal(), 1u);
            EXPECT_EQ(rig.sink->blocks(0), 0u);
            EXPECT_EQ(port.channelCount(), 0);
            continue;
        }
        EXPECT_EQ(port.refusedTotal(), 0u);
        for (int ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ(rig.sink->samples(ch), c.frames) << "channel " << ch;
        EXPECT_EQ(port.channelCount(), c.channels);
    }
    BridgeRig rig;
    AudioInputPort port(rig.core, AudioDeviceIdentifier::sdi(1), "in", media::HardwareCard);
    // Length, rate and channels are all valid here, which leaves the null pointer as the only
    // ground for refusal.
    port.captured(nullptr, 1920, 48000, 2);
    EXPECT_EQ(port.refused(Refusal::NoSamples), 1u);
}

TEST(AudioInputBridge, ChannelsAreMeteredOnTheInputScale)
{
    struct Case {
        int amplitude; // a square wave: its RMS is its amplitude
        float level;
    };
    // The scale runs from 0 to 20 over 60 dB, with 20 reached at an amplitude of 16000. 1600 is 20
    // dB lower and loses a third of the scale: 20 - 20 * 20 / 60 = 13.33. 16 is 60 dB lower and
    // reads 0, and 32767 is held at 20.
    const Case cases[] = {{16000, 20.0f}, {1600, 40.0f / 3}, {160, 20.0f / 3}, {16, 0.0f}, {0, 0.0f}, {32767, 20.0f}};
    BridgeRig rig;
    AudioInputPort port(rig.core, AudioDeviceIdentifier::ndi(QStringLiteral("H (A)")), "in", media::Network);
    std::vector<std::int16_t> s(480 * std::size(cases));
    // Interleaves one square wave per case, so the case index is also the channel number. The sign
    // flips on each frame while the size stays the same, which keeps the RMS equal to the
    // amplitude.
    for (std::size_t f = 0; f < 480; ++f)
        for (std::size_t c = 0; c < std::size(cases); ++c)
            s[f * std::size(cases) + c] = std::int16_t(f % 2 ? cases[c].amplitude : -cases[c].amplitude);
    port.captured(s.data(), std::uint32_t(s.size() * 2), 48000, int(std::size(cases)));
    for (std::size_t c = 0; c < std::size(cases); ++c)
        EXPECT_NEAR(port.level(int(c)), cases[c].level, 0.01) << "amplitude " << cases[c].amplitude;
    // Channels run from 0 to 63; a number outside that range reads as silence.
    EXPECT_EQ(port.level(-1), 0.0f);
    EXPECT_EQ(port.level(64), 0.0f);
}

class AudioInputManager : public mivo::test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // Starts with no devices and no clock of its own, so the tests decide when a buffer is
        // delivered.
        backend = std::make_shared<MISOLibVirtualAudioBackend>(std::vector<MISOLibVirtualAudioBackend::DeviceSpec>{},
                                                               /*clocked*/ false);
        backend->plugInput({QStringLiteral("desk8"), QStringLiteral("Desk"), 8});
        manager = std::make_unique<AudioInputCaptureManager>(backend, core);
        // The record is made from the device plugged in above, so the plugging has to come first.
        record = AudioInputDevice::fromDevice(backend->inputDevices().front());
        // Throws away what set-up logged, so each test counts its own lines only.
        log.take();
    }
    void TearDown() override
    {
        // Members are destroyed only after TearDown() has returned, so the manager is dropped here
        // while the core fixture is still up.
        manager.reset();
        CoreFixture::TearDown();
    }
    // Read from the record at each call, because a rebind writes a new device number into it.
    AudioDeviceIdentifier id() const { return record->cachedAudioDeviceID.get(); }
    void feed(int blocks, int channels = 8)
    {
        // The remainder keeps the tone on a channel that exists: channel 3 of 8, but channel 1 of
        // 2.
        const auto s = mivo::test::toneOnChannel(channels, 3 % channels, kMISOLibCaptureFrames, 1600);
        for (int i = 0; i < blocks; ++i)
            backend->feed(QStringLiteral("desk8"), s.data(), std::uint32_t(s.size() * 2));
    }

    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<MISOLibVirtualAudioBackend> backend;
    std::unique_ptr<AudioInputCaptureManager> manager;
    AudioInputDevice::Ptr record;
    mivo::test::LogTap log;
};

TEST_F(AudioInputManager, ChannelCountsAreMadeAtStartAndChangedOnlyThroughTheMainThread)
{
    manager->startCapture(record);
    ASSERT_TRUE(manager->isRunning(id()));
    EXPECT_EQ(manager->channelCount(id()), 8); // before any buffer
    const auto reading = core->read(manager->port(id())->endpoint());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->descriptor->kind, "audio-input");
    EXPECT_TRUE(reading->descriptor->capabilities & media::PersistentDevice);

    // The source now sends two channels, on its own thread.
    std::thread delivery([&] {
        // A constant 1600 has an RMS of 1600, so it meters at 40/3 just as a square wave of that
        // size does.
        std::vector<std::int16_t> s(480 * 2, 1600);
        manager->port(id())->captured(s.data(), std::uint32_t(s.size() * 2), 48000, 2);
    });
    // Joining first makes sure the change of format has been reported before the events are
    // drained.
    delivery.join();
    EXPECT_EQ(manager->channelCount(id()), 8); // not from the delivery thread
    // This applies the new count on the main thread, both in the manager and in the device record.
    manager->drainEvents();
    EXPECT_EQ(manager->channelCount(id()), 2);
    EXPECT_EQ(record->cachedInputChannelCount.get(), 2u);
    EXPECT_NEAR(manager->level(id(), 1), 40.0f / 3, 0.01);

    manager->stopCapture(record);
    EXPECT_EQ(manager->channelCount(id()), 0);
    EXPECT_EQ(manager->level(id(), 1), 0.0f);
    EXPECT_EQ(mivo::test::LogTap::count(log.take(), 3, QStringLiteral("AudioInputCapture: stopped for 'Desk'")), 1);
}

TEST_F(AudioInputManager, RefusedBuffersAreCountedAndLoggedAtMostOnceASecond)
{
    manager->startCapture(record);
    AudioInputPort* port = manager->port(id());
    std::vector<std::int16_t> s(480 * 2, 0);
    const auto bad = [&](int n) {
        // The buffer itself is sound, so the rate is the only reason to refuse it.
        for (int i = 0; i < n; ++i)
            port->captured(s.data(), 1920, 0, 2); // a rate of 0
        manager->drainEvents();
    };
    bad(50);
    auto lines = log.take();
    EXPECT_EQ(mivo::test::LogTap::count(lines, 2, QStringLiteral("AudioInputCapture: refused 50 buffer(s) from 'Desk' (sample rate out of range)")), 1);
    bad(10);
    EXPECT_EQ(mivo::test::LogTap::count(log.take(), 2, QStringLiteral("refused")), 0); // within the second
    // Moves the fixture's clock past the limit, and the drain then lets the held-back report run
    // without another bad buffer. It names the 10 refused since the last line, not all 60.
    advance(1s);
    mivo::test::drainMainThread();
    EXPECT_EQ(mivo::test::LogTap::count(log.take(), 2, QStringLiteral("AudioInputCapture: refused 10 buffer(s)")), 1);
    // The port's own counter is not reset by logging: 50 + 10 = 60.
    EXPECT_EQ(port->refused(Refusal::BadRate), 60u);
    EXPECT_EQ(manager->channelCount(id()), 8); // refused buffers change nothing
}

TEST_F(AudioInputManager, AnInputThatComesBackUnderANewNumberIsBoundAgainByName)
{
    manager->startCapture(record);
    // Kept so that the test can tell that the replugged device really has another number.
    const std::uint32_t first = id().as<AudioDeviceIdentifier::CoreAudio>()->audioDeviceID;
    backend->unplugInput(QStringLiteral("desk8"));
    // Reconciling compares the running inputs with the devices present, and here it finds the
    // device gone.
    manager->reconcile(QStringLiteral("test"));
    EXPECT_FALSE(manager->isRunning(id()));
    EXPECT_EQ(record->displayName(), QStringLiteral("Desk (Disconnected)"));
    // Another source with the old number would not be taken: the name decides.
    backend->plugInput({QStringLiteral("desk8"), QStringLiteral("Desk"), 8});
    manager->reconcile(QStringLiteral("test"));
    ASSERT_TRUE(manager->isRunning(id()));
    EXPECT_NE(id().as<AudioDeviceIdentifier::CoreAudio>()->audioDeviceID, first); // the new number written back
    EXPECT_EQ(record->displayName(), QStringLiteral("Desk"));
    // Nothing has changed since the last pass, so this one must not reconnect again; the log is
    // expected to hold a single line.
    manager->reconcile(QStringLiteral("test"));
    EXPECT_EQ(mivo::test::LogTap::count(log.take(), 3, QStringLiteral("AudioInputCapture: reconnected 'Desk'")), 1);
    feed(3);
    // A sine's RMS lies 3.01 dB below its peak, which costs 20 * 3.0103 / 60 = 1.00 on the scale:
    // 13.33 - 1.00 = 12.33.
    EXPECT_NEAR(manager->level(id(), 3), 40.0f / 3 - 20.0f * 3.0103f / 60.0f, 0.05); // a sine of 1600: RMS 1131
}

TEST_F(AudioInputManager, OpeningAndClosingLeavesTheRegistryAsItWas)
{
    // One endpoint left behind per round would put the count 1000 too high at the end.
    const std::size_t before = core->endpointCount();
    for (int i = 0; i < 1000; ++i) {
        manager->startCapture(record);
        ASSERT_TRUE(manager->isRunning(id()));
        manager->stopCapture(record);
    }
    EXPECT_EQ(core->endpointCount(), before);
}

TEST_F(AudioInputManager, DeliveryNeverAllocatesAfterWarmUp)
{
#if !MIVO_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs a sanitizer build";
#else
    BridgeRig rig;
    // The fixture's manager works on another core. The port must be registered in the rig's core
    // for the rig's sink to be routed from it.
    manager = std::make_unique<AudioInputCaptureManager>(backend, rig.core);
    manager->startCapture(record);
    rig.sink->routeFrom(*rig.core, rig.sinkId, *manager->port(id()), 8);
    // Starts at -1 so that a zero can only come from the measurement.
    int allocations = -1;
    const auto tone = mivo::test::toneOnChannel(8, 3, kMISOLibCaptureFrames, 1600);
    const std::vector<std::int16_t> stereo(480 * 2, 0);
    AudioInputPort* port = manager->port(id());
    std::thread delivery([&] {
        const auto block = [&] { backend->feed(QStringLiteral("desk8"), tone.data(), std::uint32_t(tone.size() * 2)); };
        // Whatever is set up once on the first buffers is done here, outside the counted stretch.
        for (int i = 0; i < 5; ++i) // warm-up
            block();
        allocations = mivo::test::allocationsDuring([&] {
            for (int i = 0; i < 100; ++i)
                block();
            // Both rare paths are counted as well, because they also run on the delivery thread.
            port->captured(stereo.data(), 1920, 48000, 2); // a format change, told by event
            port->captured(stereo.data(), 1920, 0, 2);     // a refusal, told by event
        });
    });
    delivery.join();
    EXPECT_EQ(allocations, 0);
    // 5 warm-up blocks and 100 counted ones. The stereo buffer has no channel 3 and the refused
    // one is not passed on, so neither adds to it.
    EXPECT_EQ(rig.sink->blocks(3), 105u);
#endif
}

TEST_F(AudioInputManager, StartsAndStopsWhileADeliveryThreadFeeds)
{
    std::atomic<bool> stop{false};
    std::thread delivery([&] {
        const auto s = mivo::test::toneOnChannel(8, 3, kMISOLibCaptureFrames, 1600);
        while (!stop.load())
            backend->feed(QStringLiteral("desk8"), s.data(), std::uint32_t(s.size() * 2));
    });
    // Rounds alternate between a stop and a sleep, each followed by a reconcile that may meet
    // either state. The closing stopCapture() ends both kinds of round, so nothing may be running
    // after the loop. The point is the overlap with the feeding thread, not the values read.
    for (int i = 0; i < 200; ++i) {
        manager->startCapture(record);
        (void)manager->level(id(), 3);
        manager->drainEvents();
        if (i % 2)
            manager->stopCapture(record);
        else
            manager->prepareForSleep();
        manager->reconcile(QStringLiteral("system wake"));
        manager->stopCapture(record);
    }
    // Has to be set before the join, since the delivery thread loops until it sees it.
    stop = true;
    delivery.join();
    EXPECT_FALSE(manager->isRunning(id()));
}

} // namespace
