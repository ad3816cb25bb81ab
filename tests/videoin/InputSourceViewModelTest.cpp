// The camera-source models: what each switch of the meeting camera source
// tells the bridges, the virtual camera, the device model and the user
// defaults; the start deferred until the devices are ready; the choice kept
// across restarts and the saved source reconnected when it comes back; the
// camera to restore never being the program's own; the card models'
// stored selections.

#include "videoin/camera/VirtualCameraSink.h"
#include "videoin/models/CardInputViewModels.h"
#include "videoin/models/NDIInputViewModel.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/UserDefaults.h"
#include "misolib/NDIInput.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;
using namespace std::chrono_literals;

namespace {

using M = InputSourceMode;

// Records what the model tells its neighbours, one short line per call.
class FakeDevices final : public MeetingCameraDevices {
public:
    // Holds a reference to the fixture's call list, so the device lines land between the bridge
    // and camera lines and the tests can check one common order.
    explicit FakeDevices(QStringList& calls) : calls_(calls) {}
    void activateRawInput(RawInputMode m) override { calls_ << QStringLiteral("dm activate %1").arg(rawInputModeName(m)); }
    void deactivateRawInput(RawInputMode m, bool restore) override
    {
        calls_ << QStringLiteral("dm deactivate %1%2").arg(rawInputModeName(m), restore ? " restore" : "");
    }
    void refreshDevices() override { calls_ << QStringLiteral("dm refresh"); }
    // The test sets notReady to play a start at which the device lists are still empty; the model
    // then has to hold its activation back.
    bool deviceListsNeedPopulating() const override { return notReady; }
    bool notReady = false;

private:
    // The fixture's take() empties this list in place and never swaps the object, so the reference
    // stays good for the life of the fixture.
    QStringList& calls_;
};

// Runs a real NDIInputViewModel against neighbours that only write down what they are told. The
// stored choices live in the shared UserDefaults, so a second make() in one test behaves like a
// restart of the program.
class InputSourceViewModelTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // The writer is static and captures this fixture, so it has to be taken out again before
        // the fixture goes.
        NDIInputViewModel::setConsoleWriter([this](const QString& l) { console << l; });
    }
    void TearDown() override
    {
        // The model goes first: its neighbours capture this fixture, and the console writer stays
        // in place until the model is gone.
        vm.reset();
        NDIInputViewModel::setConsoleWriter(nullptr);
        CoreFixture::TearDown();
    }
    // The assignment at the end builds the new model before the old one is destroyed. Tests that
    // make a second model therefore reset vm first, or two would exist for a moment.
    void make()
    {
        NDIInputViewModel::Neighbours n;
        n.setActiveVideoSource = [this](std::uint64_t s) { calls << QStringLiteral("camera source %1").arg(s); };
        n.setCameraEnabled = [this](bool on) { calls << QStringLiteral("camera %1").arg(on ? "on" : "off"); };
        // Runs the rebuild at once, inside the call, so the lines the rebuild causes follow the
        // reset line in the list.
        n.restartVideoInput = [this](const QString& reason, std::function<void()> rebuild) {
            calls << QStringLiteral("camera reset (%1)").arg(reason);
            rebuild();
            return true;
        };
        n.setBridgeActive = [this](RawInputMode m, bool on) {
            calls << QStringLiteral("bridge %1 %2").arg(rawInputModeName(m), on ? "on" : "off");
        };
        n.connectNDI = [this](const MISOLibNDISourceInfoPtr& s, unsigned type) {
            calls << QStringLiteral("ndi connect %1 %2").arg(s->fullName, type == 0 ? "video" : "audio");
            // Only a video connection counts as the camera's; an audio connect is written down but
            // leaves the name that connectedNDISourceName reports.
            if (type == 0)
                connected = s->fullName;
        };
        n.disconnectNDIVideo = [this] {
            calls << QStringLiteral("ndi disconnect");
            connected.clear();
        };
        n.connectedNDISourceName = [this] { return connected; };
        // Hands out a copy of the list as it is at the moment of the call, so a test can make
        // sources come and go by changing the member.
        n.ndiSources = [this] { return sources; };
        n.attemptReconnectToSavedDevice = [this](RawInputMode m) { calls << QStringLiteral("reconnect %1").arg(rawInputModeName(m)); };
        n.restartVideoSession = [this](RawInputMode m) { calls << QStringLiteral("rebuild %1").arg(rawInputModeName(m)); };
        n.devices = [this]() -> MeetingCameraDevices* { return &devices; };
        n.startCaptureForSelectedDevice = [this] { calls << QStringLiteral("mic capture"); };
        n.syncRawAudioInputState = [this] { calls << QStringLiteral("mic sync"); };
        n.updateStreamOutputList = [this] { calls << QStringLiteral("outputs"); };
        vm = std::make_unique<NDIInputViewModel>(std::move(n));
    }
    // The stored enabled flags as three places in the order NDI, SDI, AJA: "-S-" means that only
    // SDI is stored as on.
    QString flags() const
    {
        auto& d = UserDefaults::shared();
        return QStringLiteral("%1%2%3").arg(d.boolForKey("ndiInputEnabled") ? "N" : "-", d.boolForKey("sdiInputEnabled") ? "S" : "-",
                                            d.boolForKey("ajaInputEnabled") ? "A" : "-");
    }
    // Returns the calls since the last take() and leaves the list empty, so each expectation
    // covers one action alone.
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls, console;
    FakeDevices devices{calls};
    QString connected;
    // The part before the bracket is the machine: this source appears as "STUDIO" in the model's
    // machine names.
    MISOLibNDISourceInfoPtr cam1 = std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("STUDIO (Cam 1)"), QStringLiteral("10.0.0.7:5961"));
    std::vector<MISOLibNDISourceInfoPtr> sources{cam1};
    std::unique_ptr<NDIInputViewModel> vm;
};

} // namespace

