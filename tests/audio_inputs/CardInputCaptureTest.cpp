// Blackmagic and AJA inputs opened by the capture manager: each takes the
// audio role of its device or channel on the input bridge, and the
// bridge's sound reaches the input's source of the media core as one
// metered block per embedded channel; stopping the input drops the role.

#include "CardInputsBench.h"
#include "InputTestSupport.h"

#include "audio/inputs/AudioInputCaptureManager.h"

#include "misolib/SDIOutputs.h"
#include "misolib/VirtualAudioBackend.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

class CardInputCaptureTest : public test::CoreFixture, protected test::CardInputsBench {
protected:
    using CardInputsBench::clock;
    void SetUp() override
    {
        CoreFixture::SetUp();
        openCards();
    }
    void TearDown() override
    {
        closeCards();
        CoreFixture::TearDown();
    }

    // What the input's 8 channels carry over a tenth of a second of media time.
    std::shared_ptr<test::ChannelEnergySink> listenForATenth(const audioin::AudioDeviceIdentifier& id)
    {
        auto sink = std::make_shared<test::ChannelEnergySink>();
        const auto sinkId = core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "energy"}, sink);
        sink->routeFrom(*core, sinkId, *captures->port(id), 8);
        EXPECT_TRUE(clock.waitForSleepers(1));
        clock.advance(100ms);
        EXPECT_TRUE(clock.waitForSleepers(1));
        core->remove(sinkId);
        return sink;
    }

};

