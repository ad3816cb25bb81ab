// Noise suppression and echo cancellation of captured channels, without a
// sound server: the operator's level against the library's strengths, the
// speaker match that decides whether echo cancellation has a far end, the
// rates the stages hand to the library, what they do to noise and echo,
// and the chains following the routes and the settings.

#include "CleaningSignals.h"

#include "audio/inputs/AudioInputPort.h"
#include "audio/processing/CaptureCleaning.h"
#include "audio/processing/EchoCancellationStage.h"
#include "audio/processing/EchoReferenceMatch.h"
#include "audio/processing/NoiseSuppressionStage.h"

#include "core/media/MediaCore.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"
#include "support/RouteListOwner.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>
#include <optional>

using namespace mivo;
using namespace mivo::audioproc;
using mivo::test::NoiseSource;

namespace {

// Keeps what reaches it per channel key (the test's own thread delivers).
class RecordingSink final : public media::AudioSink {
public:
    // Appends each block to the slot of its key, so one slot holds a channel's whole output in
    // order of arrival. There is no lock, so a test that delivers from other threads must not use
    // this sink.
    media::Delivery consumeAudio(const media::AudioBlock& b, const media::AudioRouteSettings&) noexcept override
    {
        // Keys outside 0 to 7 are folded into the end slots, so the index stays within the array:
        // -1 lands in slot 0 and 9 in slot 7.
        auto& ch = channels[std::size_t(std::clamp<std::int64_t>(b.key, 0, 7))];
        // Overwritten by each block, so a test sees the rate of the last one; 0 means that nothing
        // arrived.
        ch.rate = b.sampleRate;
        ch.samples.insert(ch.samples.end(), b.samples, b.samples + std::size_t(b.frames) * b.channels);
        return media::Delivery::Taken;
    }
    struct Channel {
        std::uint32_t rate = 0;
        std::vector<std::int16_t> samples;
    };
    std::array<Channel, 8> channels;
};

// Counts blocks and keeps no samples, so a capture thread can deliver while the test's thread
// reads. Relaxed order is enough because the number guards no other data.
class BlockCounter final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock&, const media::AudioRouteSettings&) noexcept override
    {
        blocks_.fetch_add(1, std::memory_order_relaxed);
        return media::Delivery::Taken;
    }
    std::uint64_t blocks() const { return blocks_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> blocks_{0};
};

struct Rig {
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Has to stay below core and sink: members are initialised in the order they are declared, and
    // this one uses both.
    media::EndpointId sinkId = core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "rec"}, sink);

    // Builds source, stage and sink into one path and hands the source back through `in`, which
    // the test then feeds.
    template <class Stage>
    media::EndpointId add(const std::shared_ptr<Stage>& stage, std::shared_ptr<media::AudioSourcePort>& in)
    {
        in = core->addAudioSource({"test-source", media::Medium::Audio, media::Role::Source, "in"});
        const auto id = core->addAudioStage({"test-stage", media::Medium::Audio, media::Role::Sink, "stage"}, stage);
        mivo::test::RouteListOwner(*core).audio(in->id(), id).audio(stage->source(), sinkId, {}, 0).apply();
        return id;
    }
};

// An input of the audio inputs with the clean-up attached, the meeting's
// mix as its far end and the speaker ours.
struct InputRig {
    // Has to come first, since port, cleaning and mix are built from rig.core. Destruction runs in
    // reverse, so cleaning goes before the port it was attached to.
    Rig rig;
    audioin::AudioInputPort port{rig.core, audioin::AudioDeviceIdentifier::coreAudio(5, QStringLiteral("desk")), "Desk",
                                 media::PersistentDevice};
    CaptureCleaning cleaning{rig.core};
    std::shared_ptr<media::AudioSourcePort> mix =
        rig.core->addAudioSource({"meeting-audio", media::Medium::Audio, media::Role::Source, "Mix"});
    // Supplies what echo cancellation needs but switches neither clean-up on, so a test starts
    // with no channel cleaned.
    InputRig()
    {
        cleaning.attach(port);
        cleaning.setFarEndSource(mix->id());
        cleaning.setReferenceAvailable(true);
    }
};

// Sends one mono block. The block points at the caller's samples and owns nothing, so they must
// stay in place during the call.
void deliver(media::AudioSourcePort& port, const std::int16_t* s, std::uint32_t frames, std::uint32_t rate)
{
    media::AudioBlock b;
    b.samples = s;
    b.frames = frames;
    b.channels = 1;
    b.sampleRate = rate;
    // The stage tests read their result from slot 1 of the sink because of this key.
    b.key = 1;
    port.deliver(b);
}

} // namespace

