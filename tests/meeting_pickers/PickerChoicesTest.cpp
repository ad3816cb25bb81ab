// Choices made in the pickers reach the input models by what the entry the
// operator saw stands for: the NDI source at its place in the discovered
// list, "None" as a disconnect, a header or a source gone since the menu
// was built as nothing; an unavailable card channel as nothing; a card's
// "None" as the drop of its video role.

#include "videoin/pickers/MeetingPickersModel.h"
#include "videoin/pickers/MicrophoneFeed.h"
#include "videoin/pickers/SourcePickerLayouts.h"

#include "videoin/models/CardInputViewModels.h"
#include "videoin/models/NDIInputViewModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;

namespace {

class PickerChoicesTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        NDIInputViewModel::Neighbours n;
        n.connectNDI = [this](const MISOLibNDISourceInfoPtr& s, unsigned type) {
            calls << QStringLiteral("ndi connect %1 %2").arg(s->fullName).arg(type);
        };
        n.disconnectNDIVideo = [this] { calls << QStringLiteral("ndi disconnect"); };
        n.ndiSources = [this] { return sources; };
        NDIInputViewModel::setShared(std::make_shared<NDIInputViewModel>(std::move(n)));
        SDIInputViewModel::Neighbours s;
        s.devices = [this] { return decks; };
        s.connectVideo = [this](std::int64_t id, bool) {
            calls << QStringLiteral("sdi connect %1").arg(id);
            return true;
        };
        s.disconnectVideo = [this](std::int64_t id) { calls << QStringLiteral("sdi drop %1").arg(id); };
        SDIInputViewModel::setShared(std::make_shared<SDIInputViewModel>(std::move(s)));
        AJAInputViewModel::Neighbours a;
        a.devices = [this] { return channels; };
        a.connectVideo = [this](const QVariant& id, int channel, bool) {
            calls << QStringLiteral("aja connect %1/%2").arg(id.toString()).arg(channel);
            return true;
        };
        AJAInputViewModel::setShared(std::make_shared<AJAInputViewModel>(std::move(a)));
        NDIInputViewModel::shared().refreshSourceList();
        SDIInputViewModel::shared().refreshDeviceList();
        AJAInputViewModel::shared().refreshDeviceList();
        model = std::make_unique<MeetingPickersModel>();
    }
    void TearDown() override
    {
        model.reset();
        meetingMicFedByProgram() = false;
        AJAInputViewModel::setShared(nullptr);
        SDIInputViewModel::setShared(nullptr);
        NDIInputViewModel::setShared(nullptr);
        CoreFixture::TearDown();
    }
    // The key of the entry titled `title` as the picker shows it now.
    QVariant keyOf(MeetingPicker picker, const QString& title)
    {
        for (const auto& e : model->layout(picker).get().entries)
            if (e.title == title)
                return e.key;
        ADD_FAILURE() << "no entry " << title.toStdString();
        return {};
    }
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;
    std::vector<MISOLibNDISourceInfoPtr> sources{
        std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("B (B2)"), QStringLiteral("10.0.0.2:5961")),
        std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("A (A1)"), QStringLiteral("10.0.0.1:5961")),
        std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("B (B1)"), QStringLiteral("10.0.0.2:5962")),
    };
    std::vector<MISOLibBMDInputSourceInfo> decks{{"DeckLink 1", 11, 2, true}, {"DeckLink 2", 22, 2, false}};
    std::vector<MISOLibAJAInputSourceInfo> channels{{"Corvid In 1", QStringLiteral("card"), 1, true},
                                                    {"Corvid In 2", QStringLiteral("card"), 2, false}};
    std::unique_ptr<MeetingPickersModel> model;
};

} // namespace

TEST_F(PickerChoicesTest, NDIChoicesGoByTheEntryTheOperatorSaw)
{
    const QVariant b2 = keyOf(MeetingPicker::ndiSource, QStringLiteral("B2"));
    model->choose(MeetingPicker::ndiSource, b2);
    EXPECT_EQ(take(), QStringList{"ndi connect B (B2) 0"});
    model->choose(MeetingPicker::ndiSource, keyOf(MeetingPicker::ndiSource, QStringLiteral("A")));
    EXPECT_EQ(take(), QStringList{}) << "a machine header";
    model->choose(MeetingPicker::ndiSource, keyOf(MeetingPicker::ndiSource, QStringLiteral("None")));
    EXPECT_EQ(take(), QStringList{"ndi disconnect"});

    // The list shrinks while a menu built before is open: its last entry now points past the list.
    const QVariant b1 = keyOf(MeetingPicker::ndiSource, QStringLiteral("B1"));
    sources.resize(1);
    NDIInputViewModel::shared().refreshSourceList();
    model->choose(MeetingPicker::ndiSource, b1);
    EXPECT_EQ(take(), QStringList{});
}

