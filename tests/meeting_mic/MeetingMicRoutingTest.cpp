// Which input channel is the meeting microphone: the matrices, the one
// route they come to in the media core, and their store.

#include "MeetingMicTestSupport.h"

#include "support/LogTap.h"

#include "audio/inputs/AudioInputPort.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using audioin::AudioInputDevice;
using audioin::AudioManagementMode;
using meetingmic::MeetingMicrophoneRoutingManager;

namespace {

class MeetingMicRoutingTest : public MeetingMicFixture {
protected:
    using Matrix = MeetingMicrophoneRoutingManager::Matrix;

    void SetUp() override
    {
        MeetingMicFixture::SetUp();
        makeMic();
        a = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(7, QStringLiteral("desk"), QStringLiteral("Desk"), 8));
        b = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(9, QStringLiteral("usb"), QStringLiteral("USB"), 2));
        routing = std::make_unique<MeetingMicrophoneRoutingManager>();
        routing->setNeighbours(neighbours());
        routing->configureDevice(a->cachedAudioDeviceID.get(), 8);
        routing->configureDevice(b->cachedAudioDeviceID.get(), 2);
        takeLines();
    }
    void TearDown() override
    {
        routing.reset();
        MeetingMicFixture::TearDown();
    }
    MeetingMicrophoneRoutingManager::Neighbours neighbours()
    {
        MeetingMicrophoneRoutingManager::Neighbours n;
        n.audioManagementMode = [this] { return mode; };
        n.selectedInputDevices = [this] { return std::vector<AudioInputDevice::Ptr>{a, b}; };
        n.syncRawAudioInputState = [this](const AudioInputDevice::Ptr& d) { syncs.push_back(d); };
        n.inputEndpoint = [this](const audioin::AudioDeviceIdentifier& id) {
            return id == a->cachedAudioDeviceID.get() ? port->id() : media::EndpointId{};
        };
        n.microphone = [this] { return mic.get(); };
        n.setMicSourceMode = [this](meetingmic::MicSourceMode m) { micSourceModes.push_back(m); };
        return n;
    }
    // The meeting-mic routes in force: (source, key).
    std::vector<std::pair<media::EndpointId, std::int64_t>> micRoutes() const
    {
        std::vector<std::pair<media::EndpointId, std::int64_t>> out;
        media::MediaCore::shared().routes()->audio->forEach([&](const media::AudioRoute& r) {
            if (r.sink == mic->sinkEndpoint())
                out.emplace_back(r.source, r.key);
        });
        return out;
    }
    Matrix column0(std::initializer_list<int> routed, int rows) const
    {
        Matrix m(std::size_t(rows), std::vector<bool>(2, false));
        for (int r : routed)
            m[std::size_t(r)][0] = true;
        return m;
    }

    AudioManagementMode mode = AudioManagementMode::mivoIsoManaged;
    AudioInputDevice::Ptr a, b;
    std::unique_ptr<MeetingMicrophoneRoutingManager> routing;
    std::vector<AudioInputDevice::Ptr> syncs;
    std::vector<meetingmic::MicSourceMode> micSourceModes;
};

} // namespace

TEST_F(MeetingMicRoutingTest, MatricesAreSizedWithoutLosingCells)
{
    const auto id = audioin::AudioDeviceIdentifier::coreAudio(40, QStringLiteral("new"));
    routing->configureDevice(id, 2);
    EXPECT_EQ(routing->matrix(id), Matrix(2, std::vector<bool>(2, false)));
    ASSERT_TRUE(routing->loadSettings(QJsonDocument::fromJson(R"({"deviceMatrices":[{"id":{"coreAudio":{"audioDeviceID":40,"sourceName":"new"}},"matrix":[[false],[false,true,true]]}]})").object(), nullptr));
    routing->configureDevice(id, 1);
    EXPECT_EQ(routing->matrix(id), (Matrix{{false, false}, {false, true}})) << "rows kept, widened to two, extra cells dropped";
    routing->configureDevice(id, 4);
    EXPECT_EQ(routing->matrix(id), (Matrix{{false, false}, {false, true}, {false, false}, {false, false}}));
}