TEST(NoiseSuppressionLevel, PercentMapsOntoTheLibrarysFourStrengthsClampedWhenAppliedAndNotANumberRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float percent;
        std::optional<float> applied; // none: refused
        NoiseSuppressionStrength strength;
    };
    using S = NoiseSuppressionStrength;
    // A strength begins at its lower bound: 24.9 is still Low and 25 is Moderate. 150 is accepted
    // and applied as 100, while infinity is refused and not clamped. The strength of a refused row
    // is not checked.
    const Case cases[] = {
        {-3.0f, 0.0f, S::Low},        {0.0f, 0.0f, S::Low},          {24.9f, 24.9f, S::Low},
        {25.0f, 25.0f, S::Moderate},  {49.9f, 49.9f, S::Moderate},   {50.0f, 50.0f, S::High},
        {74.9f, 74.9f, S::High},      {75.0f, 75.0f, S::VeryHigh},   {100.0f, 100.0f, S::VeryHigh},
        {150.0f, 100.0f, S::VeryHigh}, {nan, std::nullopt, S::Low},  {inf, std::nullopt, S::Low},
        {-inf, std::nullopt, S::Low},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        media::MediaCore core;
        // The core lives on the stack, so the shared pointer gets a deleter that does nothing. The
        // core is declared first and therefore outlives cleaning.
        CaptureCleaning cleaning(std::shared_ptr<media::MediaCore>(&core, [](auto*) {}));
        // Off and 40 is a state that no accepted row ends in, so a refused call can be told from
        // one that took effect.
        ASSERT_TRUE(cleaning.setNoiseSuppression(false, 40.0f));
        mivo::test::LogTap log;
        // Empties the log, so that the lines taken after the call come from that call.
        log.take();
        EXPECT_EQ(cleaning.setNoiseSuppression(true, c.percent), c.applied.has_value());
        const auto lines = log.take();
        if (c.applied) {
            EXPECT_FLOAT_EQ(cleaning.noiseSuppressionLevel(), *c.applied);
            EXPECT_TRUE(cleaning.noiseSuppressionEnabled());
            EXPECT_EQ(noiseSuppressionStrength(*c.applied), c.strength);
        } else {
            // Nothing changes: neither the level nor the switch.
            EXPECT_FLOAT_EQ(cleaning.noiseSuppressionLevel(), 40.0f);
            EXPECT_FALSE(cleaning.noiseSuppressionEnabled());
            EXPECT_EQ(mivo::test::LogTap::count(lines, 2, QStringLiteral("noise-suppression level is not a number")), 1);
        }
    }
}

// The sound server numbers its devices from 0: the first sink is a device
// like any other, as speaker and as default output.
TEST(EchoReferenceMatch, TheMeetingsSpeakerIsFoundAmongTheOutputsAndEmptyOrShortNamesNeverMatchPartially)
{
    // The first device is numbered 0 and the second has an empty name, the two values a careless
    // comparison would take for "no device" or for a match with everything.
    const std::vector<OutputDeviceRecord> outputs{
        {QStringLiteral("alsa_output.pci"), QStringLiteral("Built-in Audio"), 0},
        {QStringLiteral("alsa_output.usb"), QStringLiteral(""), 11},
        {QStringLiteral("hdmi"), QStringLiteral("TV"), 12},
        {QStringLiteral("desk"), QStringLiteral("Desk Speakers"), 13},
        {QStringLiteral("studio"), QStringLiteral("Studio Monitors"), 14},
    };
    using How = SpeakerMatch::How;
    using Id = std::optional<std::uint32_t>;
    struct Case {
        const char* id;
        const char* name;
        Id defaultOutput;
        Id expected;
        How how;
    };
    // Partial matches ignore case and work in both directions: "speak" is found in "Desk
    // Speakers", and "Studio Monitors" within "x-studio monitors-y". The default output is the
    // answer when neither id nor name leads to a device.
    const Case cases[] = {
        {"desk", "whatever", {}, 13, How::Uid},
        {"alsa_output.pci", "", {}, 0, How::Uid},           // the sink numbered 0
        {"Built-in Audio", "", {}, 0, How::NameIsId},
        {"unknown", "Built-in Audio", {}, 0, How::Name},
        {"built-in", "", {}, 0, How::Partial},
        {"Studio Monitors", "", {}, 14, How::NameIsId},
        {"unknown", "Desk Speakers", {}, 13, How::Name},
        {"x-studio monitors-y", "", {}, 14, How::Partial},   // the device's name within the id
        {"speak", "", {}, 13, How::Partial},                 // the id within the name
        {"unknown", "", {}, {}, How::None},                  // an empty name matches nothing
        {"unknown", "", 12, 12, How::Default},
        {"unknown", "", 0, 0, How::Default},                 // the default output numbered 0
        {"v", "TV", {}, 12, How::Name},                      // exact names may be short
        {"zz", "t", {}, {}, How::None},                      // "t" is in "Desk Speakers" but too short
        {"z tv z", "", {}, {}, How::None},                   // "TV" is in the id but too short
        {"", "", {}, {}, How::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " / " + c.name);
        const auto m = resolveSpeaker(QString::fromUtf8(c.id), QString::fromUtf8(c.name), outputs, c.defaultOutput);
        // Compares optionals, so device 0 and no device at all stay different results.
        EXPECT_EQ(m.audioDeviceID, c.expected);
        EXPECT_EQ(m.how, c.how);
    }
}

