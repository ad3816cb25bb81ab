// The inputs model: who feeds the meeting microphone for each mode and
// routing, what it does when inputs come and go, and its store.

#include "MeetingMicTestSupport.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "core/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using audioin::AudioDeviceIdentifier;
using audioin::AudioInputDevice;
using audioin::AudioManagementMode;
using meetingmic::AudioInputsViewModel;
using meetingmic::MeetingMicrophoneRoutingManager;

namespace {

using MicMode = AudioInputsViewModel::MicSourceMode;
using SourceMode = AudioInputsViewModel::InputSourceMode;

class AudioInputsModelTest : public MeetingMicFixture {
protected:
    void SetUp() override
    {
        MeetingMicFixture::SetUp();
        routing = std::make_unique<MeetingMicrophoneRoutingManager>();
        AudioInputsViewModel::Neighbours n;
        n.startCapture = [this](const AudioInputDevice::Ptr& d) { calls << "start:" + d->cachedName.get(); };
        n.stopCapture = [this](const AudioInputDevice::Ptr& d) { calls << "stop:" + d->cachedName.get(); };
        n.configureTalkbackRouting = [this](const AudioDeviceIdentifier&, int c) { calls << QStringLiteral("talkback:%1").arg(c); };
        n.setMicEnabled = [this](bool on) { calls << QStringLiteral("enabled:%1").arg(on); };
        n.setActiveAudioSource = [this](std::uint64_t s) {
            active = s;
            calls << QStringLiteral("source:%1").arg(s);
        };
        n.activeAudioSource = [this] { return active; };
        n.verifyRegistration = [this] { calls << "verify"; };
        n.reopenMicUplinkForRawSource = [this] { calls << "reopen"; };
        n.applyClientProfile = [this] { calls << "apply"; };
        n.restoreClientProfile = [this] { calls << "restore"; };
        n.inMeeting = [this] { return inMeeting; };
        n.micSourceMode = [this] { return micMode; };
        n.inputSourceMode = [this] { return sourceMode; };
        n.selectClientMicByName = [this](const QString& name) { calls << "select:" + name; };
        n.reapplyTalkbackSuppression = [this] { calls << "suppress"; };
        n.inputDevices = [this] { return devices; };
        n.ajaVideoSelection = [this] { return ajaCamera; };
        model = std::make_unique<AudioInputsViewModel>(*routing, n);
        model->connectRouting({});
        watches = collectNotes({AudioInputsViewModel::devicesDidChangeNotification,
                                AudioInputsViewModel::deviceDidDisconnectNotification,
                                AudioInputsViewModel::deviceDidReconnectNotification},
                               notes);
    }
    void TearDown() override
    {
        watches.clear();
        model.reset();
        routing.reset();
        MeetingMicFixture::TearDown();
    }
    static AudioInputDevice::Ptr desk(std::uint32_t id = 7, const QString& uid = QStringLiteral("desk"))
    {
        return AudioInputDevice::fromDevice(MISOLibAudioDevice::input(id, uid, QStringLiteral("Desk"), 8));
    }
    static AudioInputDevice::Ptr ndi(const QString& name)
    {
        return AudioInputDevice::fromNDI(std::make_shared<MISOLibNDISourceInfo>(name, name));
    }
    // Makes `d` chosen and routed to the meeting microphone.
    void feedMicFrom(const AudioInputDevice::Ptr& d, int channel = 2)
    {
        model->addAndConfigureInputDevice(d);
        ASSERT_TRUE(routing->replaceRouting(d, channel, 0));
        // While the client manages its microphone the routing picks no input;
        // a selection kept from the other mode looks like this.
        if (!routing->selectedDevice.get())
            routing->selectedDevice.set(d);
    }
    QStringList take() { return std::exchange(calls, {}); }
    QStringList names() const
    {
        QStringList out;
        for (const auto& d : model->selectedInputDevices.get())
            out << d->cachedName.get();
        return out;
    }

