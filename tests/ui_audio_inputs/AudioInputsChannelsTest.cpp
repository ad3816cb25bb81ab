// The inputs pane while an input's channel count changes under it: the
// input's table shows one row per channel of the new count at once, with no
// other change to the pane (no switch to the outputs and back); the channel
// sheet saved meanwhile keeps the new channels. On a real sound server: a
// chosen source unloaded and loaded again with four channels instead of two.

#include "InputsPaneFixture.h"

#include "support/PulseAudioServer.h"
#include "support/WidgetArtifacts.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/meetingmic/AudioInputSheetModel.h"
#include "core/media/MediaCore.h"
#include "misolib/PulseAudioBackend.h"
#include "ui/audio/AudioDeviceCheckbox.h"
#include "ui/audio/AudioDeviceSheet.h"
#include "ui/audio/DeviceChannelSelectionModal.h"
#include "ui/audio/inputs/AudioInputsView.h"
#include "ui/audio/inputs/InputsSheetSide.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The channel rows a table shows on screen, by their labels, top to bottom.
QStringList shownChannels(const AudioInputsTable& table)
{
    QStringList out;
    int lastTop = -1;
    for (AudioInputRow* r : table.rows()) {
        if (!r->isVisible() || !r->nameLabel()->isVisible() || r->height() <= 0)
            continue;
        const int top = r->mapTo(&table, QPoint(0, 0)).y();
        if (top <= lastTop)
            continue; // laid over another row: not what the operator reads
        lastTop = top;
        out << r->nameLabel()->text();
    }
    return out;
}

QStringList channelLabels(std::initializer_list<int> channels)
{
    QStringList out;
    for (int c : channels)
        out << QStringLiteral("Channel %1").arg(c);
    return out;
}

// Serves the layout requests a change posts: a nested table takes a few turns
// of the event loop to reach its new height.
void settleLayout()
{
    for (int turn = 0; turn < 10; ++turn)
        QApplication::processEvents();
}

class AudioInputsPaneChannels : public InputsPaneFixture {};

} // namespace

// Each kind of input whose capture reports another count (a sound-server
// source with a new layout, a card embedding more than its record said, an
// NDI source sending more): the model takes the count as it does from the
// capture's notice, and the table on screen follows.
TEST_F(AudioInputsPaneChannels, ATableShowsTheInputsNewChannelCountAtOnce)
{
    struct Case {
        const char* what;
        Device::Ptr record;
        std::vector<bool> visibility; // set before the change (empty: as made)
        int channels;
        QStringList shown;
        QString hidden;
    };
    const Case cases[] = {
        {"a sound-server input reloaded with four channels",
         Device::fromDevice(MISOLibAudioDevice::input(61, QStringLiteral("desk"), QStringLiteral("Desk"), 2)), {}, 4,
         channelLabels({1, 2, 3, 4}), {}},
        {"a card input embedding eight", Device::fromSDI({QStringLiteral("Deck"), 900, 2, true}), {}, 8,
         channelLabels({1, 2, 3, 4, 5, 6, 7, 8}), {}},
        {"an NDI source sending six, its second channel hidden",
         Device::fromNDI(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("HOST (Cam)"), QString())), {true, false}, 6,
         channelLabels({1, 3, 4, 5, 6}), QStringLiteral("(1 Hidden Channel)")},
        {"a sound-server input reloaded with fewer",
         Device::fromDevice(MISOLibAudioDevice::input(62, QStringLiteral("wide"), QStringLiteral("Wide"), 6)), {}, 2,
         channelLabels({1, 2}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inputs->addAndConfigureInputDevice(c.record);
        if (!c.visibility.empty())
            c.record->channelVisibility = c.visibility;
        AudioInputsView view;
        view.resize(1350, 700);
        view.show();
        settleLayout();
        ASSERT_EQ(view.tables().size(), 1u);
        AudioInputsTable* table = view.tables()[0];
        const int before = table->height();

        inputs->updateInputChannelCount(c.channels, c.record->cachedAudioDeviceID.get());
        settleLayout();
        ASSERT_EQ(view.tables().size(), 1u);
        ASSERT_EQ(view.tables()[0], table) << "the table follows by itself; the pane is not rebuilt";
        EXPECT_EQ(shownChannels(*table), c.shown);
        EXPECT_EQ(table->header()->hiddenLabel()->isVisible() ? table->header()->hiddenLabel()->text() : QString(), c.hidden);
        EXPECT_EQ(table->height() > before, int(c.shown.size()) > 2) << "the table grows with its rows";
        EXPECT_EQ(table->gaugeValues().size(), std::size_t(c.channels)) << "a meter for every channel";
        saveScreenshot(view, QStringLiteral("inputs-pane-channels-%1").arg(c.channels));
        inputs->removeInputDevice(c.record->cachedAudioDeviceID.get());
    }
}

// The channel sheet open while the input gains channels: its Save sets the
// channels it showed and leaves the new ones as they are (shown).
TEST_F(AudioInputsPaneChannels, ChannelSheetSavedAfterTheCountChangedKeepsTheNewChannels)
{
    auto d = addServerInput(QStringLiteral("Desk"), 2);
    AudioInputsView view;
    view.resize(1350, 700);
    view.show();
    view.tables()[0]->header()->bar()->channelButton()->click();
    DeviceChannelSelectionModal* sheet = view.channelSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->boxes().size(), 2u);
    sheet->boxes()[1]->click(); // channel 2 hidden
    inputs->updateInputChannelCount(4, d->cachedAudioDeviceID.get());
    sheet->saveButton()->click();
    settleLayout();
    EXPECT_EQ(d->channelVisibility.get(), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(shownChannels(*view.tables()[0]), channelLabels({1, 3, 4}));
}

namespace {

// The pane and the device sheet over the real capture and inputs model, on a
// private PulseAudio with an eight-channel null sink whose monitor feeds the
// chosen source.
class AudioInputsPanePulse : public InputsPaneFixture {
protected:
    void SetUp() override
    {
        InputsPaneFixture::SetUp();
        if (!PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("in8"), 8, {}}}));
        ASSERT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(pulse.server().constData())) != nullptr; },
                              10s));
        captures = std::make_shared<audioin::AudioInputCaptureManager>(backend, std::make_shared<media::MediaCore>());
        meetingmic::AudioInputsViewModel::Neighbours n;
        n.startCapture = [this](const Device::Ptr& d) { captures->startCapture(d); };
        n.stopCapture = [this](const Device::Ptr& d) { captures->stopCapture(d); };
        n.channelCount = [this](const DeviceID& id) { return captures->channelCount(id); };
        n.inputDevices = [this] { return backend->inputDevices(); };
        inputs->setNeighbours(n);
    }
    void TearDown() override
    {
        if (inputs)
            inputs->setNeighbours({});
        captures.reset();
        backend.reset();
        pulse.stop();
        InputsPaneFixture::TearDown();
    }
    // Loads "desk", a source of `channels` over the sink's monitor; the module's number.
    QString loadDesk(int channels)
    {
        return pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"),
                            QStringLiteral("source_name=desk"), QStringLiteral("master=in8.monitor"),
                            QStringLiteral("channels=%1").arg(channels)});
    }
    // The sheet's channel text of the source named `name`, empty while it does not list it.
    static QString rowText(CombinedAudioDeviceSheet& sheet, const QString& name)
    {
        for (auto* row : sheet.findChildren<AudioDeviceCheckbox*>())
            if (row->nameLabel()->text() == name)
                return row->channelLabel()->text();
        return {};
    }

    PulseAudioServer pulse;
    std::shared_ptr<MISOLibPulseAudioBackend> backend;
    std::shared_ptr<audioin::AudioInputCaptureManager> captures;
};

} // namespace