TEST(CleaningStages, TheLibraryGetsOnlyItsOwnRatesAndEveryBlockGoesOnWholeAtTheWorkingRate)
{
    struct Case {
        std::uint32_t rate;
        bool echo; // the echo canceller, else noise suppression
        std::uint32_t working;
    };
    // Noise suppression keeps 8, 16, 32 and 48 kHz and works at 48 kHz for the other rates here;
    // the echo canceller works at 48 kHz even for 16 kHz input.
    const Case cases[] = {
        {8000, false, 8000},   {16000, false, 16000}, {32000, false, 32000}, {48000, false, 48000},
        {44100, false, 48000}, {22050, false, 48000}, {96000, false, 48000}, {16000, true, 48000},
        {44100, true, 48000},  {48000, true, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.echo ? " echo" : " noise"));
        Rig rig;
        std::shared_ptr<media::AudioSourcePort> in;
        std::shared_ptr<media::AudioStage> stage;
        // Nothing writes to this ring, so the echo rows also check that a silent far end costs no
        // output.
        if (c.echo)
            stage = std::make_shared<EchoCancellationStage>(std::make_shared<FarEndRing>());
        else
            stage = std::make_shared<NoiseSuppressionStage>(NoiseSuppressionStrength::High);
        rig.add(stage, in);
        // Blocks of an odd length (7.3 ms), one second of them.
        NoiseSource noise(7);
        // The division drops the fraction: 350 frames at 48000, 321 at 44100 and 58 at 8000.
        const std::uint32_t block = c.rate * 73 / 10000;
        std::vector<std::int16_t> s(block);
        std::uint64_t sent = 0;
        // Whole blocks are sent, so the total runs slightly past a second. At 48000 it takes 138
        // blocks, 48300 frames, which is no multiple of 480: a stage that kept back an incomplete
        // 10 ms would miss the expected length by far more than 2. At 44100, 44298 frames should
        // come out as about 48215.
        while (sent < c.rate) {
            for (auto& v : s)
                v = std::int16_t(noise.next(1000));
            deliver(*in, s.data(), block, c.rate);
            sent += block;
        }
        const auto& out = rig.sink->channels[1];
        EXPECT_EQ(out.rate, c.working);
        // As long as what came in, at the working rate.
        EXPECT_NEAR(double(out.samples.size()), double(sent) * c.working / c.rate, 2.0);
    }
}

TEST(CleaningStages, NoiseSuppressionLowersSteadyNoiseMoreAtAHigherLevel)
{
    // Each call builds a new rig and restarts the noise from the same seed, so both strengths get
    // identical input and the difference is due to the strength.
    auto reduction = [](NoiseSuppressionStrength strength) {
        Rig rig;
        std::shared_ptr<media::AudioSourcePort> in;
        rig.add(std::make_shared<NoiseSuppressionStage>(strength), in);
        NoiseSource noise(3);
        std::vector<std::int16_t> s(480);
        // 300 blocks of 10 ms make 3 s, which leaves the suppressor two seconds to settle before
        // the part that is measured.
        for (int b = 0; b < 300; ++b) {
            for (auto& v : s)
                v = std::int16_t(noise.next(3000));
            deliver(*in, s.data(), 480, 48000);
        }
        const auto& out = rig.sink->channels[1].samples;
        // Measures the last second against the input's nominal RMS, so a positive figure is a
        // reduction: 1500 left of 3000 is about 6 dB. The start index is unsigned and would wrap
        // if fewer than 48000 samples had come out.
        return mivo::test::decibels(3000.0, mivo::test::rmsOf(out, out.size() - 48000, out.size()));
    };
    const double low = reduction(NoiseSuppressionStrength::Low);
    const double veryHigh = reduction(NoiseSuppressionStrength::VeryHigh);
    EXPECT_GT(low, 3.0);
    EXPECT_GT(veryHigh, low + 3.0);
}