// Goes through all sixteen pairs of modes. Each row starts with a new model brought into `from`,
// throws those calls away, and compares the calls of the second switch in exact order.
TEST_F(InputSourceViewModelTest, EverySwitchOfTheCameraSourceTellsEachNeighbourItsPart)
{
    struct Row {
        M from, to;
        QStringList calls; // in order
        const char* flags;  // ndi, sdi, aja enabled afterwards
    };
    // Each real change ends with these two, whichever way it goes; choosing the mode already in
    // force expects no call at all.
    const QStringList tail{"mic capture", "outputs"};
    // The device model is told before the camera changes its source, and the bridge is on before
    // anything is connected to it. NDI then connects the saved source itself, while SDI and AJA
    // leave that to the reconnect call.
    const QStringList toNDI{"dm activate ndi", "camera source 1", "camera on", "bridge ndi on", "ndi connect STUDIO (Cam 1) video"};
    const QStringList toSDI{"dm activate sdi", "camera source 2", "camera on", "bridge sdi on", "reconnect sdi"};
    const QStringList toAJA{"dm activate aja", "camera source 3", "camera on", "bridge aja on", "reconnect aja"};
    // On the way back the bridge stops first, then the device model restores its camera, and only
    // after that does the virtual camera drop to source 0 and go off. The refresh comes last so
    // that it reads the lists after the restore.
    auto back = [](const char* mode) {
        return QStringList{QStringLiteral("bridge %1 off").arg(mode), QStringLiteral("dm deactivate %1 restore").arg(mode),
                           "camera source 0", "camera off", "dm refresh"};
    };
    const std::vector<Row> rows = {
        {M::Hardware, M::Hardware, {}, "---"},
        {M::Hardware, M::NDI, toNDI + tail, "N--"},
        {M::Hardware, M::SDI, toSDI + tail, "-S-"},
        {M::Hardware, M::AJA, toAJA + tail, "--A"},
        {M::NDI, M::Hardware, back("ndi") + tail, "---"},
        {M::NDI, M::NDI, {}, "N--"},
        // From one raw input to another the device model hears only the activation.
        {M::NDI, M::SDI, QStringList{"bridge ndi off"} + toSDI + tail, "-S-"},
        {M::NDI, M::AJA, QStringList{"bridge ndi off"} + toAJA + tail, "--A"},
        {M::SDI, M::Hardware, back("sdi") + tail, "---"},
        {M::SDI, M::NDI, QStringList{"bridge sdi off"} + toNDI + tail, "N--"},
        {M::SDI, M::SDI, {}, "-S-"},
        {M::SDI, M::AJA, QStringList{"bridge sdi off"} + toAJA + tail, "--A"},
        {M::AJA, M::Hardware, back("aja") + tail, "---"},
        {M::AJA, M::NDI, QStringList{"bridge aja off"} + toNDI + tail, "N--"},
        {M::AJA, M::SDI, QStringList{"bridge aja off"} + toSDI + tail, "-S-"},
        {M::AJA, M::AJA, {}, "--A"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(inputSourceModeText(r.from), inputSourceModeText(r.to)).toStdString());
        // The NDI rows expect a connect to cam1, and this saved name is how the model finds it
        // among the sources.
        UserDefaults::shared().setString("ndiInputSourceName", cam1->fullName);
        make();
        vm->setInputSourceMode(r.from);
        take();
        // A first switch to NDI leaves cam1 connected. Clearing the name lets the second switch
        // start without a connection in every row.
        connected.clear();
        vm->setInputSourceMode(r.to);
        EXPECT_EQ(take(), r.calls);
        EXPECT_EQ(flags(), QString::fromLatin1(r.flags));
        if (r.to == M::Hardware && r.from != M::Hardware) {
            // Returning to the hardware camera also returns the microphone to hardware and removes
            // its stored choice, so a restart does not bring the source audio back.
            EXPECT_EQ(vm->micSourceMode.get(), MicSourceMode::HardwareMic);
            EXPECT_FALSE(UserDefaults::shared().contains("virtualInputMicSourceMode"));
            // The meeting client reports the restored camera a moment later: the lists are read again.
            advance(499ms);
            EXPECT_EQ(take(), QStringList{});
            // The second refresh is due exactly 500 ms after the switch: nothing at 499 ms, one
            // line a millisecond later. The immediate refresh was already taken with the row's
            // calls.
            advance(1ms);
            EXPECT_EQ(take(), QStringList{"dm refresh"});
        }
        vm.reset();
        // Without this the next make() would find the old flag and start in the last row's mode
        // instead of hardware.
        for (const char* k : {"ndiInputEnabled", "sdiInputEnabled", "ajaInputEnabled"})
            UserDefaults::shared().remove(k);
    }
}

