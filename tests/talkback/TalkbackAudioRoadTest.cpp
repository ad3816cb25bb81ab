// The audio road into the meeting's talkback channels: every bound channel
// is a sink of the media routing core; a tone that talkback's plan routes to
// it (standing in for a voice gate) reaches the simulated meeting, and the
// participant in the channel, only while the channel is open. Each sink
// sends to its own SDK channel until the channel goes, also while a
// delivering thread races the main thread's changes.

#include "TalkbackHarness.h"

#include "talkback/TalkbackChannelSinks.h"
#include "talkback/gate/TalkbackRoutePlan.h"

#include "core/media/Synthetic.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "support/RouteListOwner.h"

#include <gmock/gmock.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

class TalkbackAudioRoad : public TalkbackFixture {
protected:
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        enterMeeting();
        setOutputs(2);
        ann = join(QStringLiteral("Ann"));
        show(0, ann);
        enableTalkback();
    }
    media::EndpointId sinkOf(int output) { return model_->sinks().endpointOf(channelOf(output)->id); }
    // Talkback's plan with `tone` in the place of the voice gate the table
    // gives these outputs, applied whenever the open outputs change (as the
    // voice gating does).
    Subscription followOpenChannels(media::SyntheticAudioSource& tone, const std::vector<int>& outputs)
    {
        const media::RouteOwner owner = core_->newOwner();
        std::vector<QUuid> streams;
        for (const int i : outputs)
            streams.push_back(output(i)->id);
        const auto apply = [this, owner, streams, source = tone.id()](const QSet<QUuid>& open) {
            const std::vector<talkback::TalkbackGateRoutes> gate{{{}, 0, {}, source, streams}};
            const auto sink = [this](const QUuid& s) {
                const auto c = model_->channelForStream(s);
                return c ? model_->sinks().endpointOf(c->id) : media::EndpointId{};
            };
            ASSERT_TRUE(core_->apply(owner, talkback::talkbackRoutePlan(gate, open, sink)).ok());
        };
        apply(audio_->routing().enabledStreams());
        return audio_->routing().enabledTalkbackChannels.observe([apply](const QSet<QUuid>& open, const QSet<QUuid>&) { apply(open); });
    }
    void deliver(media::SyntheticAudioSource& tone, int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            tone.deliverNext();
    }
    MOSCParticipantPtr ann;
};

TEST_F(TalkbackAudioRoad, AToneReachesTheChannelsParticipantOnlyWhileTheChannelIsOpen)
{
    const media::EndpointId sink = sinkOf(0);
    ASSERT_TRUE(sink.valid());
    const auto descriptor = core_->descriptor(sink);
    ASSERT_TRUE(descriptor.has_value());
    EXPECT_EQ(descriptor->kind, "talkback-channel");
    EXPECT_TRUE(descriptor->has(media::Network | media::Named));
    EXPECT_EQ(descriptor->medium, media::Medium::Audio);
    EXPECT_TRUE(sinkOf(1).valid()) << "a channel without participant has its sink too";

    media::SyntheticAudioSource tone(*core_, "tone");
    const Subscription talk = followOpenChannels(tone, {0});
    const QString channel = *channelOf(0)->sdkChannelID.get();

    deliver(tone, 10); // closed: no route, nothing reaches the sink or the meeting
    EXPECT_EQ(sdk().audioOf(channel).packets, 0u);
    EXPECT_EQ(core_->read(sink)->in, 0u);
    EXPECT_EQ(core_->read(sink)->refusedTotal(), 0u);

    model_->latch(*output(0));
    const TimePoint opened = clock().now();
    deliver(tone, 10);
    auto got = sdk().audioOf(channel);
    EXPECT_EQ(got.packets, 10u);
    EXPECT_EQ(got.bytes, 10u * media::SyntheticAudioSource::kFramesPerBlock * 2u) << "mono 16-bit";
    EXPECT_EQ(got.sampleRate, media::SyntheticAudioSource::kRate);
    EXPECT_GT(got.absSum, 0.0);
    EXPECT_EQ(got.first, opened);
    EXPECT_EQ(sdk().heardBy(MivoSDKUserID(ann->mivoID.get())).packets, 10u);
    EXPECT_EQ(core_->read(sink)->out, 10u);

    model_->unlatch(*output(0));
    deliver(tone, 5);
    EXPECT_EQ(sdk().audioOf(channel).packets, 10u);

    // The output goes: once the meeting confirms, the sink leaves the core.
    sdk().setResponseDelay(500ms);
    auto list = streams_->streams.get();
    list.erase(list.begin());
    streams_->streams = list;
    run(300ms);
    EXPECT_TRUE(core_->contains(sink)) << "until the destruction is confirmed";
    run(500ms);
    EXPECT_FALSE(core_->contains(sink));
    deliver(tone, 3);
    EXPECT_EQ(sdk().audioOf(channel).packets, 10u);
}