TEST(CleaningStages, TheEchoCancellerRemovesADelayedCopyOfTheFarEnd)
{
    Rig rig;
    auto ring = std::make_shared<FarEndRing>();
    std::shared_ptr<media::AudioSourcePort> in;
    rig.add(std::make_shared<EchoCancellationStage>(ring), in);
    NoiseSource noise(11);
    // 60 ms of room between the far end and its echo, at half its level.
    const std::size_t delay = 48 * 60, seconds = 6;
    // near starts as zeros, so its first 2880 samples, before the echo sets in, are silence.
    std::vector<std::int16_t> far(48000 * seconds), near(far.size());
    for (std::size_t i = 0; i < far.size(); ++i)
        far[i] = mivo::test::syllables(noise, i, 48000, 4000);
    // Starts at delay because i - delay is unsigned and would wrap below it.
    for (std::size_t i = delay; i < far.size(); ++i)
        near[i] = std::int16_t(far[i - delay] / 2);
    // 6 s are 288000 samples, exactly 600 blocks of 480, so neither pointer runs past its vector.
    for (std::size_t f = 0; f < far.size(); f += 480) {
        // The far end goes in before the microphone block of the same moment, as the canceller
        // must know a sound before its echo arrives. write gets no length; the loop gives it 480
        // new samples each time.
        ring->write(far.data() + f);
        deliver(*in, near.data() + f, 480, 48000);
    }
    const auto& out = rig.sink->channels[1].samples;
    // An assertion because the measurement below applies the same index range to both vectors.
    ASSERT_EQ(out.size(), near.size());
    // Leaves five seconds to converge and judges the sixth.
    const std::size_t from = near.size() - 48000;
    const double reduction = mivo::test::decibels(mivo::test::rmsOf(near, from, near.size()), mivo::test::rmsOf(out, from, out.size()));
    RecordProperty("echoReductionDb", std::to_string(reduction));
    // 20 dB means that at most a tenth of the echo's amplitude is left, for instance 150 of 1500.
    EXPECT_GE(reduction, 20.0);
}

TEST(CaptureCleaning, OnlyRoutedChannelsAreCleanedAndTheChainsFollowTheRoutesAndTheSettings)
{
    InputRig in;
    auto& [rig, port, cleaning, mix] = in;

    // Four channels at 44.1 kHz: a cleaned channel reaches its listener at 48 kHz.
    auto feed = [&] {
        // Forgets the previous step's sound, so a rate of 0 afterwards means that the channel was
        // not heard in this step.
        for (auto& ch : rig.sink->channels)
            ch = {};
        // 441 frames of 4 interleaved channels, 10 ms. captured is given the size in bytes: 1764
        // samples, 3528 bytes.
        std::vector<std::int16_t> s(441 * 4, 100);
        for (int b = 0; b < 10; ++b)
            port.captured(s.data(), std::uint32_t(s.size() * 2), 44100, 4);
    };
    mivo::test::RouteListOwner routes(*rig.core);
    // Switching off removes by the pair of endpoints and ignores `channel`, so route(1, false)
    // also takes away channel 3's route. That is why the count falls to 0 in the step where the
    // routes go.
    auto route = [&](int channel, bool on) {
        if (on)
            routes.audio(port.endpoint(), rig.sinkId, {}, audioin::AudioInputPort::channelKey(channel));
        else
            routes.remove(port.endpoint(), rig.sinkId);
        routes.apply();
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t cleaned;
        bool farEnd;
        std::uint32_t rateOfChannel1; // 0: not heard
    };
    // The steps build on each other and cannot be reordered. With the speaker not ours the far end
    // is unrouted, yet both channels stay cleaned, even once noise suppression is off, because
    // echo cancellation is still switched on. After the input is detached its route still
    // delivers, uncleaned at 44100.
    const Step steps[] = {
        {"routed, nothing switched on", [&] { route(1, true); }, 0, false, 44100},
        {"noise suppression on", [&] { cleaning.setNoiseSuppression(true, 60); }, 1, false, 48000},
        {"a second channel routed", [&] { route(3, true); }, 2, false, 48000},
        {"echo cancellation on", [&] { cleaning.setEchoCancellation(true); }, 2, true, 48000},
        {"the speaker is not ours", [&] { cleaning.setReferenceAvailable(false); }, 2, false, 48000},
        {"noise suppression off", [&] { cleaning.setNoiseSuppression(false, 60); }, 2, false, 48000},
        {"echo cancellation off", [&] { cleaning.setEchoCancellation(false); }, 0, false, 44100},
        {"on again, routes gone", [&] {
             cleaning.setNoiseSuppression(true, 60);
             route(1, false);
         }, 0, false, 0},
        {"routed again", [&] { route(1, true); }, 1, false, 48000},
        {"the input goes", [&] { cleaning.detach(port); }, 0, false, 44100},
    };
    // The count is told as it changes (the settings page follows it).
    std::size_t told = 0;
    // told starts at 0, which is also what the first step expects, so the check holds before the
    // count has ever changed.
    auto watch = cleaning.cleanedChannelCount().observe([&](const std::size_t& n, const std::size_t&) { told = n; });
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(cleaning.cleanedChannels(), s.cleaned);
        EXPECT_EQ(told, s.cleaned);
        EXPECT_EQ(cleaning.farEndRouted(), s.farEnd);
        feed();
        // Slots run one ahead of channel numbers here: channel 1 is read from slot 2, and slot 1
        // belongs to channel 0, which no step routes.
        EXPECT_EQ(rig.sink->channels[2].rate, s.rateOfChannel1);
        // Channels nobody routed reach nobody, cleaned or not.
        EXPECT_TRUE(rig.sink->channels[1].samples.empty());
    }
}