TEST_F(InputSourceViewModelTest, AStoredSourceWaitsForTheDevicesAndComesBackAfterARestart)
{
    auto& d = UserDefaults::shared();
    d.setBool("sdiInputEnabled", true);
    // The stored 7 is read as source audio, even while the activation of the camera source is
    // still waiting.
    d.setInteger("virtualInputMicSourceMode", 7);
    devices.notReady = true;
    make();
    EXPECT_EQ(vm->micSourceMode.get(), MicSourceMode::SourceAudio);
    // While the start is deferred no neighbour hears anything, and the mode still reads Hardware
    // although the stored flag says SDI.
    EXPECT_EQ(take(), QStringList{});
    EXPECT_TRUE(console.contains("[NDI-VM] Deferring activation until devices are ready (pending=2)"));
    EXPECT_EQ(vm->inputSourceMode.get(), M::Hardware);
    NotificationCenter::shared().post(QString::fromLatin1(MOSCDevicesReadyNotification));
    EXPECT_EQ(vm->inputSourceMode.get(), M::SDI);
    EXPECT_TRUE(console.contains("[NDI-VM] Devices ready — activating deferred mode 2"));
    EXPECT_TRUE(take().contains("camera source 2"));
    // The pending mode is used up by the first notification, so a second one must not activate SDI
    // again.
    NotificationCenter::shared().post(QString::fromLatin1(MOSCDevicesReadyNotification));
    EXPECT_EQ(take(), QStringList{});

    // A restart with the lists ready applies the stored choice at once.
    vm.reset();
    // The enabled flag is still in the defaults from the first run, so the new model needs no
    // notification and is in SDI as soon as it is made.
    devices.notReady = false;
    make();
    EXPECT_EQ(vm->inputSourceMode.get(), M::SDI);
    EXPECT_TRUE(take().contains("bridge sdi on"));
}

