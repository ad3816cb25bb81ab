// The device sheet's inputs side: what it lists (sound-server inputs, card
// inputs present and remembered, NDI sources), which rows can be ticked,
// and what "Update" adds or removes.

#include "InputsPaneFixture.h"

#include "audio/meetingmic/AudioInputSheetModel.h"
#include "audio/outputs/AudioManager.h"
#include "core/UserDefaults.h"
#include "misolib/VirtualAudioBackend.h"
#include "ui/audio/AudioDeviceCheckbox.h"
#include "ui/audio/AudioTab.h"
#include "ui/audio/inputs/AudioInputsSide.h"
#include "ui/audio/inputs/AudioInputsView.h"
#include "ui/audio/inputs/InputsSheetSide.h"
#include "ui/audio/inputs/SourceAudioDeviceCheckbox.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;
using meetingmic::AudioInputSheetModel;
using meetingmic::AudioInputSheetRow;

namespace {

// Puts an AudioInputSheetModel over the inputs object inherited from InputsPaneFixture and feeds
// it from plain vectors. A test fills the vectors, then either asks the model for its sections or
// builds a sheet over the same model, and checks what applying ticks does to
// inputs->selectedInputDevices.
class AudioInputsSheetTest : public InputsPaneFixture {
protected:
    void SetUp() override
    {
        InputsPaneFixture::SetUp();
        AudioInputSheetModel::Sources s;
        // Each callback captures the fixture and reads its member when called, so a test can
        // change a list after SetUp and the model sees the change.
        s.sdiPresent = [this] { return sdi; };
        s.sdiRemembered = [this] { return sdiGone; };
        s.ajaPresent = [this] { return aja; };
        s.ajaRemembered = [this] { return ajaGone; };
        s.ndiSources = [this] { return ndi; };
        // Zero means the capture knows no count, and the row then keeps its own. Only the input
        // held in captured reports 4, a number no device here has by itself, so a 4 in a row can
        // only come from the capture.
        s.captureChannelCount = [this](const DeviceID& id) { return captured && id == *captured ? 4 : 0; };
        model = std::make_shared<AudioInputSheetModel>(*inputs, s);
        // "USB Mic" comes before "Desk" so that gathered order and alphabetical order differ. The
        // talkback test also relies on Desk being at index 1.
        inputs->allInputDevices = {MISOLibAudioDevice::input(3, QStringLiteral("usb"), QStringLiteral("USB Mic"), 1),
                                   MISOLibAudioDevice::input(4, QStringLiteral("desk"), QStringLiteral("Desk"), 8)};
    }
    // Section 0 holds the sound-server inputs, 1 the card inputs and 2 the NDI sources. The
    // sections are kept in a local because a range-for does not keep alive a temporary reached
    // through at().
    QStringList names(int section)
    {
        QStringList out;
        const auto sections = model->sections();
        for (const auto& r : sections.at(std::size_t(section)).rows)
            out << r.name;
        return out;
    }
    std::shared_ptr<AudioInputSheetModel> model;
    // The first vector of each pair is what is plugged in now, the Gone one what is only
    // remembered.
    std::vector<MISOLibBMDInputSourceInfo> sdi, sdiGone;
    std::vector<MISOLibAJAInputSourceInfo> aja, ajaGone;
    std::vector<MISOLibNDISourceInfoPtr> ndi;
    // Empty means that no capture is running, so every row shows its own count.
    std::optional<DeviceID> captured;
};

TEST_F(AudioInputsSheetTest, SectionsListPresentThenRememberedSourcesInTheChosenOrder)
{
    sdi = {{QStringLiteral("Deck B"), 11, 16, true}};
    // Deck A would come before Deck B by name; listing it second shows that present sources go
    // ahead of remembered ones.
    sdiGone = {{QStringLiteral("Deck A"), 12, 8, true}};
    aja = {{QStringLiteral("Card 1"), QVariant(qulonglong(5)), 1, false}};
    ndi = {std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("HOST (Cam)"), QString())};
    inputs->sortOrder = DeviceSortOrder::manual; // gathered order
    EXPECT_EQ(names(0), (QStringList{QStringLiteral("USB Mic"), QStringLiteral("Desk")}));
    EXPECT_EQ(names(1), (QStringList{QStringLiteral("Deck B"), QStringLiteral("Deck A"), QStringLiteral("Card 1")}));
    EXPECT_EQ(names(2), (QStringList{QStringLiteral("HOST (Cam)")}));
    const auto hw = model->sections()[1].rows;
    // Deck A counts as disconnected because it came from the remembered list; its own entry still
    // says it is available, so the two states are separate.
    EXPECT_FALSE(hw[1].isConnected);
    EXPECT_FALSE(hw[2].isAvailable);
    EXPECT_EQ(hw[2].channelCount, 2); // a card channel that does not say is a pair
    model->setSort(DeviceSortOrder::alphabetical);
    EXPECT_EQ(names(0), (QStringList{QStringLiteral("Desk"), QStringLiteral("USB Mic")}));
    // Sorting by name must not write a manual order as a side effect.
    EXPECT_TRUE(inputs->manualDeviceOrderByCategory.get().empty());
    // The capture's count wins once it knows one.
    captured = model->sections()[0].rows[0].id;
    // After the sort row 0 is Desk, which has 8 channels by itself, so the 4 comes from the
    // capture.
    EXPECT_EQ(model->sections()[0].rows[0].channelCount, 4);
}