// Changes routes and settings on the test's thread while two others deliver without pause, then
// checks that the final state is right and that sound still flows.
TEST(CaptureCleaning, ChainsComeAndGoWhileTheCaptureAndTheMeetingDeliverOnThreadsOfTheirOwn)
{
    InputRig in;
    auto& [rig, port, cleaning, mix] = in;
    // A counter rather than the rig's recording sink, whose vectors must not be filled on one
    // thread and read on another.
    auto counter = std::make_shared<BlockCounter>();
    const auto counterId = rig.core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "count"}, counter);

    std::atomic<bool> stop{false};
    // From here to the joins use EXPECT and not ASSERT: an early return would destroy a running
    // std::thread, which ends the program, and the threads refer to locals of this test.
    std::thread capture([&] {
        std::vector<std::int16_t> s(480 * 2, 200);
        while (!stop.load())
            port.captured(s.data(), std::uint32_t(s.size() * 2), 48000, 2);
    });
    std::thread meeting([&] {
        std::vector<std::int16_t> s(480, 300);
        media::AudioBlock b;
        b.samples = s.data();
        b.frames = 480;
        b.channels = 1;
        b.sampleRate = 48000;
        while (!stop.load())
            mix->deliver(b);
    });
    mivo::test::RouteListOwner routes(*rig.core);
    // The three remainders are out of step, so the switches and the routed channel meet in varying
    // combinations. Levels pass 100 from i = 34 and are clamped. The last pass, i = 39, leaves
    // echo cancellation off and the routes removed.
    for (int i = 0; i < 40; ++i) {
        routes.audio(port.endpoint(), counterId, {}, audioin::AudioInputPort::channelKey(i % 2)).apply();
        cleaning.setNoiseSuppression(i % 3 != 0, float(i * 3));
        cleaning.setEchoCancellation(i % 2 == 0);
        if (i % 5 == 4) {
            routes.remove(port.endpoint(), counterId);
            routes.apply();
        }
    }
    cleaning.setNoiseSuppression(true, 50);
    routes.audio(port.endpoint(), counterId, {}, audioin::AudioInputPort::channelKey(0)).apply();
    // Exactly one, since the loop ended without routes and channel 0 is the one routed since.
    EXPECT_EQ(cleaning.cleanedChannels(), 1u);
    const auto before = counter->blocks();
    // The result is not used; if the wait runs out, the final comparison with `before` decides.
    mivo::test::waitUntil([&] { return counter->blocks() > before + 10; }, std::chrono::seconds(20));
    stop = true;
    capture.join();
    meeting.join();
    // After the joins, so no capture call is under way. The route is still there, so the count
    // drops because of the detach alone.
    cleaning.detach(port);
    EXPECT_EQ(cleaning.cleanedChannels(), 0u);
    EXPECT_GT(counter->blocks(), before);
}