// Ticking a channel makes it the only route; the route in the core follows.
TEST_F(MeetingMicRoutingTest, ReplaceRoutingMakesTheOnlyRoute)
{
    ASSERT_TRUE(routing->replaceRouting(b, 1, 0));
    EXPECT_EQ(routing->selectedDevice.get(), b);
    EXPECT_TRUE(micRoutes().empty()) << "the USB input does not run: no route";
    ASSERT_TRUE(routing->replaceRouting(a, 3, 0));
    EXPECT_EQ(routing->matrix(b->cachedAudioDeviceID.get()), column0({}, 2));
    EXPECT_EQ(routing->matrix(a->cachedAudioDeviceID.get()), column0({3}, 8));
    EXPECT_EQ(routing->selectedDevice.get(), a);
    EXPECT_EQ(routing->selectedInputChannel(), 3);
    EXPECT_EQ(micRoutes(), (std::vector<std::pair<media::EndpointId, std::int64_t>>{{port->id(), 4}}));
    EXPECT_TRUE(mic->enabled()) << "the routed hook switched the microphone on";

    // Meeting-client managed: the cells move, the selection stays, no route.
    mode = AudioManagementMode::mivoManaged;
    syncs.clear();
    ASSERT_TRUE(routing->replaceRouting(b, 0, 0));
    EXPECT_EQ(routing->selectedDevice.get(), a);
    EXPECT_EQ(syncs, std::vector<AudioInputDevice::Ptr>{b});
    EXPECT_TRUE(micRoutes().empty());
    EXPECT_FALSE(mic->enabled());
}

// A refused replace changes no route, logs, and still raises the revision.
TEST_F(MeetingMicRoutingTest, RefusedChangesLeaveEveryRoute)
{
    ASSERT_TRUE(routing->replaceRouting(a, 2, 0));
    const auto unknown = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(99, QStringLiteral("x"), QStringLiteral("X"), 2));
    struct Case {
        const char* name;
        std::function<bool()> call;
        QString line;
    };
    const std::vector<Case> cases = {
        {"an input without a matrix", [&] { return routing->replaceRouting(unknown, 0, 0); },
         "[2] [MeetingMicRouting] replaceRouting rejected: inputChannel=0 meetingMicChannel=0 matrixRows=-1 device={E}"},
        {"meeting-mic channel 2", [&] { return routing->replaceRouting(b, 0, 2); },
         "[2] [MeetingMicRouting] replaceRouting rejected: inputChannel=0 meetingMicChannel=2 matrixRows=2"},
        {"a channel beyond the rows", [&] { return routing->replaceRouting(b, 5, 0); },
         "replaceRouting rejected: inputChannel=5 meetingMicChannel=0 matrixRows=2"},
        {"setRouting beyond the rows", [&] { return routing->setRouting(true, b, 2, 0); },
         "[2] [MeetingMicRouting] setRouting rejected: inputChannel=2 meetingMicChannel=0 matrixRows=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto revision = routing->routingRevision.get();
        takeLines();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(routing->matrix(a->cachedAudioDeviceID.get()), column0({2}, 8));
        EXPECT_EQ(routing->selectedDevice.get(), a);
        EXPECT_EQ(micRoutes().size(), 1u);
        EXPECT_EQ(routing->routingRevision.get(), revision + 1);
        EXPECT_EQ(countOf(takeLines(), c.line), 1);
    }
}

