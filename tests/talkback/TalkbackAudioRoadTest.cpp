// The audio road into the meeting's talkback channels: every bound channel
// is a sink of the media routing core; a tone routed to it reaches the
// simulated meeting, and the participant in the channel, only while the
// channel is open. The capture side's hooks are one published object that a
// reading thread may hold while the main thread replaces it.

#include "TalkbackHarness.h"

#include "talkback/TalkbackChannelSinks.h"

#include "core/media/Synthetic.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include <gmock/gmock.h>

#include <atomic>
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
    core_->setAudioRoute(tone.id(), sink);
    core_->publish();
    const QString channel = *channelOf(0)->sdkChannelID.get();

    deliver(tone, 10); // closed: refused, nothing sent
    EXPECT_EQ(sdk().audioOf(channel).packets, 0u);
    EXPECT_EQ(core_->read(sink)->refused(rt::RefuseCause::NotRunning), 10u);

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

TEST_F(TalkbackAudioRoad, TheCaptureHooksFollowTheChannelsAsOnePublishedObject)
{
    const auto hooks = model_->publishedHooks();
    ASSERT_TRUE(hooks);
    const QString* id = hooks->sdkChannelIDForStreamID(output(0)->id);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, channelOf(0)->sdkChannelID.get());
    std::int16_t samples[480] = {};
    samples[0] = 1000;
    EXPECT_TRUE(hooks->sendAudio(*id, samples, sizeof samples, 48000));
    EXPECT_EQ(sdk().audioOf(*id).packets, 1u);

    // The meeting ends: the next object knows no channel, and sends nothing;
    // the one held before is still whole.
    model_->handleMeetingEnded();
    const auto after = model_->publishedHooks();
    EXPECT_EQ(after->sdkChannelIDForStreamID(output(0)->id), nullptr);
    EXPECT_FALSE(after->sendAudio(*id, samples, sizeof samples, 48000));
    EXPECT_EQ(*hooks->sdkChannelIDForStreamID(output(0)->id), *id);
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

// Run under ThreadSanitizer too: a delivering thread and a hooks reader run
// while the main thread latches, reorders the outputs (new hooks each time)
// and finally ends the meeting (every sink removed).
TEST_F(TalkbackAudioRoad, DeliveriesAndHookReadsRaceChannelChangesSafely)
{
    media::SyntheticAudioSource tone(*core_, "tone");
    core_->setAudioRoute(tone.id(), sinkOf(0));
    core_->setAudioRoute(tone.id(), sinkOf(1));
    core_->publish();
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    const QUuid first = output(0)->id;
    std::thread capture([&] {
        while (!stop.load())
            tone.deliverNext();
    });
    std::thread reader([&] {
        std::int16_t block[480] = {};
        while (!stop.load()) {
            const auto hooks = audio_->routing().hooks();
            if (const QString* id = hooks ? hooks->sdkChannelIDForStreamID(first) : nullptr) {
                hooks->sendAudio(*id, block, sizeof block, 48000);
                lookups.fetch_add(1);
            }
        }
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
    EXPECT_EQ(core_->endpointCount(), 1u) << "only the tone";
}

} // namespace