TEST_F(PickerChoicesTest, CardChoicesSkipUnavailableChannelsAndNoneDropsTheVideoRole)
{
    model->choose(MeetingPicker::sdiChannel, keyOf(MeetingPicker::sdiChannel, QStringLiteral("DeckLink 2")));
    EXPECT_EQ(take(), QStringList{}) << "unavailable";
    model->choose(MeetingPicker::sdiChannel, keyOf(MeetingPicker::sdiChannel, QStringLiteral("DeckLink 1")));
    EXPECT_EQ(take(), QStringList{"sdi connect 11"});
    EXPECT_EQ(model->layout(MeetingPicker::sdiChannel).get().selected, 1);
    model->choose(MeetingPicker::sdiChannel, keyOf(MeetingPicker::sdiChannel, QStringLiteral("None")));
    EXPECT_EQ(take(), QStringList{"sdi drop 11"});
    EXPECT_EQ(SDIInputViewModel::shared().selectedDevicePersistentID(), 0);

    model->choose(MeetingPicker::ajaChannel, keyOf(MeetingPicker::ajaChannel, QStringLiteral("Corvid In 2")));
    EXPECT_EQ(take(), QStringList{}) << "unavailable";
    model->choose(MeetingPicker::ajaChannel, keyOf(MeetingPicker::ajaChannel, QStringLiteral("Corvid In 1")));
    EXPECT_EQ(take(), QStringList{"aja connect card/1"});
    EXPECT_EQ(model->layout(MeetingPicker::ajaChannel).get().selected, 1) << "shown chosen at once";
}

// A chosen card channel that is pulled out stays the choice (it reconnects
// when it comes back): the picker names it as not found, by the name it had,
// rather than "None", and marks no entry.
TEST_F(PickerChoicesTest, AChosenCardChannelPulledOutIsNamedNotShownAsNone)
{
    model->choose(MeetingPicker::sdiChannel, keyOf(MeetingPicker::sdiChannel, QStringLiteral("DeckLink 1")));
    model->choose(MeetingPicker::ajaChannel, keyOf(MeetingPicker::ajaChannel, QStringLiteral("Corvid In 1")));
    take();
    decks = {{"DeckLink 2", 22, 2, false}};
    channels = {{"Corvid In 2", QStringLiteral("card"), 2, false}};
    SDIInputViewModel::shared().refreshDeviceList();
    AJAInputViewModel::shared().refreshDeviceList();
    for (const MeetingPicker picker : {MeetingPicker::sdiChannel, MeetingPicker::ajaChannel}) {
        const PickerLayout& shown = model->layout(picker).get();
        EXPECT_EQ(shown.selected, -1);
        EXPECT_EQ(shown.missing, picker == MeetingPicker::sdiChannel ? QStringLiteral("DeckLink 1") : QStringLiteral("Corvid In 1"));
    }
    EXPECT_EQ(SDIInputViewModel::shared().selectedDevicePersistentID(), 11) << "still saved";
}

TEST_F(PickerChoicesTest, TheMicrophonePickerFollowsWhetherTheProgramFeedsTheMeetingMicrophone)
{
    EXPECT_FALSE(model->isoManagedAudio.get());
    EXPECT_EQ(model->microphoneCaption.get().text, QStringLiteral("Microphone"));
    meetingMicFedByProgram() = true;
    EXPECT_TRUE(model->isoManagedAudio.get());
    EXPECT_FALSE(model->layout(MeetingPicker::microphone).get().controlEnabled);
    EXPECT_EQ(model->microphoneCaption.get().text, QStringLiteral("Microphone (Raw Input)"));
    meetingMicFedByProgram() = false;
    EXPECT_FALSE(model->isoManagedAudio.get());
    EXPECT_EQ(model->microphoneCaption.get().text, QStringLiteral("Microphone"));
}

// With no NDI source on the network the picker scans for a while, then says
// none was found, and lists sources as soon as discovery finds one. Away
// from NDI mode the wait starts afresh.
TEST_F(PickerChoicesTest, AnNDIPickerWithNoSourceSaysNoneWasFoundAfterItsSearch)
{
    auto titles = [this] {
        QStringList out;
        for (const auto& e : model->layout(MeetingPicker::ndiSource).get().entries)
            out << e.title;
        return out;
    };
    const auto discovered = std::exchange(sources, {});
    NDIInputViewModel::shared().refreshSourceList();
    NDIInputViewModel::shared().inputSourceMode = InputSourceMode::NDI;
    EXPECT_EQ(titles(), QStringList{QString::fromUtf8(kScanningTitle)});
    advance(MeetingPickersModel::kNDISearchTime - std::chrono::milliseconds(100));
    EXPECT_EQ(titles(), QStringList{QString::fromUtf8(kScanningTitle)});
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("No NDI sources found")});
    EXPECT_FALSE(model->layout(MeetingPicker::ndiSource).get().entries[0].isEnabled);

    sources = discovered;
    NDIInputViewModel::shared().refreshSourceList();
    EXPECT_TRUE(titles().contains(QStringLiteral("B2")));

    sources.clear();
    NDIInputViewModel::shared().refreshSourceList();
    NDIInputViewModel::shared().inputSourceMode = InputSourceMode::Hardware;
    NDIInputViewModel::shared().inputSourceMode = InputSourceMode::NDI;
    EXPECT_EQ(titles(), QStringList{QString::fromUtf8(kScanningTitle)}) << "a new search";
}