TEST_F(CardInputCaptureTest, CardInputsTakeTheirAudioRoleAndDeliverEveryEmbeddedChannelMetered)
{
    struct Case {
        const char* what;
        audioin::AudioInputDevice::Ptr record;
        std::function<bool()> claimed;
    };
    const std::vector<Case> cases = {
        {"Blackmagic", audioin::AudioInputDevice::fromSDI({QStringLiteral("Deck"), 900, 8, true}),
         [] { return MISOBMDInputBridge::shared().hasAudioClaimForPersistentID(900); }},
        {"AJA channel 2", audioin::AudioInputDevice::fromAJAToken(QStringLiteral("s:A1"), 2, QStringLiteral("Card A · In 2")),
         [] { return MISOAJAInputBridge::shared().hasAudioClaimForPersistentID(QStringLiteral("A1"), 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = c.record->cachedAudioDeviceID.get();
        captures->startCapture(c.record);
        ASSERT_TRUE(captures->isRunning(id));
        EXPECT_TRUE(c.claimed());
        EXPECT_EQ(captures->channelCount(id), 8);
        const auto sink = listenForATenth(id);
        for (int ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(sink->samples(ch), 4800u) << ch;
            EXPECT_GT(captures->level(id, ch), 10.0f) << ch;
        }
        captures->stopCapture(c.record);
        EXPECT_FALSE(captures->isRunning(id));
        EXPECT_FALSE(c.claimed()) << "the audio role is dropped with the input";
    }
}

// A card plugged in with a sound plays it on the first embedded channel of
// its inputs (here a steady square of RMS 3000); the others keep their tones.
TEST_F(CardInputCaptureTest, ACardPluggedInWithASoundPlaysItOnItsFirstEmbeddedChannel)
{
    auto square = std::make_shared<media::PcmSound>();
    square->rate = 48000;
    square->channels = 1;
    for (int i = 0; i < 480; ++i)
        square->samples.push_back(i % 48 < 24 ? 3000 : -3000);
    cards->plug({SDIMaker::AJA, QStringLiteral("Card B"), 0, QStringLiteral("B1"), 1, true}, square);
    const auto record = audioin::AudioInputDevice::fromAJAToken(QStringLiteral("s:B1"), 1, QStringLiteral("Card B · In 1"));
    const auto id = record->cachedAudioDeviceID.get();
    captures->startCapture(record);
    ASSERT_TRUE(captures->isRunning(id));
    const auto sink = listenForATenth(id);
    EXPECT_NEAR(sink->rms(0), 3000, 1) << "the card's sound";
    for (int ch = 1; ch < 8; ++ch)
        EXPECT_NEAR(sink->rms(ch), 6000 / std::sqrt(2.0), 50) << ch;
    captures->stopCapture(record);
}

// A card pulled out while its input runs: the input stops (and stays wanted);
// plugged back in, it is opened again and its sound flows.
TEST_F(CardInputCaptureTest, ACardPulledOutAndPluggedBackInIsOpenedAgain)
{
    const auto record = audioin::AudioInputDevice::fromAJAToken(QStringLiteral("s:A1"), 2, QStringLiteral("Card A · In 2"));
    const auto id = record->cachedAudioDeviceID.get();
    captures->startCapture(record);
    ASSERT_TRUE(captures->isRunning(id));
    cards->unplug(SDIMaker::AJA, QStringLiteral("A1"));
    test::drainMainThread();
    EXPECT_FALSE(captures->isRunning(id));
    EXPECT_FALSE(MISOAJAInputBridge::shared().hasAudioClaimForPersistentID(QStringLiteral("A1"), 2));
    cards->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 2, true});
    test::drainMainThread();
    ASSERT_TRUE(captures->isRunning(id));
    EXPECT_TRUE(MISOAJAInputBridge::shared().hasAudioClaimForPersistentID(QStringLiteral("A1"), 2));
    EXPECT_EQ(listenForATenth(id)->samples(0), 4800u);
    captures->stopCapture(record);
}

// A card input that cannot be opened says why, at warning level: a card
// token nothing can read, or a connect that failed, with whether the video-
// input side lists the card and how many it lists. The same line again within
// a second is summed up; a reconcile tries such an input again only while
// its card is listed, so one that is absent costs no connect and no line.
TEST_F(CardInputCaptureTest, ACardInputThatCannotBeOpenedSaysWhyAndIsRetriedOnlyWhileListed)
{
    using audioin::AudioInputDevice;
    auto listed = std::make_shared<audioin::ListedVideoInputSources>();
    audioin::VideoInputSources::setShared(listed);
    const MISOLibBMDInputSourceInfo deck{QStringLiteral("Deck"), 900, 8, true};
    const MISOLibBMDInputSourceInfo ghostDeck{QStringLiteral("Ghost"), 901, 8, true};
    const auto ajaIn = [](int channel) {
        return MISOLibAJAInputSourceInfo{QStringLiteral("Card A · In %1").arg(channel), QStringLiteral("A1"), channel, true, 8};
    };
    struct Case {
        const char* what;
        AudioInputDevice::Ptr record;
        std::vector<MISOLibBMDInputSourceInfo> sdi;
        std::vector<MISOLibAJAInputSourceInfo> aja;
        QString line;
        QString retry; // empty: never retried
    };
    const QString bmdTail = QStringLiteral(" — will retry when the BMD source list changes");
    const QString ajaTail = QStringLiteral(" — will retry when the AJA source list changes");
    const Case cases[] = {
        {"a Blackmagic device nobody lists", AudioInputDevice::fromSDI(ghostDeck), {deck}, {},
         QStringLiteral("AudioInputCapture: SDI 901 audio connect FAILED (discovered=false, 1 device(s) known)") + bmdTail, {}},
        {"a listed Blackmagic device that is not there", AudioInputDevice::fromSDI(ghostDeck), {deck, ghostDeck}, {},
         QStringLiteral("AudioInputCapture: SDI 901 audio connect FAILED (discovered=true, 2 device(s) known)") + bmdTail,
         QStringLiteral("AudioInputCapture: retrying SDI 901 audio (system wake)")},
        {"an AJA channel its card does not have", AudioInputDevice::fromAJAToken(QStringLiteral("s:A1"), 3, QStringLiteral("In 3")),
         {}, {ajaIn(1), ajaIn(2)},
         QStringLiteral("AudioInputCapture: AJA channel 3 audio connect FAILED (discovered=false, 2 device(s) known)") + ajaTail, {}},
        {"a listed AJA channel its card does not have",
         AudioInputDevice::fromAJAToken(QStringLiteral("s:A1"), 3, QStringLiteral("In 3")), {}, {ajaIn(1), ajaIn(2), ajaIn(3)},
         QStringLiteral("AudioInputCapture: AJA channel 3 audio connect FAILED (discovered=true, 3 device(s) known)") + ajaTail,
         QStringLiteral("AudioInputCapture: retrying AJA channel 3 audio (system wake)")},
        {"an AJA card token nothing can read", AudioInputDevice::fromAJAToken(QStringLiteral("n:x1"), 2, QStringLiteral("Old")),
         {}, {ajaIn(1), ajaIn(2)}, QStringLiteral("AudioInputCapture: AJA channel 2 has an unreadable persistent ID — not connecting"),
         {}},
    };
    test::LogTap log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listed->sdi = c.sdi;
        listed->aja = c.aja;
        const auto id = c.record->cachedAudioDeviceID.get();
        log.take();
        captures->startCapture(c.record);
        EXPECT_FALSE(captures->isRunning(id));
        auto lines = log.take();
        EXPECT_EQ(test::LogTap::count(lines, 2, c.line), 1);
        // Asked again at once, and a source list changes: one more attempt,
        // and one retry while the card is listed; the lines only counted.
        captures->startCapture(c.record);
        captures->reconcile(QStringLiteral("system wake"));
        lines = log.take();
        EXPECT_EQ(test::LogTap::count(lines, 2, c.line), 0) << "summed up within the second";
        if (!c.retry.isEmpty())
            EXPECT_EQ(test::LogTap::count(lines, 3, c.retry), 1);
        EXPECT_EQ(test::LogTap::count(lines, 3, QStringLiteral("AudioInputCapture: retrying")), c.retry.isEmpty() ? 0 : 1);
        advance(1s);
        lines = log.take();
        const int attempts = c.retry.isEmpty() ? 2 : 3;
        EXPECT_EQ(test::LogTap::count(lines, 2, c.line + QStringLiteral(" (repeated %1 more times)").arg(attempts - 1)), 1)
            << "every attempt counted, and no more";
        EXPECT_FALSE(captures->isRunning(id));
        captures->stopCapture(c.record);
        advance(1s);
    }
}

} // namespace
