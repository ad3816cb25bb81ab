// A talkback session on the simulated meeting with the program's own audio
// side: an input's channel 1 routed to output 2 and its channel 2 to output
// 3, both channels latched. The talker on channel 1 reaches output 2's
// channel from its onset, output 3's channel gets nothing, and output 2's
// participant hears the meeting at the channel's ducking level while the
// operator talks and at full level one second after.

#include "TalkbackHarness.h"
#include "VoiceFixtures.h"

#include "talkback/gate/AudioInputRoutingManager.h"
#include "talkback/gate/GatedTalkbackAudioSide.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/inputs/AudioInputPort.h"
#include "core/NotificationCenter.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include <QCoreApplication>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::test::voice;
using namespace std::chrono_literals;
using talkback::AudioInputRoutingManager;
using DeviceID = audioin::AudioDeviceIdentifier;

namespace {

class TalkbackGatedSession : public TalkbackFixture {
protected:
    std::shared_ptr<TalkbackAudioSide> audioSideForModel() override
    {
        talkback::GatedTalkbackAudioSide::Options o;
        o.core = core_.get();
        o.eligibleDevices = [this] { return std::vector<std::pair<DeviceID, int>>{{desk, 2}}; };
        o.inputEndpoint = [this](const DeviceID& d) {
            return d == desk && input && captureRunning ? input->id() : media::EndpointId{};
        };
        side = std::make_shared<talkback::GatedTalkbackAudioSide>(o);
        return side;
    }
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        input = core_->addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk"});
        auto& routing = AudioInputRoutingManager::shared();
        routing.setNeighbours({.streamIDs =
                                   [this] {
                                       std::vector<QUuid> ids;
                                       for (const auto& s : streams_->streams.get())
                                           ids.push_back(s->id);
                                       return ids;
                                   },
                               .usable = [this](const DeviceID& d) { return d == desk; },
                               .name = {}});
    }
    // Both channels of the input for `seconds`, channel 1 carrying `talk`
    // from `offset` on, in 10 ms blocks with the clock moving along.
    void capture(const Samples& one, const Samples& two)
    {
        for (std::size_t i = 0; i + 480 <= one.size(); i += 480) {
            advance(10ms);
            const auto at = rt::MediaTimePoint{} + clock().now().time_since_epoch();
            input->deliver(media::AudioBlock{one.data() + i, 480, 1, kRate, 0, at, audioin::AudioInputPort::channelKey(0)});
            input->deliver(media::AudioBlock{two.data() + i, 480, 1, kRate, 0, at, audioin::AudioInputPort::channelKey(1)});
            if (i % 4800 == 0)
                QCoreApplication::processEvents();
        }
        drainMainThread();
    }

    // In a meeting with `outputs` outputs, Ann on the first and Bob on the
    // second; the desk input has two channels and no routes yet.
    AudioInputRoutingManager& meetingWithAnnAndBobOn(int outputs)
    {
        enterMeeting();
        setOutputs(outputs);
        show(0, join(QStringLiteral("Ann")));
        show(1, join(QStringLiteral("Bob")));
        auto& routing = AudioInputRoutingManager::shared();
        routing.configureDevice(desk, 2);
        return routing;
    }
    // Half a second of silence, then the first half of `talk` on channel 1:
    // the operator is still talking when it returns.
    void startTalking(const Samples& talk)
    {
        const Samples opening = concat({silence(0.5), Samples(talk.begin(), talk.begin() + std::ptrdiff_t(talk.size() / 2))});
        capture(opening, silence(double(opening.size()) / kRate));
    }

    const DeviceID desk = DeviceID::coreAudio(7, QStringLiteral("desk"));
    bool captureRunning = true; // whether the input's capture has its port in the core
    std::shared_ptr<media::AudioSourcePort> input;
    std::shared_ptr<talkback::GatedTalkbackAudioSide> side;
};

} // namespace