TEST_F(TalkbackAudioRoad, EachChannelsSinkSendsToItsOwnSdkChannelUntilTheChannelGoes)
{
    const media::EndpointId sink = sinkOf(0);
    ASSERT_TRUE(sink.valid());
    const QString id = *channelOf(0)->sdkChannelID.get();
    media::SyntheticAudioSource tone(*core_, "tone");
    mivo::test::RouteListOwner(*core_).audio(tone.id(), sink).apply();
    deliver(tone, 1);
    EXPECT_EQ(sdk().audioOf(id).packets, 1u);
    EXPECT_EQ(sdk().audioOf(*channelOf(1)->sdkChannelID.get()).packets, 0u) << "only its own channel";
    // Readied between packets (as a shut gate readies its way on), a sink sends
    // nothing and counts nothing, whether or not its link has a controller.
    for (const bool withController : {true, false}) {
        auto link = std::make_shared<TalkbackSdkLink>();
        if (withController)
            link->setController(&sdk());
        TalkbackChannelSink readied(link, id);
        readied.prepareDelivery();
        readied.prepareDelivery();
        EXPECT_EQ(sdk().audioOf(id).packets, 1u) << "controller " << withController;
        EXPECT_EQ(readied.stats().out.load(), 0u) << "controller " << withController;
    }

    // The meeting ends: the channels' sinks leave the core, and nothing more is sent.
    model_->handleMeetingEnded();
    EXPECT_FALSE(model_->sinks().endpointOf(channelOf(0) ? channelOf(0)->id : QUuid{}).valid());
    EXPECT_FALSE(core_->contains(sink));
    deliver(tone, 3);
    EXPECT_EQ(sdk().audioOf(id).packets, 1u);
}

// A meeting client may answer on a thread of its own: the answers reach the
// model on the main thread all the same.
class TalkbackAnswersOffTheMainThread : public TalkbackFixture {};

TEST_F(TalkbackAnswersOffTheMainThread, ChannelsAreBoundFromAnswersOnASimulationThread)
{
    enterMeeting();
    setOutputs(3);
    sdk().setCallbacksOnSimThread(true);
    model_->isTalkbackEnabled = true;
    ASSERT_TRUE(waitUntil([&] {
        run(50ms);
        const auto& channels = model_->channels.get();
        return channels.size() == 3 &&
               std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->hasSDKChannelID(); });
    }));
    EXPECT_EQ(model_->channels.get()[2]->sdkChannelID.get(), std::optional<QString>("talkback-3"));
    EXPECT_EQ(model_->sinks().size(), 3u);
}

// Run under ThreadSanitizer too: two delivering threads run while the main
// thread latches (talkback's plan routing the second tone), reorders the
// outputs and finally ends the meeting (every sink removed).
TEST_F(TalkbackAudioRoad, DeliveriesRaceChannelChangesSafely)
{
    media::SyntheticAudioSource tone(*core_, "tone");
    mivo::test::RouteListOwner(*core_).audio(tone.id(), sinkOf(0)).audio(tone.id(), sinkOf(1)).apply();
    media::SyntheticAudioSource voice(*core_, "voice");
    const Subscription talk = followOpenChannels(voice, {0, 1});
    show(1, join(QStringLiteral("Bob"))); // either output can be opened
    run();
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::thread capture([&] {
        while (!stop.load())
            tone.deliverNext();
    });
    std::thread reader([&] {
        while (!stop.load())
            if (voice.deliverNext() > 0)
                lookups.fetch_add(1);
    });
    for (int k = 0; k < 20; ++k) {
        if (k % 2)
            model_->latch(*output(0));
        else
            model_->unlatch(*output(0));
        auto list = streams_->streams.get();
        std::reverse(list.begin(), list.end());
        streams_->streams = list;
        run(250ms);
    }
    model_->handleMeetingEnded();
    stop = true;
    capture.join();
    reader.join();
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(model_->sinks().size(), 0u);
    EXPECT_EQ(core_->endpointCount(), 2u) << "only the two tones";
}