// A card row carries what its card reports, and the capture's own count
// once the input runs; the row shows that count.
TEST_F(AudioInputsSheetTest, CardRowsCountTheChannelsTheirCardReportsOrTheCaptureOnceItRuns)
{
    sdi = {{QStringLiteral("Deck"), 11, 8, true}};
    // Both inputs sit on the same card and differ only in channel number. The first states 8
    // channels; the second leaves the count out and falls back to 2.
    aja = {{QStringLiteral("Card · In 1"), QStringLiteral("A1"), 1, true, 8},
           {QStringLiteral("Card · In 2"), QStringLiteral("A1"), 2, true}};
    inputs->sortOrder = DeviceSortOrder::manual;
    struct Case {
        const char* what;
        std::optional<DeviceID> running; // the input whose capture reports 4
        std::vector<std::int64_t> counts;
    };
    // In the last case only the second AJA input turns to 4, so a match on the card alone would
    // fail: {8, 4, 4} instead of {8, 8, 4}.
    const Case cases[] = {
        {"none runs", std::nullopt, {8, 8, 2}},
        {"the Blackmagic input runs", DeviceID::sdi(11), {4, 8, 2}},
        {"an AJA input runs", DeviceID::aja(QStringLiteral("s:A1"), 2), {8, 8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the rows and the sheet are built, since both take their counts from the
        // model. Assigning nullopt also clears it.
        captured = c.running;
        const auto rows = model->sections()[1].rows;
        std::vector<std::int64_t> counts;
        for (const auto& r : rows)
            counts.push_back(r.channelCount);
        EXPECT_EQ(counts, c.counts);
        CombinedAudioDeviceSheet sheet(inputsSheetSide(model, *inputs));
        QStringList texts;
        // The NDI list stays empty in this test, so the rows found are the card rows, compared in
        // the model's order.
        for (auto* row : sheet.findChildren<SourceAudioDeviceCheckbox*>())
            texts << row->channelLabel()->text();
        QStringList expected;
        for (std::int64_t n : c.counts)
            expected << QStringLiteral("%1 input channels").arg(n);
        EXPECT_EQ(texts, expected);
    }
}

// Every row's channel text is drawn in the same secondary colour, a
// sound-server row's as a card row's: the list draws its rows' labels with
// its text colour unless a label says otherwise.
TEST_F(AudioInputsSheetTest, EveryRowsChannelTextIsDrawnInTheSecondaryColour)
{
    sdi = {{QStringLiteral("Deck"), 11, 8, true}};
    CombinedAudioDeviceSheet sheet(inputsSheetSide(model, *inputs));
    sheet.show();
    QApplication::processEvents();
    // The colour of a label's text as drawn: the pixel farthest from its background.
    const auto ink = [](QLabel* label) {
        // Rendering the label gives real pixels, so the check covers the colour that ends up on
        // screen and not just the palette or style that was set.
        const QImage image = label->grab().toImage();
        std::map<QRgb, int> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++seen[image.pixel(x, y)];
        // Text covers fewer pixels than the space around it, so the most frequent colour is taken
        // as the background.
        const QColor background(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
        QColor farthest = background;
        // Starting at -1 lets even a distance of 0 win once, so a label with no text yields its
        // background.
        int most = -1;
        for (const auto& [rgb, n] : seen) {
            const QColor c(rgb);
            // The distance is the sum of the three channel differences. On white, a half-blended
            // edge pixel of grey 200 scores 165 and the stroke's core of grey 100 scores 465, so
            // the core is chosen over the antialiased edges.
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            if (d > most)
                most = d, farthest = c;
        }
        return farthest;
    };
    const auto server = sheet.findChildren<AudioDeviceCheckbox*>();
    const auto cards = sheet.findChildren<SourceAudioDeviceCheckbox*>();
    // Without a server row the loop below would pass without checking anything, and cards[0] needs
    // the one SDI row.
    ASSERT_FALSE(server.empty());
    ASSERT_EQ(cards.size(), 1u);
    const QColor card = ink(cards[0]->channelLabel());
    for (auto* row : server) {
        const QColor drawn = ink(row->channelLabel());
        // The tolerance of 12 is for all three channels together: a difference of 4 in each still
        // passes, 5 in each does not.
        EXPECT_LE(std::abs(drawn.red() - card.red()) + std::abs(drawn.green() - card.green()) + std::abs(drawn.blue() - card.blue()), 12)
            << row->nameLabel()->text().toStdString() << ": " << drawn.name().toStdString() << " against the card row's "
            << card.name().toStdString();
    }
}

TEST_F(AudioInputsSheetTest, ApplyAddsWhatIsStillListedAndRemovesWhatIsCleared)
{
    ndi = {std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("HOST (Cam)"), QString())};
    // This card reports no identifier, so its identity is built from its name, "s:Card 2", plus
    // channel 3.
    aja = {{QStringLiteral("Card 2"), QVariant(), 3, true}};
    sdiGone = {{QStringLiteral("Deck A"), 12, 8, true}};
    // Flattens the sections into one list, so rows[0] is the first sound-server row. It is a copy
    // and keeps its ids when the sources change later.
    const auto rows = [&] {
        std::vector<AudioInputSheetRow> all;
        for (const auto& s : model->sections())
            all.insert(all.end(), s.rows.begin(), s.rows.end());
        return all;
    }();
    const auto ajaID = AudioInputSheetModel::ajaIdentity(aja[0]);
    EXPECT_EQ(ajaID, audioin::AudioDeviceIdentifier::aja(QStringLiteral("s:Card 2"), 3));
    const auto ndiID = audioin::AudioDeviceIdentifier::ndi(QStringLiteral("HOST (Cam)"));
    // Three kinds are added together, and SDI input 12 is only remembered: being unplugged does
    // not stop the model from adding it.
    model->apply({{rows[0].id, true}, {ajaID, true}, {audioin::AudioDeviceIdentifier::sdi(12), true}});
    EXPECT_EQ(inputs->selectedInputDevices.get().size(), 3u);
    EXPECT_TRUE(model->isSelected(rows[0].id));
    // The NDI source went away between the tick and "Update": nothing is added.
    ndi.clear();
    model->apply({{ndiID, true}, {rows[0].id, false}, {ajaID, true}});
    // Of the three selected, the server input is removed, the AJA input ticked again is not
    // duplicated, and the SDI input, absent from the map, stays: 3 - 1 = 2.
    EXPECT_EQ(inputs->selectedInputDevices.get().size(), 2u);
    EXPECT_FALSE(model->isSelected(rows[0].id));
}

TEST_F(AudioInputsSheetTest, TalkbackMicrophoneShowsUntickedAndIsNotAddedTwice)
{
    auto mic = audioin::AudioInputDevice::fromDevice(inputs->allInputDevices.get()[1]);
    // The role is set before the device is added, so it is already the talkback microphone when it
    // joins the selection.
    mic->deviceRole = audioin::AudioInputDeviceRole::talkbackMic;
    inputs->addAndConfigureInputDevice(mic);
    const DeviceID id = audioin::AudioDeviceIdentifier::coreAudio(4, QStringLiteral("desk"));
    // The device is in the selection, yet its row reads as unticked because of its role. Ticking
    // it must still find the existing entry, so the count stays at 1.
    EXPECT_FALSE(model->isSelected(id));
    model->apply({{id, true}});
    EXPECT_EQ(inputs->selectedInputDevices.get().size(), 1u);
}

// The sheet's rows as the operator meets them.
TEST_F(AudioInputsSheetTest, CardRowsBlockClicksUnlessAvailableAndPresent)
{
    // Connected and available are the inputs; the remaining fields are what the row is expected to
    // show.
    struct Case {
        SourceAudioDeviceCheckbox::Kind kind;
        bool connected, available;
        bool clickable, lock, disconnected;
        QString channels;
    };
    using K = SourceAudioDeviceCheckbox::Kind;
    // For a card, a missing connection brings the disconnected label and unavailability the lock,
    // and either one blocks clicks. An NDI row stays clickable while disconnected and shows no
    // channel text.
    const Case cases[] = {
        {K::card, true, true, true, false, false, QStringLiteral("16 input channels")},
        {K::card, false, true, false, false, true, QStringLiteral("16 input channels")},
        {K::card, true, false, false, true, false, QStringLiteral("16 input channels")},
        {K::card, false, false, false, true, true, QStringLiteral("16 input channels")},
        {K::ndi, false, true, true, false, true, QString()},
    };
    for (const Case& c : cases) {
        // Starts ticked, so a click that gets through shows up as a change to false. It is
        // declared before the row that works on it and so outlives it.
        Observable<bool> ticked{true};
        SourceAudioDeviceCheckbox row(ticked, c.kind, QStringLiteral("Deck"), c.connected, c.available, 16);
        EXPECT_EQ(row.isClickable(), c.clickable);
        EXPECT_EQ(row.lockIcon() != nullptr, c.lock);
        EXPECT_EQ(row.disconnectedLabel() != nullptr, c.disconnected);
        EXPECT_EQ(row.channelLabel() ? row.channelLabel()->text() : QString(), c.channels);
        row.box()->click();
        EXPECT_EQ(ticked.get(), !c.clickable) << "a blocked row keeps its tick";
        // The box and the value behind it must agree after the click, whether it was blocked or
        // not.
        EXPECT_EQ(row.box()->isChecked(), ticked.get());
    }
    EXPECT_EQ(HardwareAudioSourceLockedIcon().toolTip(),
              QStringLiteral("Cannot add input sources already used on the Outputs tab"));
}

TEST_F(AudioInputsSheetTest, SheetOnTheInputsSideShowsThreeSectionsAndApplies)
{
    ndi = {std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("HOST (Cam)"), QString())};
    CombinedAudioDeviceSheet sheet(inputsSheetSide(model, *inputs));
    EXPECT_EQ(sheet.sectionTitles(), (std::vector<QString>{QStringLiteral("Linux Audio Devices"),
                                                           QStringLiteral("Hardware Audio Sources"),
                                                           QStringLiteral("NDI Audio Sources")}));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Add"));
    // The sheet addresses rows by string, so the identifier is turned into its key form first. The
    // last check covers the way back: text that does not parse gives an empty result.
    const QString ndiKey = inputSheetIdentity(audioin::AudioDeviceIdentifier::ndi(QStringLiteral("HOST (Cam)")));
    sheet.setTicked(ndiKey, true);
    sheet.confirmButton()->click();
    // An assertion that stops the test, because the next line indexes the first device.
    ASSERT_EQ(inputs->selectedInputDevices.get().size(), 1u);
    EXPECT_EQ(inputs->selectedInputDevices.get()[0]->cachedName.get(), QStringLiteral("HOST (Cam)"));
    EXPECT_FALSE(inputSheetIdentifier(QStringLiteral("{not json")).has_value());
}

} // namespace