TEST_F(TalkbackGatedSession, SpeechReachesItsOutputFromTheOnsetAndDucksItsParticipant)
{
    enterMeeting();
    setOutputs(3);
    show(0, join(QStringLiteral("Ann")));
    show(1, join(QStringLiteral("Bob")));
    show(2, join(QStringLiteral("Cy")));
    auto& routing = AudioInputRoutingManager::shared();
    routing.configureDevice(desk, 2);
    ASSERT_TRUE(routing.replaceRouting(desk, 0, output(1)->id));
    ASSERT_TRUE(routing.replaceRouting(desk, 1, output(2)->id));
    // Ducking needs the operator's own meeting microphone on.
    sim().setAudioUnmuted(sim().myUserID(), true);
    ui_->me.get()->audioIsOn = true;
    enableTalkback();
    model_->latch(*output(1));
    model_->latch(*output(2));
    run();
    ASSERT_TRUE(isLatched(1) && isLatched(2));
    const QString two = *channelOf(1)->sdkChannelID.get(), three = *channelOf(2)->sdkChannelID.get();
    const float level = model_->duckingVolume(*output(1));

    const Samples talk = speech(2.0);
    const auto syl = syllables(talk);
    const std::size_t voiced = syl.back().second - syl.front().first;
    const std::size_t half = talk.size() / 2;
    capture(concat({silence(1.0), Samples(talk.begin(), talk.begin() + std::ptrdiff_t(half))}), silence(1.0 + double(half) / kRate));
    run(100ms);
    EXPECT_TRUE(model_->isDucking.get());
    EXPECT_EQ(sdk().backgroundVolume(two), level) << "ducked while the operator talks";

    capture(concat({Samples(talk.begin() + std::ptrdiff_t(half), talk.end()), silence(2.5)}), silence(double(talk.size() - half) / kRate + 2.5));
    run(1s);
    EXPECT_EQ(sdk().backgroundVolume(two), 1.0f) << "back to full level after the voice";

    const auto heard = sdk().audioOf(two);
    EXPECT_EQ(heard.sampleRate, 48000u);
    // The speech from its onset: the pre-roll, the talk and the tail.
    EXPECT_GE(heard.bytes / 2, voiced + kRate / 5);
    EXPECT_GT(heard.absSum, 0.0);
    EXPECT_EQ(sdk().audioOf(three).packets, 0u) << "a silent channel sends nothing";
}

// The duck is what the participant hears: its call is made before the views
// and the meeting microphone's suppression hear of the voice, so when
// `isDucking` turns true the controller has the level already.
TEST_F(TalkbackGatedSession, AVoiceStartsDuckIsMadeBeforeItIsPublished)
{
    auto& routing = meetingWithAnnAndBobOn(3);
    ASSERT_TRUE(routing.replaceRouting(desk, 0, output(1)->id));
    sim().setAudioUnmuted(sim().myUserID(), true);
    ui_->me.get()->audioIsOn = true;
    enableTalkback();
    model_->latch(*output(1));
    run();
    ASSERT_TRUE(isLatched(1));
    const QString two = *channelOf(1)->sdkChannelID.get();
    bool published = false;
    std::optional<float> levelWhenPublished;
    const auto watch = model_->isDucking.observe([&](bool on, bool) {
        if (on && !published)
            levelWhenPublished = sdk().backgroundVolume(two);
        published = published || on;
    });
    startTalking(speech(2.0));
    ASSERT_TRUE(published);
    EXPECT_EQ(levelWhenPublished, model_->duckingVolume(*output(1)));
}

// The input's capture starts only after the session has made its gates (the
// sound server offered the source late): once the capture runs, the routed
// channel's speech reaches the latched output.
TEST_F(TalkbackGatedSession, AnInputWhoseCaptureStartsLateIsGatedOnceItRuns)
{
    captureRunning = false;
    enterMeeting();
    setOutputs(2);
    show(0, join(QStringLiteral("Ann")));
    show(1, join(QStringLiteral("Bob")));
    auto& routing = AudioInputRoutingManager::shared();
    routing.configureDevice(desk, 2);
    ASSERT_TRUE(routing.replaceRouting(desk, 0, output(1)->id));
    enableTalkback();
    model_->latch(*output(1));
    run();
    ASSERT_TRUE(isLatched(1));
    const QString two = *channelOf(1)->sdkChannelID.get();
    const Samples talk = concat({silence(0.5), speech(1.0), silence(1.5)});
    capture(talk, silence(3.0));
    run(100ms);
    EXPECT_EQ(sdk().audioOf(two).packets, 0u) << "no capture, nothing to hear";

    captureRunning = true;
    NotificationCenter::shared().post(QString::fromLatin1(audioin::AudioInputCaptureManager::runningInputsDidChangeNotification));
    run();
    capture(talk, silence(3.0));
    run(100ms);
    EXPECT_GT(sdk().audioOf(two).packets, 0u) << "the capture that started late is not gated";
}