// What a channel's sink sends for each kind of block: the voice gate's (mono,
// unity gain) as it is, anything else mixed down to mono at the route's gain,
// and the blocks it refuses, with nothing sent and nothing counted.
struct SinkCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t frames;
    std::uint32_t rate;
    float gain;
    bool samples = true;
    bool controller = true;
    media::Delivery expected = media::Delivery::Taken;
    double heardLevel = 0; // each frame's level at the meeting, when sent
};

TEST_F(TalkbackAudioRoad, ASinkSendsEachBlockAsMonoAtItsGainOrRefusesIt)
{
    constexpr std::uint32_t kMax = TalkbackChannelSink::kMaxFrames;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Left 1000, right 3000 (a mono block is its left side).
    const SinkCase cases[] = {
        {"mono, unity", 1, 480, 48000, 1.0f, true, true, media::Delivery::Taken, 1000},
        {"mono, the longest block", 1, kMax, 48000, 1.0f, true, true, media::Delivery::Taken, 1000},
        {"stereo, averaged", 2, 480, 48000, 1.0f, true, true, media::Delivery::Taken, 2000},
        {"mono at half gain", 1, 480, 48000, 0.5f, true, true, media::Delivery::Taken, 500},
        {"stereo at half gain", 2, 480, 48000, 0.5f, true, true, media::Delivery::Taken, 1000},
        {"a negative gain is silence", 1, 480, 48000, -1.0f, true, true, media::Delivery::Taken, 0},
        {"a gain that is no number is unity", 1, 480, 48000, nan, true, true, media::Delivery::Taken, 1000},
        {"clipped at full scale", 2, 480, 48000, 20.0f, true, true, media::Delivery::Taken, 32767},
        {"no frames", 1, 0, 48000, 1.0f, true, true, media::Delivery::Oversize},
        {"longer than the longest", 1, kMax + 1, 48000, 1.0f, true, true, media::Delivery::Oversize},
        {"stereo, longer than the longest", 2, kMax + 1, 48000, 0.5f, true, true, media::Delivery::Oversize},
        {"no samples", 1, 480, 48000, 1.0f, false, true, media::Delivery::Malformed},
        {"no channels", 0, 480, 48000, 1.0f, true, true, media::Delivery::Malformed},
        {"no rate", 1, 480, 0, 1.0f, true, true, media::Delivery::Malformed},
        {"no controller", 1, 480, 48000, 1.0f, true, false, media::Delivery::NotRunning},
        {"no controller, stereo", 2, 480, 48000, 0.5f, true, false, media::Delivery::NotRunning},
    };
    const QString id = *channelOf(0)->sdkChannelID.get();
    std::vector<std::int16_t> samples(2 * (kMax + 1));
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = k % 2 ? 3000 : 1000;
    std::vector<std::int16_t> mono(kMax + 1, 1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto link = std::make_shared<TalkbackSdkLink>();
        if (c.controller)
            link->setController(&sdk());
        TalkbackChannelSink sink(link, id);
        sdk().forgetAudio();
        const std::int16_t* data = c.channels == 1 ? mono.data() : samples.data();
        const media::AudioBlock block{c.samples ? data : nullptr, c.frames, c.channels, c.rate};
        media::AudioRouteSettings route;
        route.gain = c.gain;
        EXPECT_EQ(sink.consumeAudio(block, route), c.expected);
        const auto heard = sdk().audioOf(id);
        if (c.expected != media::Delivery::Taken) {
            EXPECT_EQ(heard.packets, 0u);
            EXPECT_EQ(sink.stats().out.load(), 0u);
            continue;
        }
        EXPECT_EQ(heard.packets, 1u);
        EXPECT_EQ(heard.bytes, c.frames * 2u) << "mono 16-bit";
        EXPECT_EQ(heard.sampleRate, c.rate);
        EXPECT_DOUBLE_EQ(heard.absSum, c.heardLevel * c.frames);
        EXPECT_EQ(sink.stats().out.load(), 1u);
    }
}

} // namespace