TEST_F(InputSourceViewModelTest, TheSavedNDISourceIsConnectedWhenItComesBackAndAfterARestart)
{
    // With nothing discovered, the connection below works only because connectToSource is given
    // the source itself; a lookup by name would find none.
    sources.clear();
    make();
    vm->connectToSource(cam1, 0);
    vm->setInputSourceMode(M::NDI);
    take();
    // The source goes away and the bridge lets it go; it is looked for, not forgotten.
    connected.clear();
    // The saved name is still there but no source matches it, so the model writes a line and calls
    // no neighbour.
    vm->refreshSourceList();
    EXPECT_TRUE(console.contains(
        "[NDI-VM] attemptReconnect — source {E}STUDIO (Cam 1){/E} not among 0 discovered source(s); will retry when the source "
        "list changes"));
    EXPECT_EQ(take(), QStringList{});
    sources = {std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("beta (x)"), QString()),
               std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("Alpha (y)"), QString()), cam1,
               std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("gamma (z)"), QString())};
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibNDISourceListDidChangeNotification));
    EXPECT_EQ(take(), QStringList{"ndi connect STUDIO (Cam 1) video"});
    // Sorted without regard to case: by character code the capitals would come first, giving
    // Alpha, STUDIO, beta, gamma.
    EXPECT_EQ(vm->sortedMachineNames.get(), (QStringList{"Alpha", "beta", "gamma", "STUDIO"}));
    // Audio never changes the saved source.
    vm->connectToSource(sources[0], 1);
    EXPECT_EQ(vm->selectedSourceName.get(), cam1->fullName);

    // The next start finds the camera source and the saved source again.
    vm.reset();
    // Cleared so that the new model has to make the connection itself; the take() below drops the
    // audio connect from the list.
    connected.clear();
    take();
    make();
    EXPECT_EQ(vm->inputSourceMode.get(), M::NDI);
    EXPECT_TRUE(take().contains("ndi connect STUDIO (Cam 1) video"));
    // An operator reset rebuilds the receiver for the saved source.
    EXPECT_TRUE(vm->restartActiveRawVideoInput());
    // The camera is set to its source and switched on again before the reset. The disconnect and
    // the connect come after the reset line because they belong to the rebuild it runs.
    EXPECT_EQ(take(), (QStringList{"camera source 1", "camera on", "camera reset (operator reset)", "ndi disconnect",
                                   "ndi connect STUDIO (Cam 1) video"}));
}