namespace {

// The Audio tab with the program's inputs side: a stored 0 opens on the
// inputs pane, whose header button and sheet serve the inputs.
TEST_F(AudioInputsSheetTest, AudioTabOpensOnTheStoredInputsSide)
{
    // Must be stored before the tab is built, as the tab picks its pane from it when it opens.
    UserDefaults::shared().setInteger(QString::fromLatin1(AudioTab::kSelectedViewKey), 0);
    // The inputs side is static state shared by all tabs, so it is set before the tab exists. Its
    // callback captures this fixture and must not outlive it.
    AudioTab::setInputsSide(audioInputsTabSide([this] { return inputsSheetSide(model, *inputs); }));
    MISOAudioManager manager(
        std::make_shared<MISOLibVirtualAudioBackend>(std::vector<MISOLibVirtualAudioBackend::DeviceSpec>{}, false));
    {
        // The inner scope destroys the tab before the inputs side is cleared and before the
        // manager it uses goes away.
        AudioTab tab(manager);
        EXPECT_NE(qobject_cast<AudioInputsView*>(tab.pane()), nullptr);
        EXPECT_EQ(tab.deviceButton()->text(), QStringLiteral("Add Input Devices"));
        addServerInput(QStringLiteral("Desk"), 2);
        // The button text follows the selection: it changes on the same tab as soon as the first
        // input exists, with no event processing in between.
        EXPECT_EQ(tab.deviceButton()->text(), QStringLiteral("Update Input Devices"));
        CombinedAudioDeviceSheet* sheet = tab.openDeviceSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->side().side, AudioTabViews::inputs);
        EXPECT_EQ(sheet->sectionTitles().size(), 3u);
        sheet->reject();
    }
    // Clears the shared side so that later tests do not call into a destroyed fixture.
    AudioTab::setInputsSide(std::nullopt);
    QApplication::processEvents();
}

} // namespace
