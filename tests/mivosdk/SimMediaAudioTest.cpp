// Raw audio of the simulated meeting: talkers and their exact mix, and
// participants who talk into a device of this machine.

#include "SimMediaFixture.h"

#include "mivosdk/sim/media/SimVoice.h"

#include "core/rt/MediaClock.h"
#include "core/rt/ReleasePool.h"

using namespace simmedia;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- audio

TEST_F(SimMediaTest, RawAudioCarriesSpeechOfTalkersAndTheirExactMix)
{
    startMeeting();
    media().setManualStepping(true);
    AudioSink sink;
    auto* helper = audioHelperOf(rdc());
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(helper->setDelegate(&sink), MivoSDKError_Success);
    ASSERT_EQ(helper->setAudioWithInterpreters(true), MivoSDKError_Success);
    // Interpretation runs before the subscription: only such a subscription hears the interpreters.
    media().setInterpretationLanguages({QStringLiteral("French"), QStringLiteral("German")});
    ASSERT_EQ(helper->subscribe(), MivoSDKError_Success);
    const MivoSDKUserID me = sim().myUserID();
    ASSERT_TRUE(sim().setTalking(ids[0], true));
    ASSERT_TRUE(sim().setTalking(ids[2], true));
    ASSERT_TRUE(sim().setTalking(0, true)); // the operator's own voice stays out of the mix
    ASSERT_TRUE(sim().setSharing(ids[1], true));
    media().setShareAudio(ids[1], true);

    ASSERT_TRUE(media().stepOnce(30)); // one second: 100 blocks
    ASSERT_EQ(sink.mixed.size(), 100u);
    for (auto id : {me, ids[0], ids[1], ids[2]})
        ASSERT_EQ(sink.oneWay[id].size(), 100u);
    for (std::size_t k = 0; k < 100; ++k) {
        const auto& mix = sink.mixed[k];
        ASSERT_EQ(mix.channels, 2u);
        ASSERT_EQ(mix.rate, 48000u);
        ASSERT_EQ(mix.samples.size(), 960u);
        EXPECT_EQ(mix.stamp, k * 10);
        for (int i = 0; i < 480; ++i) {
            int sum = 0;
            for (auto id : ids) {
                const auto& b = sink.oneWay[id][k];
                ASSERT_EQ(b.channels, 1u);
                sum += b.samples[std::size_t(i)];
            }
            ASSERT_EQ(mix.samples[std::size_t(2 * i)], sum) << "block " << k << " sample " << i;
            ASSERT_EQ(mix.samples[std::size_t(2 * i + 1)], sum);
        }
    }
    // Speech comes in bursts with pauses, within the voice's peak; the quiet one is silent.
    auto voiced = [&](MivoSDKUserID id) {
        int n = 0;
        for (const auto& b : sink.oneWay[id]) {
            n += silent(b.samples) ? 0 : 1;
            for (auto v : b.samples)
                EXPECT_LE(std::abs(int(v)), SimVoice::kPeak);
        }
        return n;
    };
    for (auto id : {ids[0], ids[2], me}) {
        EXPECT_GT(voiced(id), 40);
        EXPECT_LT(voiced(id), 100);
    }
    EXPECT_EQ(voiced(ids[1]), 0);
    EXPECT_NE(sink.oneWay[ids[0]][50].samples, sink.oneWay[ids[2]][50].samples);
    // Share sound while the share runs; interpreters while someone talks.
    ASSERT_EQ(sink.share[ids[1]].size(), 100u);
    EXPECT_EQ(sink.share[ids[1]][0].channels, 2u);
    EXPECT_FALSE(silent(sink.share[ids[1]][10].samples));
    for (const auto& lang : {QStringLiteral("French"), QStringLiteral("German")}) {
        ASSERT_EQ(sink.interpreter[lang].size(), 100u);
        EXPECT_GT(std::count_if(sink.interpreter[lang].begin(), sink.interpreter[lang].end(),
                                [](const AudioSink::Block& b) { return !silent(b.samples); }),
                  40);
    }

    // Talk ends: silence; a gap in the audio skips blocks but not time.
    ASSERT_TRUE(sim().setTalking(ids[0], false));
    ASSERT_TRUE(sim().setTalking(ids[2], false));
    media().injectAudioGap(5);
    ASSERT_TRUE(media().stepOnce(3)); // 10 blocks due, 5 lost
    ASSERT_EQ(sink.mixed.size(), 105u);
    EXPECT_EQ(sink.mixed[100].stamp, 1050u);
    for (std::size_t k = 100; k < 105; ++k) {
        EXPECT_TRUE(silent(sink.oneWay[ids[0]][k].samples));
        EXPECT_TRUE(silent(sink.mixed[k].samples));
    }

    // Unsubscribed: nothing more.
    ASSERT_EQ(helper->unSubscribe(), MivoSDKError_Success);
    const int count = sink.count.load();
    ASSERT_TRUE(media().stepOnce(3));
    EXPECT_EQ(sink.count.load(), count);
}