TEST_F(InputSourceViewModelTest, StoredAJASelectionsOutsideTheirRangeAreIgnoredWithALine)
{
    QStringList lines;
    // The writer refers to the local list, so it is removed at the end of the test before the list
    // goes.
    setCardModelConsoleWriter([&](const QString& l) { lines << l; });
    struct Row {
        const char* name;
        QVariant id, channel;
        QVariant wantID;
        int wantChannel;
        // Whether the model is expected to write anything to the console for this row; the text
        // itself is not compared.
        bool line;
    };
    // 4294967298 is 2^32 + 2, so cutting it to 32 bits would give the believable channel 2; the
    // model must fall back to 0. An id that cannot be used becomes an empty QVariant and leaves
    // the channel as stored. An id of a wrong type is dropped without a line.
    const Row rows[] = {
        {"a text id and channel 2", QStringLiteral("AJA-0001"), 2, QStringLiteral("AJA-0001"), 2, false},
        {"a number id", qint64(70001), 1, qint64(70001), 1, false},
        {"a channel beyond 32 bits", QStringLiteral("AJA-0001"), QStringLiteral("4294967298"), QStringLiteral("AJA-0001"), 0, true},
        {"a channel that is no number", QStringLiteral("AJA-0001"), QStringLiteral("two"), QStringLiteral("AJA-0001"), 0, true},
        {"an id beyond 64 bits", 1e30, 1, QVariant(), 1, true},
        {"an id of another type", QVariant(QStringList{"a"}), 1, QVariant(), 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        lines.clear();
        auto& d = UserDefaults::shared();
        // Both values are stored before the model is made, as they would be at a program start.
        d.setValue("ajaInputDevicePersistentID", r.id);
        d.setValue("ajaInputDeviceChannelIndex", r.channel);
        AJAInputViewModel aja;
        EXPECT_EQ(aja.selectedDevicePersistentID(), r.wantID);
        EXPECT_EQ(aja.selectedChannelIndex(), r.wantChannel);
        EXPECT_EQ(!lines.isEmpty(), r.line) << lines.join('\n').toStdString();
    }
    setCardModelConsoleWriter(nullptr);
}

// A card that an audio input uses stays listed while it is unplugged, once,
// and returns to the available list when plugged in again; a card no audio
// input uses simply goes.
TEST_F(InputSourceViewModelTest, CardsThatAudioInputsUseStayListedWhileUnplugged)
{
    std::vector<MISOLibBMDInputSourceInfo> bmd;
    SDIInputViewModel::Neighbours sn;
    // Both neighbours read the local variables by reference, so each refresh sees the cards and
    // audio use that the current row has set.
    sn.devices = [&] { return bmd; };
    std::set<std::int64_t> bmdAudio{700};
    sn.audioUsedIDs = [&] { return bmdAudio; };
    SDIInputViewModel sdi(sn);
    // Keeps the order of the model's list, so the comparison checks order and duplicates as well
    // as content.
    auto ids = [](const auto& list) {
        QStringList out;
        for (const auto& d : list)
            out << QString::number(d.persistentID);
        return out.join(u',');
    };
    const MISOLibBMDInputSourceInfo deck{QStringLiteral("Deck"), 700}, spare{QStringLiteral("Spare"), 900};
    struct BMDRow {
        const char* what;
        std::vector<MISOLibBMDInputSourceInfo> plugged;
        std::set<std::int64_t> audio;
        const char *available, *saved;
    };
    // The rows run in order on one model and build on each other. Spare (900) vanishes in the
    // second row because no audio input uses it, while Deck (700) moves to the saved list. The
    // last row pulls Deck out again with no audio use, and it is not kept.
    const BMDRow bmdRows[] = {
        {"both plugged in", {deck, spare}, {700}, "700,900", ""},
        {"both pulled out: the one with audio stays", {}, {700}, "", "700"},
        {"still out: kept once", {}, {700}, "", "700"},
        {"plugged in again", {deck}, {700}, "700", ""},
        {"pulled out once no audio input uses it", {}, {}, "", ""},
    };
    for (const auto& r : bmdRows) {
        SCOPED_TRACE(r.what);
        bmd = r.plugged;
        bmdAudio = r.audio;
        sdi.refreshDeviceList();
        EXPECT_EQ(ids(sdi.availableInputDevices.get()), QString::fromLatin1(r.available));
        EXPECT_EQ(ids(sdi.savedDisconnectedInputDevices.get()), QString::fromLatin1(r.saved));
    }

    // AJA channels, matched by the card's token and the channel.
    std::vector<MISOLibAJAInputSourceInfo> aja;
    AJAInputViewModel::Neighbours an;
    an.devices = [&] { return aja; };
    an.token = [](const QVariant& id) { return id.toString(); };
    // Use is counted per channel and not per card: channel 2 of AJ1 is taken, channel 1 is free.
    an.audioUsedChannels = [] { return std::set<std::pair<QString, int>>{{QStringLiteral("AJ1"), 2}}; };
    AJAInputViewModel card(an);
    auto channels = [](const auto& list) {
        QStringList out;
        for (const auto& c : list)
            out << QStringLiteral("%1#%2").arg(c.persistentID.toString()).arg(c.channelIndex);
        return out.join(u',');
    };
    // Both entries carry the same card id and differ only in the channel, so a match by id alone
    // would keep both when the card goes.
    const MISOLibAJAInputSourceInfo one{QStringLiteral("Card (1)"), QStringLiteral("AJ1"), 1},
        two{QStringLiteral("Card (2)"), QStringLiteral("AJ1"), 2};
    aja = {one, two};
    card.refreshDeviceList();
    // The used channel in both lists before the card goes: it is kept once.
    card.savedDisconnectedInputDevices.set({two});
    aja = {};
    card.refreshDeviceList();
    // Channel 1 is gone and channel 2 is kept. Adding it without looking at the saved list would
    // give "AJ1#2,AJ1#2".
    EXPECT_EQ(channels(card.availableInputDevices.get()), QString());
    EXPECT_EQ(channels(card.savedDisconnectedInputDevices.get()), QStringLiteral("AJ1#2"));
    aja = {one, two};
    card.refreshDeviceList();
    EXPECT_EQ(channels(card.availableInputDevices.get()), QStringLiteral("AJ1#1,AJ1#2"));
    EXPECT_EQ(channels(card.savedDisconnectedInputDevices.get()), QString());
}