// Two ticked channels would be two voices interleaved into one packet stream:
// only the last one ticked stays; clearing a cell of the selected input
// leaves it selected while it still feeds the microphone.
TEST_F(MeetingMicRoutingTest, OneRouteCarriesAudioAndTheSelectionFollowsIt)
{
    ASSERT_TRUE(routing->setRouting(true, a, 1, 0));
    ASSERT_TRUE(routing->setRouting(true, a, 5, 0));
    EXPECT_EQ(routing->matrix(a->cachedAudioDeviceID.get()), column0({5}, 8));
    EXPECT_EQ(micRoutes().size(), 1u);
    ASSERT_TRUE(routing->setRouting(true, a, 6, 1)); // column 1: stored and counted, never heard
    EXPECT_EQ(routing->getNumberOfRoutedChannels(*a), 2);
    EXPECT_EQ(routing->routedInputChannels(a->cachedAudioDeviceID.get()), (std::set<int>{5, 6}));
    ASSERT_TRUE(routing->setRouting(false, a, 6, 1));
    EXPECT_EQ(routing->selectedDevice.get(), a) << "channel 5 still feeds the microphone";
    EXPECT_EQ(micRoutes().size(), 1u);
    ASSERT_TRUE(routing->setRouting(false, a, 5, 0));
    EXPECT_EQ(routing->selectedDevice.get(), nullptr);
    EXPECT_TRUE(micRoutes().empty());
    EXPECT_FALSE(routing->hasAnyMeetingMicRoute());
}

// An observer of the revision may ask the manager (and change it) from its notification.
TEST_F(MeetingMicRoutingTest, ObserversSeeTheNewStateAndMayCallBack)
{
    std::vector<std::optional<int>> seen;
    auto sub = routing->routingRevision.observe([&](const std::uint64_t&, const std::uint64_t&) {
        seen.push_back(routing->selectedInputChannel());
        if (seen.size() == 1)
            routing->configureDevice(a->cachedAudioDeviceID.get(), 10);
    });
    ASSERT_TRUE(routing->replaceRouting(a, 4, 0));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], 4);
    EXPECT_EQ(routing->matrix(a->cachedAudioDeviceID.get()).size(), 10u);
}