TEST_F(AudioInputsPanePulse, ASourceReloadedWithFourChannelsShowsFourRowsAndTheSheetSaysSo)
{
    QString module = loadDesk(2);
    MISOLibAudioDevicePtr source;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& d : backend->inputDevices())
            if (d->uid() == QStringLiteral("desk"))
                source = d;
        return source != nullptr;
    }, 10s));
    inputs->refreshAllInputDevices();
    const auto record = Device::fromDevice(source);
    inputs->addAndConfigureInputDevice(record);
    ASSERT_TRUE(captures->isRunning(record->cachedAudioDeviceID.get()));

    AudioInputsView view;
    view.resize(1350, 700);
    view.show();
    meetingmic::AudioInputSheetModel::Sources sources;
    sources.captureChannelCount = [this](const DeviceID& id) { return captures->channelCount(id); };
    auto model = std::make_shared<meetingmic::AudioInputSheetModel>(*inputs, sources);
    CombinedAudioDeviceSheet sheet(inputsSheetSide(model, *inputs));
    settleLayout();
    ASSERT_EQ(view.tables().size(), 1u);
    EXPECT_EQ(shownChannels(*view.tables()[0]), channelLabels({1, 2}));
    EXPECT_EQ(rowText(sheet, source->name()), QStringLiteral("2 input channels"));

    // Unloaded: the input stays, disconnected.
    pulse.pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(waitUntil([&] { return !record->isConnected(); }, 10s));
    // Loaded again with four channels: the rows and the sheet follow, nothing else touched.
    module = loadDesk(4);
    ASSERT_TRUE(waitUntil([&] { return captures->isRunning(record->cachedAudioDeviceID.get()); }, 10s));
    settleLayout();
    ASSERT_EQ(view.tables().size(), 1u);
    EXPECT_EQ(record->cachedInputChannelCount.get(), 4u);
    EXPECT_EQ(shownChannels(*view.tables()[0]), channelLabels({1, 2, 3, 4}));
    EXPECT_EQ(rowText(sheet, source->name()), QStringLiteral("4 input channels"));
    saveScreenshot(view, QStringLiteral("inputs-pane-reloaded-four"));
}
