// System sleep and wake for the card inputs' video holders, as the card
// models do it over the bridges: the Blackmagic device and the AJA channel
// held for video are let go before sleep and taken again after the wake
// through the bridges' recovery path; a sleep with nothing held makes the
// wake do nothing, and the audio roles and the selections are left alone.

#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"
#include "videoin/models/CardInputViewModels.h"

#include "misolib/SDIOutputs.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;

namespace {

// Both bridges are installed as the shared instances, and the two card models reach them only
// through the functions handed over in SetUp. The test connects directly at the bridges, and the
// models then ask who holds the video role, let go of it for sleep and take it again on waking. A
// snapshot taken between the two halves shows what was still held during the sleep. The second
// cycle runs on the same models, so it also shows that nothing remembered from the first one is
// used again.
class CardInputSleepWakeTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        cards->plug({SDIMaker::BMD, QStringLiteral("Deck"), 500, {}, 2, true}); // inputs 500 and 501
        cards->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 4, true});
        MISOBMDInputBridge::setShared(std::make_shared<MISOBMDInputBridge>(core, cards, clock));
        MISOAJAInputBridge::setShared(std::make_shared<MISOAJAInputBridge>(core, cards, clock));
        // Wired to the bridges as the program wires them.
        videoin::SDIInputViewModel::Neighbours s;
        // The media type is fixed to video here, so a reconnect by the model cannot touch an audio
        // role.
        s.connectVideo = [](std::int64_t id, bool force) { return bmd().connectToDeviceWithPersistentID(id, kMISOMediaTypeVideo, force); };
        s.disconnectVideo = [](std::int64_t id) { bmd().disconnectVideoDevice(id); };
        s.videoDevicePersistentID = [] { return bmd().videoDevicePersistentID(); };
        sdiModel = std::make_unique<videoin::SDIInputViewModel>(std::move(s));
        videoin::AJAInputViewModel::Neighbours a;
        a.connectVideo = [](const QVariant& id, int channel, bool force) {
            return aja().connectToDeviceWithPersistentID(id, channel, kMISOMediaTypeVideo, force);
        };
        a.disconnectVideo = [](const QVariant& id, int channel) { aja().disconnectVideoWithPersistentID(id, channel); };
        // Without a video holder the answer is an empty id and channel 0, the model's sign that
        // there is nothing to save.
        a.videoConnection = []() -> std::pair<QVariant, int> {
            auto* in = aja().ajaVideoInput();
            return in ? std::pair{in->connectedDevicePersistentID(), int(in->connectedChannelIndex())} : std::pair<QVariant, int>{};
        };
        ajaModel = std::make_unique<videoin::AJAInputViewModel>(std::move(a));
    }
    void TearDown() override
    {
        // The models go before the bridges their functions call into.
        ajaModel.reset();
        sdiModel.reset();
        MISOAJAInputBridge::resetShared();
        MISOBMDInputBridge::resetShared();
        CoreFixture::TearDown();
    }
    void sleepAndWake()
    {
        sdiModel->prepareForSleep();
        ajaModel->prepareForSleep();
        // Read after both models have let go and before either wakes, the only moment at which the
        // released state can be seen. The values are in the order of the struct's fields.
        slept = {bmd().videoDevicePersistentID(), bmd().sessionCount(), aja().ajaVideoInput() != nullptr};
        sdiModel->handleSystemDidWake();
        ajaModel->handleSystemDidWake();
    }
    static MISOBMDInputBridge& bmd() { return MISOBMDInputBridge::shared(); }
    static MISOAJAInputBridge& aja() { return MISOAJAInputBridge::shared(); }

    rt::ManualMediaClock clock{rt::MediaTimePoint{} + std::chrono::hours(1)};
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<MISOLibSimulatedSDI> cards = std::make_shared<MISOLibSimulatedSDI>();
    std::unique_ptr<videoin::SDIInputViewModel> sdiModel;
    std::unique_ptr<videoin::AJAInputViewModel> ajaModel;
    // The starting values are ones the test does not expect, so a snapshot that was never taken
    // fails the checks.
    struct {
        std::int64_t bmdVideo = -1;
        std::size_t bmdSessions = 0;
        bool ajaVideo = true;
    } slept;
    const QVariant serial = QStringLiteral("A1");
};

} // namespace

TEST_F(CardInputSleepWakeTest, TheVideoHoldersAreLetGoForSleepAndTakenAgainAfterTheWake)
{
    // Connected past the models, which is why no device is selected in them, before or after the
    // wake.
    ASSERT_TRUE(bmd().connectToDeviceWithPersistentID(500, kMISOMediaTypeVideo));
    // 501 is the other input of the same Deck and has a session of its own. Two sessions go into
    // the sleep, and only the one of 500 ends.
    ASSERT_TRUE(bmd().connectToDeviceWithPersistentID(501, kMISOMediaTypeAudio));
    ASSERT_TRUE(aja().connectToDeviceWithPersistentID(serial, 2, kMISOMediaTypeVideo));
    test::LogTap log;
    // Drops the lines of the connects above.
    log.take();

    sleepAndWake();
    EXPECT_EQ(slept.bmdVideo, 0);
    EXPECT_EQ(slept.bmdSessions, 1u) << "501's audio stays through the sleep";
    EXPECT_FALSE(slept.ajaVideo);
    EXPECT_EQ(bmd().videoDevicePersistentID(), 500);
    // Asserted, because the next line reads through the pointer.
    ASSERT_NE(aja().ajaVideoInput(), nullptr);
    EXPECT_EQ(aja().ajaVideoInput()->connectedChannelIndex(), 2);
    EXPECT_TRUE(bmd().hasAudioClaimForPersistentID(501));
    EXPECT_EQ(sdiModel->selectedDevicePersistentID(), 0) << "the wake does not choose a device";
    // Taking the lines also empties the log, so the last check sees only what came after the first
    // cycle.
    const auto lines = log.take();
    // One line for each model and direction, exactly once: a second reconnect of the same input
    // would show here.
    for (const char* line : {"[SDI-VM] willSleep: disconnected BMD input persistentID={E}500{/E}",
                             "[SDI-VM] didWake: reconnecting BMD input persistentID={E}500{/E}",
                             "[AJA-VM] willSleep: disconnected AJA input persistentID={E}A1{/E} channel=2",
                             "[AJA-VM] didWake: reconnecting AJA input persistentID={E}A1{/E} channel=2"})
        EXPECT_EQ(test::LogTap::count(lines, 3, QString::fromLatin1(line)), 1) << line;

    // Nothing held for video: the sleep saves nothing and the wake takes nothing.
    bmd().disconnectVideoDevice(500);
    aja().disconnectVideoWithPersistentID(serial, 2);
    // If a model still kept 500 or channel 2 from the first sleep, this wake would connect it
    // again and the three checks below would fail.
    sleepAndWake();
    EXPECT_EQ(bmd().videoDevicePersistentID(), 0);
    EXPECT_EQ(aja().ajaVideoInput(), nullptr);
    EXPECT_EQ(test::LogTap::count(log.take(), 3, QStringLiteral("didWake")), 0);
}