// Talk to all opens every channel, also the one whose output has nobody on
// it yet; whatever the trigger, its end gives every channel it ducked full
// level back at once, while the operator still talks. A participant put on
// that output later must not hear the meeting at the ducking level.
TEST_F(TalkbackGatedSession, TalkToAllEndingRestoresEveryChannelItDuckedWhateverTheTrigger)
{
    auto& routing = meetingWithAnnAndBobOn(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(routing.setRouting(true, desk, 0, output(i)->id));
    sim().setAudioUnmuted(sim().myUserID(), true);
    ui_->me.get()->audioIsOn = true;
    enableTalkback();
    run();
    const Samples talk = speech(2.0);

    for (const DuckingTrigger trigger : {DuckingTrigger::channelOpen, DuckingTrigger::audioDetected}) {
        SCOPED_TRACE(trigger == DuckingTrigger::channelOpen ? "channel open" : "audio detected");
        model_->duckingTrigger = trigger;
        run();
        model_->latching().selectTalkToAll();
        startTalking(talk);
        run(100ms);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(channelOf(i)->sdkChannelID.get());
            EXPECT_EQ(sdk().backgroundVolume(*channelOf(i)->sdkChannelID.get()), model_->duckingVolume(*output(i)))
                << "output " << i + 1 << " ducked during talk to all";
        }
        model_->latching().deselectTalkToAll();
        run(100ms);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sdk().backgroundVolume(*channelOf(i)->sdkChannelID.get()), 1.0f) << "output " << i + 1 << " restored at the end";
        EXPECT_FALSE(model_->isDucking.get());
        // The rest of the talk and the restore check's second: nothing is ducked again.
        capture(concat({Samples(talk.begin() + std::ptrdiff_t(talk.size() / 2), talk.end()), silence(1.5)}),
                silence(double(talk.size() - talk.size() / 2) / kRate + 1.5));
        run(1s);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sdk().backgroundVolume(*channelOf(i)->sdkChannelID.get()), 1.0f) << "output " << i + 1;
    }
}

// The warnings follow the events that make them, not the next unrelated
// one: latching an output without input shows the no-routing warning at
// once, opening it again after a dismissal shows it again, switching
// talkback off hides it at once. Talking while muted shows the
// muted-microphone warning, unmuting hides it at once, and muting again
// ends an earlier dismissal.
TEST_F(TalkbackGatedSession, TheWarningsFollowTheirEvents)
{
    ASSERT_TRUE(meetingWithAnnAndBobOn(2).replaceRouting(desk, 0, output(1)->id));
    ui_->me.get()->audioIsOn = false;
    enableTalkback();
    run();
    auto& banners = side->banners();
    auto noRoutingShown = [&] { return banners.noRoutingBannerVisible.get() && !banners.noRoutingDismissed.get(); };
    auto micMutedShown = [&] { return banners.micMutedBannerVisible.get() && !banners.micMutedDismissed.get(); };

    model_->latch(*output(0));
    run(100ms);
    ASSERT_TRUE(isLatched(0));
    EXPECT_TRUE(noRoutingShown()) << "an output latched without input";
    banners.dismissNoRouting();
    model_->unlatch(*output(0));
    run(1s);
    model_->latch(*output(0));
    run(100ms);
    EXPECT_TRUE(noRoutingShown()) << "opened again after the dismissal";
    model_->isTalkbackEnabled = false;
    EXPECT_FALSE(banners.noRoutingBannerVisible.get()) << "talkback off hides it at once";

    model_->isTalkbackEnabled = true;
    run();
    model_->unlatch(*output(0));
    model_->latch(*output(1));
    run();
    ASSERT_TRUE(isLatched(1));
    startTalking(speech(2.0));
    run(100ms);
    EXPECT_TRUE(micMutedShown()) << "talking while muted";
    ui_->me.get()->audioIsOn = true;
    EXPECT_FALSE(banners.micMutedBannerVisible.get()) << "unmuting hides it at once";
    ui_->me.get()->audioIsOn = false;
    EXPECT_TRUE(micMutedShown()) << "muted again while talking";
    banners.dismissMicMuted();
    ui_->me.get()->audioIsOn = true;
    ui_->me.get()->audioIsOn = false;
    EXPECT_TRUE(micMutedShown()) << "muting anew ends the dismissal";
}

// Talk to all opens a channel that the meeting has not created yet: once it
// is created, the routed channel's speech reaches it without another press.
TEST_F(TalkbackGatedSession, AChannelCreatedWhileOpenHearsTheOperatorAtOnce)
{
    auto& routing = meetingWithAnnAndBobOn(2);
    ASSERT_TRUE(routing.replaceRouting(desk, 0, output(1)->id));
    sdk().setResponseDelay(std::chrono::milliseconds(500));
    model_->isTalkbackEnabled = true;
    run(std::chrono::milliseconds(100));
    ASSERT_TRUE(channelOf(1));
    ASSERT_FALSE(channelOf(1)->hasSDKChannelID()) << "asked for, not created yet";
    model_->latching().selectTalkToAll();
    ASSERT_TRUE(model_->activeChannelIDs.get().contains(channelOf(1)->id));
    run(std::chrono::seconds(1));
    ASSERT_TRUE(channelOf(1)->hasSDKChannelID());

    const Samples talk = concat({silence(0.5), speech(1.0), silence(1.5)});
    capture(talk, silence(3.0));
    run(std::chrono::milliseconds(100));
    EXPECT_GT(sdk().audioOf(*channelOf(1)->sdkChannelID.get()).packets, 0u);
}