// A device that counts: sample n is n, so what the meeting carried shows
// which samples it took, in which order.
class CountingFeed final : public SimVoiceFeed {
public:
    // Shared: a feed the meeting still holds ends after the test's body.
    explicit CountingFeed(std::shared_ptr<std::atomic<int>> alive) : alive_(std::move(alive)) { ++*alive_; }
    ~CountingFeed() override { --*alive_; }
    void read(std::int16_t* out, int count) noexcept override
    {
        for (int i = 0; i < count; ++i)
            out[i] = std::int16_t(next_++ % 30000);
    }

private:
    std::shared_ptr<std::atomic<int>> alive_;
    int next_ = 1;
};

// Participants who talk into a device are heard from it, in order, in their
// own audio and in the mix, and only while unmuted; a device that cannot be
// opened leaves the participant a synthetic voice. Each presence opens its
// device once and lets it go when it leaves.
TEST_F(SimMediaTest, AParticipantWithADeviceIsHeardFromThatDevice)
{
    startMeeting();
    media().setManualStepping(true);
    const auto alive = std::make_shared<std::atomic<int>>(0);
    QStringList opened;
    media().setVoiceFeedOpener([&opened, alive](const QString& device) -> std::shared_ptr<SimVoiceFeed> {
        opened << device;
        return device == QLatin1String("desk") ? std::make_shared<CountingFeed>(alive) : nullptr;
    });
    struct Guest {
        const char* name;
        const char* device;
        bool unmuted;
    };
    std::map<QString, MivoSDKUserID> guest;
    for (const Guest g : {Guest{"Dana", "desk", true}, Guest{"Eli", "desk", false}, Guest{"Fay", "gone", true}}) {
        SimUserSpec spec;
        spec.name = QString::fromLatin1(g.name);
        spec.microphone = QString::fromLatin1(g.device);
        spec.audioUnmuted = g.unmuted;
        guest[spec.name] = sim().addUser(spec);
    }
    for (const auto id : ids)
        ASSERT_TRUE(sim().setTalking(id, false));
    ASSERT_TRUE(sim().setTalking(guest[QStringLiteral("Fay")], true));
    AudioSink sink;
    auto* helper = audioHelperOf(rdc());
    ASSERT_EQ(helper->setDelegate(&sink), MivoSDKError_Success);
    ASSERT_EQ(helper->subscribe(), MivoSDKError_Success);
    ASSERT_TRUE(media().stepOnce(3)); // 10 blocks
    ASSERT_TRUE(media().stepOnce(3));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("desk"), QStringLiteral("desk"), QStringLiteral("gone")}));
    EXPECT_EQ(alive->load(), 2);

    const auto& dana = sink.oneWay[guest[QStringLiteral("Dana")]];
    ASSERT_EQ(dana.size(), 20u);
    for (std::size_t k = 0; k < dana.size(); ++k)
        for (std::size_t i = 0; i < 480; ++i) {
            ASSERT_EQ(dana[k].samples[i], std::int16_t(k * 480 + i + 1)) << "block " << k << " sample " << i;
            const int fay = sink.oneWay[guest[QStringLiteral("Fay")]][k].samples[i];
            ASSERT_EQ(sink.mixed[k].samples[2 * i], dana[k].samples[i] + fay);
        }
    for (const auto& b : sink.oneWay[guest[QStringLiteral("Eli")]])
        EXPECT_TRUE(silent(b.samples)) << "a muted participant is not heard";
    EXPECT_GT(std::count_if(sink.oneWay[guest[QStringLiteral("Fay")]].begin(), sink.oneWay[guest[QStringLiteral("Fay")]].end(),
                            [](const AudioSink::Block& b) { return !silent(b.samples); }),
              5);

    ASSERT_TRUE(sim().removeUser(guest[QStringLiteral("Dana")]));
    ASSERT_TRUE(media().stepOnce(3));
    mivo::ReleasePool::shared().collect();
    EXPECT_EQ(alive->load(), 1);
    ASSERT_EQ(helper->unSubscribe(), MivoSDKError_Success);
}


TEST_F(SimMediaTest, AudioSubscribeNeedsTheMeeting)
{
    makeSim();
    auto* helper = audioHelperOf(*MivoSDK::sharedSDK().getRawDataController());
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->subscribe(), MivoSDKError_NotInMeeting);
    enter(true);
    EXPECT_EQ(helper->subscribe(), MivoSDKError_Success);
}
} // namespace
