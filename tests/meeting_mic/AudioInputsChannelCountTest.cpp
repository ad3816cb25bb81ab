// A chosen card input carries more channels than its record first said (a
// card embeds eight): once its capture runs, the inputs model shows, lists
// and routes every one of them.

#include "../audio_inputs/CardInputsBench.h"

#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using audioin::AudioDeviceIdentifier;
using audioin::AudioInputDevice;
using meetingmic::AudioInputsViewModel;
using meetingmic::MeetingMicrophoneRoutingManager;

namespace {

// Checks that an input first recorded with two channels grows to the eight its card really embeds
// once capture runs. The fixture wires the inputs model to the bench's capture manager, so adding
// a record starts a real capture, and the talkback callback stores the row count it was last
// given. The test sends an SDI and an AJA record through one model and one routing manager in
// turn. The model is destroyed before the cards close, because its callbacks reach the capture
// manager through the fixture.
class AudioInputsChannelCountTest : public test::CoreFixture, protected test::CardInputsBench {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        openCards();
        AudioInputsViewModel::Neighbours n;
        n.startCapture = [this](const AudioInputDevice::Ptr& d) { captures->startCapture(d); };
        n.stopCapture = [this](const AudioInputDevice::Ptr& d) { captures->stopCapture(d); };
        n.configureTalkbackRouting = [this](const AudioDeviceIdentifier&, int channels) { talkbackRows = channels; };
        model = std::make_unique<AudioInputsViewModel>(routing, n);
        model->connectRouting({});
    }
    void TearDown() override
    {
        model.reset();
        closeCards();
        CoreFixture::TearDown();
    }

    MeetingMicrophoneRoutingManager routing;
    std::unique_ptr<AudioInputsViewModel> model;
    int talkbackRows = 0;
};

TEST_F(AudioInputsChannelCountTest, ACardInputShowsAndRoutesAllItsEmbeddedChannels)
{
    // Both records claim two channels on purpose; the later checks for eight mean something only
    // from that smaller start.
    const AudioInputDevice::Ptr inputs[] = {
        AudioInputDevice::fromSDI({QStringLiteral("Deck"), 900, 2, true}),
        AudioInputDevice::fromAJAToken(QStringLiteral("s:A1"), 2, QStringLiteral("Card A · In 2")),
    };
    for (const auto& record : inputs) {
        SCOPED_TRACE(record->cachedName.get().toStdString());
        const auto id = record->cachedAudioDeviceID.get();
        ASSERT_EQ(record->cachedInputChannelCount.get(), 2u);
        model->addAndConfigureInputDevice(record);
        ASSERT_TRUE(captures->isRunning(id));
        EXPECT_EQ(record->cachedInputChannelCount.get(), 8u);
        EXPECT_EQ(record->channelVisibility.get(), std::vector<bool>(8, true)) << "no channel silently hidden";
        EXPECT_EQ(routing.matrix(id).size(), 8u);
        // Channels count from zero, so 7 is the eighth, an index that the two channels first
        // recorded would not include.
        EXPECT_TRUE(routing.replaceRouting(record, 7, 0)) << "the eighth channel feeds the meeting microphone";
        EXPECT_EQ(talkbackRows, 8);
        // The next record goes through the same model and routing, so this one is taken out first.
        model->removeInputDevice(id);
    }
}

} // namespace