// A store that cannot be read changes nothing and comes back unchanged at the
// next save; an entry that cannot be read is dropped with a line, the rest
// loads; a readable store restores the selection and is reduced to one route.
TEST_F(MeetingMicRoutingTest, StoredMatricesGoodAndBad)
{
    ASSERT_TRUE(routing->replaceRouting(a, 2, 0));
    const auto before = routing->encode();
    const QString aId = QString::fromUtf8(QJsonDocument(a->cachedAudioDeviceID.get().encode()).toJson(QJsonDocument::Compact));
    struct Bad {
        const char* name;
        QString json;
        QString error;
    };
    const std::vector<Bad> badEntries = {
        {"a cell that is not a boolean", R"({"deviceMatrices":[{"id":)" + aId + R"(,"matrix":[[1,0]]}]})",
         "stored entry 0 dropped (a cell of"},
        {"an identifier that cannot be read", R"({"deviceMatrices":[{"id":{"coreAudio":{},"sdi":{}},"matrix":[]}]})",
         "stored entry 0 dropped ("},
        {"an input named twice", R"({"deviceMatrices":[{"id":)" + aId + R"(,"matrix":[[false,false]]},{"id":)" + aId +
                                     R"(,"matrix":[[true,false]]}]})",
         "stored entry 1 dropped (it names the input"},
    };
    for (const auto& c : badEntries) {
        SCOPED_TRACE(c.name);
        test::LogTap log;
        log.take();
        QString error;
        EXPECT_TRUE(routing->loadSettings(QJsonDocument::fromJson(c.json.toUtf8()).object(), &error));
        EXPECT_EQ(test::LogTap::count(log.take(), 2, QStringLiteral("Meeting microphone routing: ") + c.error), 1);
    }
    QString reloadError;
    ASSERT_TRUE(routing->loadSettings(before, &reloadError)) << "back to the stored routes";
    const std::vector<Bad> bad = {
        {"not a list", R"({"deviceMatrices":{"id":1}})", "\"deviceMatrices\" is not a list"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const QJsonObject store = QJsonDocument::fromJson(c.json.toUtf8()).object();
        QString error;
        EXPECT_FALSE(routing->loadSettings(store, &error));
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        EXPECT_EQ(routing->matrix(a->cachedAudioDeviceID.get()), column0({2}, 8));
        EXPECT_EQ(routing->selectedDevice.get(), a);
        EXPECT_EQ(routing->encode(), store) << "written back as it was";
    }
    // A change makes the store ours again.
    routing->configureDevice(b->cachedAudioDeviceID.get(), 2);
    ASSERT_TRUE(routing->replaceRouting(a, 2, 0));
    EXPECT_EQ(routing->encode(), before);

    // A readable store with two routes: the selection is restored (the inputs model's order) and one route stays.
    routing->selectedDevice.set(nullptr);
    const QString bId = QString::fromUtf8(QJsonDocument(b->cachedAudioDeviceID.get().encode()).toJson(QJsonDocument::Compact));
    const QString two = R"({"deviceMatrices":[{"id":)" + bId + R"(,"matrix":[[true,false],[false,false]]},{"id":)" + aId +
                        R"(,"matrix":[[false,false],[false,false],[false,false],[true,false],[false,false],[false,false],[false,false],[false,false]]}]})";
    ASSERT_TRUE(routing->loadSettings(QJsonDocument::fromJson(two.toUtf8()).object(), nullptr));
    EXPECT_EQ(routing->selectedDevice.get(), a);
    EXPECT_EQ(routing->selectedInputChannel(), 3);
    EXPECT_EQ(routing->matrix(b->cachedAudioDeviceID.get()), column0({}, 2));
    EXPECT_EQ(micRoutes(), (std::vector<std::pair<media::EndpointId, std::int64_t>>{{port->id(), 4}}));
}

// A stored routing that feeds the microphone from several channels keeps
// one: the first chosen input's lowest routed channel. What was cleared is
// said once, naming the inputs, also when the store was read before the
// inputs model was connected; the next save holds only the kept route.
TEST_F(MeetingMicRoutingTest, ExtraStoredRoutesAreClearedWithOneLineNamingThem)
{
    const auto entry = [](const AudioInputDevice::Ptr& d, std::initializer_list<std::pair<int, int>> cells) {
        QJsonArray rows;
        for (std::uint32_t r = 0; r < d->cachedInputChannelCount.get(); ++r) {
            bool c0 = false, c1 = false;
            for (auto [row, column] : cells)
                if (row == int(r))
                    (column == 0 ? c0 : c1) = true;
            rows.append(QJsonArray{c0, c1});
        }
        return QJsonObject{{"id", d->cachedAudioDeviceID.get().encode()}, {"matrix", rows}};
    };
    struct Case {
        const char* what;
        QJsonArray stored;
        bool neighboursLater; // read before the inputs model is connected
        std::vector<int> keptOnDesk, keptOnUsb;
        QString line; // empty: no line
    };
    const Case cases[] = {
        {"routes on two inputs", {entry(b, {{0, 0}}), entry(a, {{3, 0}})}, false, {3}, {},
         "stored routes cleared, as only one channel can feed the meeting microphone: channel 1 of {E}USB{/E}; "
         "kept: channel 4 of {E}Desk{/E}"},
        {"two routes on one input", {entry(a, {{5, 0}, {2, 0}, {6, 0}}), entry(b, {})}, false, {2}, {},
         "stored routes cleared, as only one channel can feed the meeting microphone: channel 6 of {E}Desk{/E}, "
         "channel 7 of {E}Desk{/E}; kept: channel 3 of {E}Desk{/E}"},
        {"read before the inputs model", {entry(b, {{1, 0}}), entry(a, {{0, 0}})}, true, {0}, {},
         "channel 2 of {E}USB{/E}; kept: channel 1 of {E}Desk{/E}"},
        {"one route", {entry(a, {{4, 0}}), entry(b, {})}, false, {4}, {}, {}},
        {"a column-1 cell beside the route", {entry(a, {}), entry(b, {{1, 0}, {0, 1}})}, false, {}, {1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        routing = std::make_unique<MeetingMicrophoneRoutingManager>();
        if (!c.neighboursLater)
            routing->setNeighbours(neighbours());
        test::LogTap log;
        log.take();
        ASSERT_TRUE(routing->loadSettings(QJsonObject{{"deviceMatrices", c.stored}}, nullptr));
        const QString stem = QStringLiteral("[MeetingMicRouting] stored routes cleared");
        if (c.neighboursLater) {
            EXPECT_EQ(test::LogTap::count(log.take(), 2, stem), 0);
            EXPECT_EQ(routing->selectedDevice.get(), nullptr) << "nothing tells yet which route to keep";
            routing->setNeighbours(neighbours());
        }
        routing->setNeighbours(neighbours()); // connected again: nothing more is cleared
        const auto lines = log.take();
        EXPECT_EQ(test::LogTap::count(lines, 2, stem), c.line.isEmpty() ? 0 : 1);
        if (!c.line.isEmpty()) {
            EXPECT_EQ(test::LogTap::count(lines, 2, c.line), 1);
        }
        for (const auto& [d, kept] : {std::pair{a, c.keptOnDesk}, std::pair{b, c.keptOnUsb}}) {
            const auto m = routing->matrix(d->cachedAudioDeviceID.get());
            ASSERT_EQ(m.size(), d->cachedInputChannelCount.get());
            for (std::size_t r = 0; r < m.size(); ++r)
                EXPECT_EQ(m[r][0], std::count(kept.begin(), kept.end(), int(r)) == 1)
                    << d->cachedName.get().toStdString() << " channel " << r + 1;
        }
    }
}

// Rows kept beyond a count that shrank route nothing the operator can see:
// the section header does not count them.
TEST_F(MeetingMicRoutingTest, RoutedChannelCountLeavesOutRowsBeyondTheInputsChannels)
{
    ASSERT_TRUE(routing->setRouting(true, a, 1, 0));
    ASSERT_TRUE(routing->setRouting(true, a, 6, 1));
    EXPECT_EQ(routing->getNumberOfRoutedChannels(*a), 2);
    a->cachedInputChannelCount.set(4);
    EXPECT_EQ(routing->getNumberOfRoutedChannels(*a), 1);
}

// In "MivoISO managed" mode the inputs model holds the program's microphone
// registered: a route that goes away (box cleared, input unplugged) leaves it
// registered, so the meeting client's own microphone never goes live unasked.
TEST_F(MeetingMicRoutingTest, TheMicrophoneHeldByTheModelStaysRegisteredWithoutARoute)
{
    mic->setEnabled(true); // the model's sync in this mode
    ASSERT_TRUE(routing->replaceRouting(a, 2, 0));
    ASSERT_EQ(micRoutes().size(), 1u);
    ASSERT_TRUE(mic->isRegistered());
    takeLines();
    ASSERT_TRUE(routing->setRouting(false, a, 2, 0));
    ASSERT_TRUE(micRoutes().empty());
    EXPECT_TRUE(mic->enabled());
    EXPECT_TRUE(mic->isRegistered());
    EXPECT_EQ(countOf(takeLines(), QStringLiteral("Deregistered")), 0);

    // The model lets go (the client manages its microphone): it deregisters.
    mic->setEnabled(false);
    EXPECT_FALSE(mic->isRegistered());
}

// A source the server renumbered: its route is kept under the new number,
// whether or not that number was sized first, and none is left under the old.
TEST_F(MeetingMicRoutingTest, ARenumberedInputKeepsItsRouteUnderItsNewNumber)
{
    for (const bool sizedFirst : {false, true}) {
        SCOPED_TRACE(sizedFirst ? "new number sized first" : "new number unknown");
        ASSERT_TRUE(routing->replaceRouting(a, 5, 0));
        const auto from = a->cachedAudioDeviceID.get();
        const auto to = audioin::AudioDeviceIdentifier::coreAudio(sizedFirst ? 70 : 71, QStringLiteral("desk"));
        if (sizedFirst)
            routing->configureDevice(to, 8);
        a->cachedAudioDeviceID.set(to);
        routing->migrateDeviceID(from, to);
        routing->configureDevice(to, 8);
        EXPECT_EQ(routing->matrix(to), column0({5}, 8));
        EXPECT_TRUE(routing->matrix(from).empty());
        EXPECT_TRUE(routing->isSelectedAsMeetingMic(to, 5));
        EXPECT_EQ(routing->selectedDevice.get(), a);
    }
}

// The input that comes to feed the meeting microphone tells the camera side
// where its sound comes from: a sound-server input is a microphone, a source
// or card input is that source's own sound. Only the operator's routing says
// so: a selection restored from the store, the client-managed mode and a
// talkback microphone leave the camera side as it is.
TEST_F(MeetingMicRoutingTest, TheRoutedInputSetsTheCameraSidesMicrophoneSource)
{
    using meetingmic::MicSourceMode;
    auto ndi = AudioInputDevice::fromNDI(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("STUDIO (Cam)"), QStringLiteral("10.0.0.9:5961")));
    auto card = AudioInputDevice::fromSDI({"DeckLink 1", 11, 2, true});
    auto talk = AudioInputDevice::fromDevice(MISOLibAudioDevice::input(12, QStringLiteral("talk"), QStringLiteral("Talk"), 1));
    talk->deviceRole = audioin::AudioInputDeviceRole::talkbackMic;
    for (const auto& d : {ndi, card, talk})
        routing->configureDevice(d->cachedAudioDeviceID.get(), 2);
    struct Case {
        const char* what;
        AudioManagementMode mode;
        AudioInputDevice::Ptr device;
        std::vector<MicSourceMode> told;
    };
    const std::vector<Case> cases{
        {"sound-server input", AudioManagementMode::mivoIsoManaged, a, {MicSourceMode::hardwareMic, MicSourceMode::hardwareMic}},
        {"NDI source", AudioManagementMode::mivoIsoManaged, ndi, {MicSourceMode::sourceAudio, MicSourceMode::sourceAudio}},
        {"Blackmagic input", AudioManagementMode::mivoIsoManaged, card, {MicSourceMode::sourceAudio, MicSourceMode::sourceAudio}},
        // The role says nothing; the capture, from a sound-server input, says microphone.
        {"talkback microphone", AudioManagementMode::mivoIsoManaged, talk, {MicSourceMode::hardwareMic}},
        {"client-managed", AudioManagementMode::mivoManaged, ndi, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mode = c.mode;
        routing->selectedDevice = nullptr;
        micSourceModes.clear();
        ASSERT_TRUE(routing->replaceRouting(c.device, 0, 0));
        EXPECT_EQ(micSourceModes, c.told);
    }

    // Restored from the store: the selection follows the matrix, the camera side is not told.
    mode = AudioManagementMode::mivoIsoManaged;
    routing->selectedDevice = nullptr;
    micSourceModes.clear();
    routing->restoreSelectedDeviceFromMatrix({a, b, ndi});
    EXPECT_EQ(routing->selectedDevice.get(), ndi);
    EXPECT_TRUE(micSourceModes.empty());
    // Starting the selected input's capture (the camera source changed) says which it is.
    routing->startCaptureForSelectedDevice();
    EXPECT_EQ(micSourceModes, std::vector<MicSourceMode>{MicSourceMode::sourceAudio});
}