    std::unique_ptr<MeetingMicrophoneRoutingManager> routing;
    std::unique_ptr<AudioInputsViewModel> model;
    std::vector<Subscription> watches;
    QStringList calls, notes;
    std::uint64_t active = 0;
    bool inMeeting = true;
    MicMode micMode = MicMode::hardwareMic;
    SourceMode sourceMode = SourceMode::hardware;
    std::vector<MISOLibAudioDevicePtr> devices;
    std::optional<AudioInputsViewModel::AJAVideoSelection> ajaCamera;
};

} // namespace

// One transition per row: the model starts in `from` with `feeder` routed to
// the meeting microphone, then the mode is set to `to` (or, when equal, the
// state is synced again); the row lists what the microphone, the client's
// profile and the talkback suppression were told, in order.
TEST_F(AudioInputsModelTest, SyncTellsTheMicrophoneAndTheProfileWhoFeedsTheMeeting)
{
    enum class Feeder { none, desk, ndi };
    using M = AudioManagementMode;
    struct Case {
        const char* what;
        M from, to;
        Feeder feeder;
        MicMode mic;
        SourceMode source;
        std::uint64_t previous;
        bool inMeeting;
        QStringList expected;
    };
    const Case cases[] = {
        {"managed to iso, the video side's hardware mic", M::mivoManaged, M::mivoIsoManaged, Feeder::none, MicMode::hardwareMic,
         SourceMode::ndi, 0, true, {"restore", "source:1", "enabled:1", "verify", "suppress"}},
        {"iso, NDI camera audio, first raw source", M::mivoIsoManaged, M::mivoIsoManaged, Feeder::none, MicMode::sourceAudio,
         SourceMode::ndi, 0, true, {"apply", "source:2", "enabled:1", "reopen", "suppress"}},
        {"iso, NDI after SDI: only a verify", M::mivoIsoManaged, M::mivoIsoManaged, Feeder::none, MicMode::sourceAudio,
         SourceMode::ndi, 3, true, {"apply", "source:2", "enabled:1", "verify", "suppress"}},
        {"iso, AJA outside a meeting: no follow-up", M::mivoIsoManaged, M::mivoIsoManaged, Feeder::none, MicMode::sourceAudio,
         SourceMode::aja, 0, false, {"apply", "source:4", "enabled:1", "suppress"}},
        {"iso, a device input wins over the video side", M::mivoIsoManaged, M::mivoIsoManaged, Feeder::desk,
         MicMode::sourceAudio, SourceMode::sdi, 1, true, {"restore", "source:1", "enabled:1", "verify", "suppress"}},
        {"iso, an NDI input", M::mivoIsoManaged, M::mivoIsoManaged, Feeder::ndi, MicMode::hardwareMic, SourceMode::hardware,
         1, true, {"apply", "source:2", "enabled:1", "reopen", "suppress"}},
        {"iso to managed gives the client the device's microphone", M::mivoIsoManaged, M::mivoManaged, Feeder::desk,
         MicMode::hardwareMic, SourceMode::hardware, 1, true, {"enabled:0", "source:0", "select:Desk", "restore", "suppress"}},
        {"iso to managed from an NDI input selects nothing", M::mivoIsoManaged, M::mivoManaged, Feeder::ndi,
         MicMode::hardwareMic, SourceMode::hardware, 2, true, {"enabled:0", "source:0", "restore", "suppress"}},
        {"managed, never engaged: nothing re-selected", M::mivoManaged, M::mivoManaged, Feeder::desk, MicMode::hardwareMic,
         SourceMode::hardware, 0, true, {"enabled:0", "source:0", "restore", "suppress"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        model->audioManagementMode.set(c.from);
        micMode = c.mic;
        sourceMode = c.source;
        inMeeting = c.inMeeting;
        if (c.feeder == Feeder::desk)
            feedMicFrom(desk());
        if (c.feeder == Feeder::ndi)
            feedMicFrom(ndi(QStringLiteral("CAM (1)")), 0);
        if (c.from == M::mivoIsoManaged)
            model->syncRawAudioInputState();
        active = c.previous;
        take();
        if (c.to != c.from)
            model->audioManagementMode.set(c.to);
        else
            model->syncRawAudioInputState();
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(model->isoHardwareMeetingMicEngaged(), c.to == M::mivoIsoManaged);
    }
}

// Whatever fed the microphone, a device or a source's audio, removing it
// hands the choice back to the video side: the microphone's source and
// the client's profile follow (an NDI input's profile is not left applied).
TEST_F(AudioInputsModelTest, RemovingTheInputThatFeedsTheMicrophoneResyncsForEveryRole)
{
    struct Case {
        const char* what;
        bool ndiInput;
    };
    for (const Case c : {Case{"device input", false}, Case{"NDI input", true}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        model->audioManagementMode.set(AudioManagementMode::mivoIsoManaged);
        auto input = c.ndiInput ? ndi(QStringLiteral("CAM (1)")) : desk();
        feedMicFrom(input, 0);
        model->syncRawAudioInputState();
        take();
        notes.clear();
        model->removeInputDevice(input->cachedAudioDeviceID.get());
        EXPECT_EQ(routing->selectedDevice.get(), nullptr);
        EXPECT_TRUE(model->selectedInputDevices.get().empty());
        EXPECT_EQ(take(), (QStringList{"stop:" + input->cachedName.get(), "restore", "source:1", "enabled:1", "verify",
                                       "suppress"}));
        EXPECT_EQ(notes, QStringList{"devicesDidChange"});
    }
}

TEST_F(AudioInputsModelTest, AStoredListReadTwiceAddsEachInputOnce)
{
    model->addAndConfigureInputDevice(desk());
    model->addAndConfigureInputDevice(ndi(QStringLiteral("CAM (1)")));
    const QJsonObject stored = model->encode();
    take();
    ASSERT_TRUE(model->loadSettings(stored, nullptr));
    ASSERT_TRUE(model->loadSettings(stored, nullptr));
    EXPECT_EQ(names(), (QStringList{"Desk", "CAM (1)"}));
    EXPECT_EQ(take(), QStringList{}) << "no second capture, no second table";
    // Into a fresh model the same text brings both back, with their captures.
    model->removeInputDevice(model->selectedInputDevices.get()[0]->cachedAudioDeviceID.get());
    take();
    ASSERT_TRUE(model->loadSettings(stored, nullptr));
    EXPECT_EQ(names(), (QStringList{"Desk", "CAM (1)"}));
    EXPECT_EQ(take(), (QStringList{"start:Desk", "talkback:8"}));
}

// A list that cannot be read loads nothing of its inputs and order, keeps
// the inputs in memory, gives its reason, and is written back whole until
// something is changed.
TEST_F(AudioInputsModelTest, BadStoresKeepTheInputsAndAreSavedBackWhole)
{
    const QJsonObject good = desk(9, QStringLiteral("usb"))->encode();
    struct Case {
        const char* what;
        QJsonValue inputs;
        QString reason;
    };
    const Case cases[] = {
        {"not a list", QStringLiteral("Desk"), QStringLiteral("array")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        model->addAndConfigureInputDevice(desk());
        model->sortOrder.set(DeviceSortOrder::reverseAlphabetical);
        const QJsonObject bad{{"audioManagementMode", "mivoIsoManaged"}, {"selectedInputDevices", c.inputs},
                              {"sortOrder", "manual"}, {"manualDeviceOrderByCategory", QJsonObject{{"macOS", QJsonArray{"x#0"}}}}};
        take();
        QString error;
        EXPECT_FALSE(model->loadSettings(bad, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_EQ(names(), QStringList{"Desk"});
        EXPECT_EQ(model->sortOrder.get(), DeviceSortOrder::reverseAlphabetical);
        EXPECT_EQ(model->audioManagementMode.get(), AudioManagementMode::mivoIsoManaged) << "the mode is read first";
        EXPECT_FALSE(take().contains("start:Desk"));
        EXPECT_EQ(model->encode(), bad) << "not shortened at the next save";
        model->addAndConfigureInputDevice(ndi(QStringLiteral("CAM (1)")));
        EXPECT_EQ(model->encode().value(QStringLiteral("selectedInputDevices")).toArray().size(), 2)
            << "a change makes the store ours again";
    }
}

// The device listener (the server's inputs changed): a chosen input whose source goes away is kept and
// shown disconnected; when it comes back renumbered, it is bound again,
// its tables follow the new number, its capture restarts, and when it feeds
// the microphone the microphone is re-synced.
TEST_F(AudioInputsModelTest, DeviceListChangesRebindTheChosenInputs)
{
    model->audioManagementMode.set(AudioManagementMode::mivoIsoManaged);
    auto input = desk(7);
    feedMicFrom(input, 3);
    take();
    notes.clear();
    // The capture manager tells that the server's inputs changed.
    const auto serverInputsChanged = [] {
        NotificationCenter::shared().post(QString::fromLatin1(audioin::AudioInputCaptureManager::inputListDidChangeNotification));
    };
    serverInputsChanged();
    EXPECT_EQ(input->device.get(), nullptr);
    EXPECT_EQ(notes, (QStringList{"deviceDidDisconnect", "devicesDidChange", "devicesDidChange"}));
    EXPECT_EQ(names(), QStringList{"Desk"});
    notes.clear();
    take();

    devices = {MISOLibAudioDevice::input(12, QStringLiteral("desk"), QStringLiteral("Desk"), 8)};
    serverInputsChanged();
    ASSERT_NE(input->device.get(), nullptr);
    const auto now = AudioDeviceIdentifier::coreAudio(12, QStringLiteral("desk"));
    EXPECT_EQ(input->cachedAudioDeviceID.get(), now);
    EXPECT_TRUE(routing->isSelectedAsMeetingMic(now, 3));
    EXPECT_EQ(notes, (QStringList{"deviceDidReconnect", "devicesDidChange", "devicesDidChange"}));
    const QStringList seen = take();
    EXPECT_TRUE(seen.contains("start:Desk"));
    EXPECT_TRUE(seen.contains("source:1")) << seen.join(' ').toStdString();
}

// At start-up the store is read before the capture can be reached: every
// stored input, of every kind, starts capturing once it can, each once;
// sound-server inputs at their first re-bind, under today's number.
TEST_F(AudioInputsModelTest, EveryStoredInputStartsCapturingOnceTheCaptureIsReached)
{
    model->addAndConfigureInputDevice(desk(7));
    model->addAndConfigureInputDevice(ndi(QStringLiteral("CAM (1)")));
    model->addAndConfigureInputDevice(AudioInputDevice::fromSDI({QStringLiteral("Deck"), 4, 2, true}));
    model->addAndConfigureInputDevice(AudioInputDevice::fromAJAToken(QStringLiteral("n:7"), 1, QStringLiteral("Card")));
    const QJsonObject stored = model->encode();

    MeetingMicrophoneRoutingManager earlyRouting;
    AudioInputsViewModel early(earlyRouting);
    ASSERT_TRUE(early.loadSettings(stored, nullptr));
    QStringList started;
    AudioInputsViewModel::Neighbours n;
    n.startCapture = [&](const AudioInputDevice::Ptr& d) { started << d->cachedName.get(); };
    n.inputDevices = [this] { return devices; };
    early.setNeighbours(n);
    started.sort();
    EXPECT_EQ(started, (QStringList{"CAM (1)", "Card", "Deck"}));

    started.clear();
    devices = {MISOLibAudioDevice::input(12, QStringLiteral("desk"), QStringLiteral("Desk"), 8)};
    early.refreshAllInputDevices();
    EXPECT_EQ(started, QStringList{"Desk"});
    early.setNeighbours(n);
    EXPECT_EQ(started, QStringList{"Desk"}) << "neighbours set again start nothing twice";
}

// At start-up the talkback routing is connected after the stored inputs are
// read and first re-bound: an input the sound server renumbered since keeps
// its talkback routes, and every chosen input's talkback table is sized.
TEST_F(AudioInputsModelTest, TalkbackRoutingConnectedLateFollowsARenumberedInput)
{
    model->addAndConfigureInputDevice(desk(7));
    model->addAndConfigureInputDevice(ndi(QStringLiteral("CAM (1)")));
    const QJsonObject stored = model->encode();

    MeetingMicrophoneRoutingManager earlyRouting;
    AudioInputsViewModel early(earlyRouting);
    ASSERT_TRUE(early.loadSettings(stored, nullptr));
    AudioInputsViewModel::Neighbours n;
    n.inputDevices = [this] { return devices; };
    early.setNeighbours(n);
    devices = {MISOLibAudioDevice::input(12, QStringLiteral("desk"), QStringLiteral("Desk"), 8)};
    early.refreshAllInputDevices();

    QStringList told;
    early.setTalkbackRouting(
        [&](const AudioDeviceIdentifier& id, int channels) { told << QStringLiteral("size %1 %2").arg(id.describe()).arg(channels); },
        [&](const AudioDeviceIdentifier& from, const AudioDeviceIdentifier& to) {
            told << QStringLiteral("move %1 to %2").arg(from.describe(), to.describe());
        });
    const auto was = AudioDeviceIdentifier::coreAudio(7, QStringLiteral("desk")).describe();
    const auto now = AudioDeviceIdentifier::coreAudio(12, QStringLiteral("desk")).describe();
    const auto cam = AudioDeviceIdentifier::ndi(QStringLiteral("CAM (1)")).describe();
    QStringList expected{QStringLiteral("move %1 to %2").arg(was, now), QStringLiteral("size %1 2").arg(cam),
                         QStringLiteral("size %1 8").arg(now)};
    told.sort();
    expected.sort();
    EXPECT_EQ(told, expected);
}

// A chosen input the sound server now names otherwise keeps its place in the
// manual order the operator made.
TEST_F(AudioInputsModelTest, ARenamedInputKeepsItsPlaceInTheManualOrder)
{
    model->addAndConfigureInputDevice(desk(7));
    model->addAndConfigureInputDevice(AudioInputDevice::fromDevice(MISOLibAudioDevice::input(9, QStringLiteral("usb"), QStringLiteral("USB"), 2)));
    model->manualDeviceOrderByCategory.set({{DeviceCategory::macOS, QStringList{"Desk#0", "USB#0"}}});
    model->sortOrder.set(DeviceSortOrder::manual);
    model->applySortOrder();
    ASSERT_EQ(names(), (QStringList{"Desk", "USB"}));
    devices = {MISOLibAudioDevice::input(7, QStringLiteral("desk"), QStringLiteral("Desk Pro"), 8),
               MISOLibAudioDevice::input(9, QStringLiteral("usb"), QStringLiteral("USB"), 2)};
    model->refreshAllInputDevices();
    EXPECT_EQ(model->manualDeviceOrderByCategory.get().at(DeviceCategory::macOS), (QStringList{"Desk Pro#0", "USB#0"}));
    model->applySortOrder();
    EXPECT_EQ(names(), (QStringList{"Desk Pro", "USB"}));
}

// At start-up the stores are read before the inputs model is connected to
// the routing: the stored route must survive the reading (no selection is
// known yet to reduce it to) and the input it names is selected once the
// model is connected.
TEST_F(AudioInputsModelTest, ARouteReadBeforeTheModelIsConnectedIsKeptAndSelected)
{
    MeetingMicrophoneRoutingManager early;
    AudioInputsViewModel late(early);
    late.audioManagementMode.set(AudioManagementMode::mivoIsoManaged);
    const auto input = desk(7);
    late.addAndConfigureInputDevice(input);
    QJsonArray matrix;
    for (int c = 0; c < 8; ++c)
        matrix.append(QJsonArray{c == 3, false});
    const QJsonObject store{{"deviceMatrices", QJsonArray{QJsonObject{{"id", input->cachedAudioDeviceID.get().encode()},
                                                                      {"matrix", matrix}}}}};
    QString error;
    ASSERT_TRUE(early.loadSettings(store, &error)) << error.toStdString();
    late.connectRouting({});
    EXPECT_EQ(early.selectedDevice.get(), input);
    EXPECT_TRUE(early.isSelectedAsMeetingMic(input->cachedAudioDeviceID.get(), 3));
}

// The AJA channel chosen as the camera before the inputs table existed
// becomes a chosen input once for the user, whatever the conditions were
// that first time; it feeds the meeting microphone only when the camera's
// sound did and nothing else is routed there.
TEST_F(AudioInputsModelTest, AnAJACameraChannelMovesIntoTheInputsOnceForTheUser)
{
    const QVariant card = qulonglong(77);
    const MISOLibAJAInputSourceInfo listed{QStringLiteral("Io 4K · In 2"), card, 2, true};
    enum class Before { nothing, sameChosen, otherRouted, alreadyMoved };
    struct Case {
        const char* what;
        SourceMode source; // the camera
        MicMode mic;
        int channel;
        bool listedOnCard;
        Before before;
        QStringList expectedInputs;
        bool routedToMic; // channel 1 of the AJA input feeds the meeting microphone
    };
    const Case cases[] = {
        {"the listed channel, camera sound", SourceMode::aja, MicMode::sourceAudio, 2, true, Before::nothing,
         {"Io 4K · In 2"}, true},
        {"not listed: made from the stored name", SourceMode::aja, MicMode::sourceAudio, 2, false, Before::nothing,
         {"Io 4K"}, true},
        {"hardware microphone: added, not routed", SourceMode::aja, MicMode::hardwareMic, 2, true, Before::nothing,
         {"Io 4K · In 2"}, false},
        {"chosen already: no second record", SourceMode::aja, MicMode::sourceAudio, 2, true, Before::sameChosen,
         {"Io 4K · In 2"}, true},
        {"another route stays the only one", SourceMode::aja, MicMode::sourceAudio, 2, true, Before::otherRouted,
         {"Desk", "Io 4K · In 2"}, false},
        {"the camera is an NDI source", SourceMode::ndi, MicMode::sourceAudio, 2, true, Before::nothing, {}, false},
        {"no channel chosen", SourceMode::aja, MicMode::sourceAudio, 0, true, Before::nothing, {}, false},
        {"moved in an earlier run", SourceMode::aja, MicMode::sourceAudio, 2, true, Before::alreadyMoved, {}, false},
    };
    const auto ajaID = AudioDeviceIdentifier::aja(QStringLiteral("n:77"), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        sourceMode = c.source;
        micMode = c.mic;
        ajaCamera = AudioInputsViewModel::AJAVideoSelection{c.source == SourceMode::aja, card, c.channel, QStringLiteral("Io 4K"), {}};
        if (c.listedOnCard)
            ajaCamera->availableInputDevices = {MISOLibAJAInputSourceInfo{QStringLiteral("Io 4K · In 1"), card, 1, true}, listed};
        if (c.before == Before::sameChosen)
            model->addInputDevice(listed);
        if (c.before == Before::otherRouted)
            feedMicFrom(desk());
        if (c.before == Before::alreadyMoved)
            UserDefaults::shared().setBool(QStringLiteral("ajaAudioInputTableMigrated"), true);
        // A load of the routing store moves the channel, then re-syncs: the
        // sync already sees the new route.
        model->audioManagementMode.set(AudioManagementMode::mivoIsoManaged);
        take();
        ASSERT_TRUE(routing->loadSettings(QJsonObject{}, nullptr));
        EXPECT_EQ(names(), c.expectedInputs);
        EXPECT_TRUE(UserDefaults::shared().boolForKey(QStringLiteral("ajaAudioInputTableMigrated")));
        const auto input = model->inputDevice(ajaID);
        EXPECT_EQ(input != nullptr && routing->isRouted(*input, 0, 0), c.routedToMic);
        if (c.routedToMic) {
            EXPECT_EQ(routing->selectedDevice.get(), input);
            EXPECT_TRUE(take().contains(QStringLiteral("source:4")));
        }
        // Never again for this user, even when it would apply now.
        if (input)
            model->removeInputDevice(ajaID);
        ajaCamera->isCamera = true;
        ajaCamera->channelIndex = 2;
        model->migrateAJAVideoChannelIntoAudioTableIfNeeded();
        EXPECT_EQ(model->inputDevice(ajaID), nullptr);
    }
}
