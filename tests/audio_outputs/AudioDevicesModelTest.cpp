// Chosen output devices: channels made with the defaults, render nodes shared
// by channels that play the same source, rebinding after unplug and replug,
// sort orders and the stored form.

#include "AudioTestSupport.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace mivo;
using namespace mivo::test;

namespace {

using Mode = MISOAudioChannelMode;

// Checks what each output channel ends up playing after its settings, its device or the stored
// form change. A test first chooses virtual devices by uid, then writes a channel through its
// output node and reads back the render node that the device bound to it. The output node holds
// the wish, the render node holds the source that results, and several channels can point to one
// render node. Plugging and loading take effect at the next rescan, so those tests wait for it
// before they read. The settings view models are shared instances, so a test sets the values it
// depends on before it creates a device.
class AudioDevicesModel : public AudioFixture {
protected:
    // Sets channel `c` of the first device through its output node.
    void setChannel(int c, Mode mode, int selection = 0, const QString& language = {})
    {
        auto node = device(0)->outputNodes()[static_cast<std::size_t>(c)];
        // Language and selection come before the mode, so a channel that changes mode already has
        // its full source. With the mode first, it would briefly ask for a source made of the new
        // mode and the old selection.
        node->setLanguage(language);
        node->setSelectionIndex(selection);
        node->setMode(mode);
    }
    MISOAudioRenderNodePtr nodeOf(int c) { return device(0)->renderNodeOfChannel(c); }
    int nodesInUse()
    {
        int n = 0;
        // Mode off marks a free render node. This counts nodes and not channels: two channels that
        // share the mix add one.
        for (const auto& r : device(0)->renderNodes())
            n += r->mode != Mode::off;
        return n;
    }
};

TEST_F(AudioDevicesModel, NewChannelsTakeTheDefaultsOfTheirMoment)
{
    struct Row {
        PanPattern pattern;
        std::vector<unsigned> pans;
    };
    // Mono gives each of the eight channels pan 0; stereo alternates by index, so even indexes get
    // 1 and odd ones 2.
    const Row rows[] = {{PanPattern::mono, {0, 0, 0, 0, 0, 0, 0, 0}}, {PanPattern::stereo, {1, 2, 1, 2, 1, 2, 1, 2}}};
    for (const auto& row : rows) {
        auto& defaults = AdvancedAudioSettingsViewModel::shared();
        // The defaults must be in place before choose(), because channels take them once, when the
        // device is made.
        defaults.defaultPanPattern = row.pattern;
        defaults.defaultGainIndex = 3;
        defaults.defaultDelaySeconds = 0.25f;
        choose({QStringLiteral("iso8")});
        const auto d = lister().devices.get().back();
        ASSERT_EQ(d->outputNodes().size(), 8u);
        EXPECT_EQ(d->channelVisibility.get(), std::vector<bool>(8, true));
        const auto items = d->ingestor().outputItems();
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(d->outputNodes()[i]->pan(), row.pans[i]) << i;
            EXPECT_EQ(items[i]->pan(), row.pans[i]) << "the library item gets the pan too";
            EXPECT_EQ(items[i]->gainReduction(), 3u);
            EXPECT_FLOAT_EQ(items[i]->delay(), 0.25f);
        }
        // A later change of the defaults leaves existing channels alone.
        defaults.defaultPanPattern = PanPattern::mono;
        // Index 1 is the telling one: in the stereo row its pan is 2, so a channel that still
        // followed the defaults would now read 0.
        EXPECT_EQ(d->outputNodes()[1]->pan(), row.pans[1]);
        // Takes the device out, so the next row builds a new one under its own defaults.
        manager_->removeDevice(d);
    }
}

TEST_F(AudioDevicesModel, ChannelsAskingForTheSameSourceShareOneRenderNode)
{
    choose({QStringLiteral("iso8")});
    setChannel(0, Mode::mix);
    setChannel(1, Mode::mix);
    ASSERT_TRUE(nodeOf(0));
    EXPECT_EQ(nodeOf(0), nodeOf(1));
    EXPECT_EQ(nodeOf(0)->subscribers.size(), 2u);
    // Holds on to the node itself, since channel 0 lets go of it in the next step and could no
    // longer lead to it.
    const auto mix = nodeOf(0);
    // The subscriber count decides when a node is freed: it goes from 2 to 1 here and the node
    // plays on; the second channel takes it to 0 and the mode falls back to off.
    setChannel(0, Mode::off);
    EXPECT_EQ(mix->mode, Mode::mix) << "one channel still plays it";
    EXPECT_EQ(mix->subscribers.size(), 1u);
    setChannel(1, Mode::off);
    EXPECT_EQ(mix->mode, Mode::off) << "free again";

    setChannel(2, Mode::participant, 16778240);
    setChannel(3, Mode::participant, 16778240);
    setChannel(4, Mode::participant, 16779264);
    EXPECT_EQ(nodeOf(2), nodeOf(3));
    EXPECT_NE(nodeOf(2), nodeOf(4));
    EXPECT_EQ(nodeOf(4)->userID(), 16779264);
    // What the unique-speaker outputs skip: everyone a render node plays.
    EXPECT_EQ(manager_->renderedParticipantIDs(), (std::vector<std::int64_t>{16778240, 16779264}));

    setChannel(5, Mode::interpretation, 0, QStringLiteral("German"));
    setChannel(6, Mode::interpretation, 0, QStringLiteral("German"));
    setChannel(7, Mode::interpretation, 0, QStringLiteral("french"));
    EXPECT_EQ(nodeOf(5), nodeOf(6));
    EXPECT_NE(nodeOf(5), nodeOf(7));
    // Six channels are playing: indexes 2 to 4 need two participant nodes and 5 to 7 need two
    // language nodes, which makes four. The mix node was freed above and no longer counts.
    EXPECT_EQ(nodesInUse(), 4);
    EXPECT_EQ(device(0)->renderNodes().size(), 8u) << "one node per channel, made once";
}

TEST_F(AudioDevicesModel, AFullPoolStillServesAChannelThatChangesItsSource)
{
    choose({QStringLiteral("iso2")});
    setChannel(0, Mode::participant, 101);
    setChannel(1, Mode::participant, 102);
    // Both nodes of the pool are taken, by 101 and 102. Channel 0 can get 103 only if it gives up
    // its own node before it looks for a free one; asking first would find none and log the
    // message below.
    setChannel(0, Mode::participant, 103);
    ASSERT_TRUE(nodeOf(0));
    EXPECT_EQ(nodeOf(0)->mivoID, 103);
    EXPECT_EQ(nodeOf(1)->mivoID, 102);
    EXPECT_FALSE(takeLog().contains(QStringLiteral("1 no spare renderers - why??")));
}

TEST_F(AudioDevicesModel, OutputModeFollowsTheChosenVideoOutput)
{
    auto model = StreamManagerModel::create();
    auto share = MISOStream::create(QStringLiteral("Share"));
    share->mode = MISOStreamInputMode::ScreenShare;
    auto spot = MISOStream::create(QStringLiteral("Spot"));
    spot->mode = MISOStreamInputMode::Spotlight;
    model->append(share);
    model->append(spot);
    // The resolver is static and its lambda keeps a copy of the model pointer. It therefore
    // outlives this test's variables and has to be cleared at the end.
    MISOAudioDevice::setStreamModelResolver([model] { return model.get(); });
    manager_->setStreamModel(model);
    choose({QStringLiteral("iso8")});

    setChannel(0, Mode::output, 0);
    setChannel(1, Mode::output, 1);
    setChannel(2, Mode::output, 3); // only two outputs exist
    // The channel takes its source from the output's input mode: a screen share output becomes
    // activeShare, and a spotlight output becomes the participant it shows.
    EXPECT_EQ(nodeOf(0)->underlyingMode(), Mode::activeShare);
    EXPECT_EQ(nodeOf(1)->underlyingMode(), Mode::participant);
    EXPECT_EQ(nodeOf(1)->userID(), 0) << "the spotlight output shows nobody yet";
    // Only the stream changes here, the channel is not set again: the user id is looked up through
    // the output at the time of reading.
    spot->participant = MOSCParticipant::make(4242);
    EXPECT_EQ(nodeOf(1)->userID(), 4242);
    EXPECT_EQ(nodeOf(2)->underlyingMode(), Mode::off) << "follows no output: silent";
    // The labels count from 1 but the selection counts from 0, so selection 1 is "Output 2".
    EXPECT_EQ(device(0)->outputNodes()[0]->selectionOptions(2), (QStringList{"Output 1", "Output 2"}));
    // Index 3 was not put into output mode, so it has no outputs to offer.
    EXPECT_TRUE(device(0)->outputNodes()[3]->selectionOptions(2).isEmpty());
    MISOAudioDevice::setStreamModelResolver({});
}

TEST_F(AudioDevicesModel, UnplugAndReplugRebindsByNameWithRoutesIntact)
{
    choose({QStringLiteral("iso8")});
    setChannel(1, Mode::mix);
    // A route set over OSC changes only the library item, not the stored channel.
    device(0)->setRenderItemForMode(Mode::participant, 777, device(0)->ingestor().outputItems()[2]);
    // Like the route, this gain is set on the library item, so the check after the replug shows
    // whether item settings are carried over to the new binding.
    device(0)->ingestor().outputItems()[2]->setGainReduction(3);
    const auto oldID = device(0)->cachedAudioDeviceID;

    backend_->unplug(QStringLiteral("iso8"));
    waitForRescan();
    // The device entry stays in the list without a system device. It keeps its name, which is what
    // the replugged device is matched by.
    EXPECT_FALSE(device(0)->device());
    EXPECT_EQ(device(0)->name(), QStringLiteral("ISO Eight"));
    EXPECT_TRUE(takeLog().contains(QStringLiteral("3 Audio device gone offline - ISO Eight")));

    backend_->plug({QStringLiteral("iso8"), QStringLiteral("ISO Eight"), 8});
    waitForRescan();
    ASSERT_TRUE(device(0)->device());
    EXPECT_NE(device(0)->cachedAudioDeviceID, oldID) << "a new system id: bound by name";
    EXPECT_TRUE(takeLog().contains(QStringLiteral("3 found a previously orphaned audio device - ISO Eight")));
    ASSERT_TRUE(nodeOf(1));
    EXPECT_EQ(nodeOf(1)->mode, Mode::mix);
    ASSERT_TRUE(nodeOf(2));
    EXPECT_EQ(nodeOf(2)->mivoID, 777);
    // The old library item must leave the node when the new one joins; a leftover would make this
    // 2 and keep the node from being freed later.
    EXPECT_EQ(nodeOf(2)->subscribers.size(), 1u) << "no stale subscriber survives the rebinding";
    EXPECT_EQ(device(0)->ingestor().outputItems()[2]->gainReduction(), 3u);
}

TEST_F(AudioDevicesModel, RebindingToMoreChannelsGrowsChannelsAndPool)
{
    choose({QStringLiteral("iso2")});
    setChannel(0, Mode::mix);
    setChannel(1, Mode::participant, 5);
    ASSERT_EQ(device(0)->renderNodes().size(), 2u);
    // The backend lists the eight-channel device first and the two-channel one second; the
    // assertion below guards that order.
    const auto eight = manager_->backend()->outputDevices()[0];
    ASSERT_EQ(eight->outputChannelCount(), 8);
    device(0)->setDevice(eight);
    EXPECT_EQ(device(0)->outputNodes().size(), 8u);
    EXPECT_EQ(device(0)->renderNodes().size(), 8u) << "one render node per channel of the new device";
    EXPECT_EQ(device(0)->channelVisibility.get().size(), 8u);
    ASSERT_TRUE(nodeOf(0) && nodeOf(1));
    EXPECT_EQ(nodeOf(0)->mode, Mode::mix);
    EXPECT_EQ(nodeOf(1)->mivoID, 5);
    // The two are the mix and participant 5. The six added channels have no source, and the nodes
    // used before the rebinding must not stay occupied.
    EXPECT_EQ(nodesInUse(), 2) << "nothing stale left in use";
    // No two channels ask for the same source here, so a second subscriber could only be an item
    // left from the old binding.
    for (const auto& r : device(0)->renderNodes())
        EXPECT_LE(r->subscribers.size(), 1u);
    // And back to two channels: the extra channels go, the first two stay.
    device(0)->setDevice(manager_->backend()->outputDevices()[1]);
    EXPECT_EQ(device(0)->outputNodes().size(), 2u);
    EXPECT_EQ(device(0)->channelVisibility.get().size(), 2u);
    EXPECT_EQ(nodeOf(1)->mivoID, 5);
}

TEST_F(AudioDevicesModel, MeetingEndClearsTheChosenParticipants)
{
    choose({QStringLiteral("iso8")});
    auto rosa = MOSCParticipant::make(4242);
    auto node = device(0)->outputNodes()[0];
    node->setMode(Mode::participant);
    node->setParticipant(rosa);
    // Choosing a participant record also sets the selection to that record's id, so the two agree.
    EXPECT_EQ(node->selectionIndex(), 4242);
    ASSERT_TRUE(nodeOf(0));
    EXPECT_EQ(nodeOf(0)->mivoID, 4242);
    device(0)->outputNodes()[1]->setMode(Mode::mix);

    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
    // Runs what is queued on the main thread, so the effects of the notification are in place
    // before the checks.
    drainMainThread();
    EXPECT_EQ(node->participant(), nullptr);
    EXPECT_EQ(node->selectionIndex(), 0);
    EXPECT_EQ(nodeOf(0)->mivoID, 0) << "the channel plays nobody";
    EXPECT_EQ(nodeOf(1)->mode, Mode::mix) << "other channels play on";
}

TEST_F(AudioDevicesModel, OfflineDevicesBindByNameNeverByIdAlone)
{
    // Two restored devices: one with the id of the present two-channel device
    // but another name (the server numbers its devices anew at every start,
    // so the id alone names nothing), one with a name only.
    const auto present = backend_->outputDevices();
    const auto two = present[1];
    QJsonArray entries;
    // Carries the two-channel device's current id under another name. If the id were enough, this
    // entry would bind to that device.
    entries.append(QJsonObject{{"deviceName", "Gone"}, {"deviceID", double(two->audioDeviceID())}});
    // The reverse case: the id differs from the present device's, but the name matches, and that
    // is enough to bind.
    entries.append(QJsonObject{{"deviceName", "ISO Eight"}, {"deviceID", 99999}});
    lister().loadSettings(QJsonObject{{"devices", entries}});
    waitForRescan();
    ASSERT_EQ(lister().devices.get().size(), 2u);
    EXPECT_EQ(lister().devices.get()[0]->device(), nullptr) << "\"Gone\" stays away";
    ASSERT_TRUE(lister().devices.get()[1]->device());
    EXPECT_EQ(lister().devices.get()[1]->device()->uid(), QStringLiteral("iso8"));
}

TEST_F(AudioDevicesModel, StoreRoundTripLeavesOutADamagedEntryOnly)
{
    choose({QStringLiteral("iso8"), QStringLiteral("iso2")});
    device(0)->outputNodes()[2]->setMode(Mode::interpretation);
    device(0)->outputNodes()[2]->setLanguage(QStringLiteral("German"));
    device(0)->outputNodes()[3]->setDelay(0.125f);
    lister().defaultGainReduction = 2;
    lister().sortOrder = DeviceSortOrder::reverseAlphabetical;
    QJsonObject stored = lister().encode();
    // Goes through JSON text and not just the object in memory, so the test also covers what
    // serialization does to the values.
    const QByteArray text = QJsonDocument(stored).toJson();

    // Damage: one entry that is no object, one with a null name and wrong types.
    QJsonObject parsed = QJsonDocument::fromJson(text).object();
    QJsonArray devices = parsed.value("devices").toArray();
    // Placed between the two good entries, so a reader that gave up at the first bad one would
    // lose "ISO Two".
    devices.insert(1, QJsonValue(QStringLiteral("garbage")));
    // This one is an object, so it is kept: each unreadable key falls back on its own, such as
    // "enabled", which reads as true.
    QJsonObject odd{{"deviceName", QJsonValue::Null}, {"deviceID", "x"}, {"outputNodes", 5}, {"enabled", "yes"}};
    devices.append(odd);
    parsed.insert("devices", devices);

    // These pointers keep the replaced devices alive, so their state can still be checked after
    // the load.
    const auto before = lister().devices.get();
    lister().loadSettings(parsed);
    waitForRescan();
    const auto after = lister().devices.get();
    ASSERT_EQ(after.size(), 3u) << "the two good entries and the odd one; the damaged one alone is left out";
    for (const auto& d : before)
        EXPECT_FALSE(d->device()) << "a replaced device stops playing";
    EXPECT_EQ(lister().sortOrder.get(), DeviceSortOrder::reverseAlphabetical);
    EXPECT_EQ(lister().defaultGainReduction.get(), 2);
    // The list was stored as Eight, Two. Loading applies the restored reverse order, which gives
    // Two, Eight and then the empty name last.
    EXPECT_EQ(after[0]->name(), QStringLiteral("ISO Two"));
    EXPECT_EQ(after[1]->name(), QStringLiteral("ISO Eight"));
    EXPECT_EQ(after[2]->name(), QString()) << "a null name reads as the empty name";
    EXPECT_TRUE(after[2]->enabled.get());
    const auto& eight = after[1];
    ASSERT_TRUE(eight->device());
    ASSERT_EQ(eight->outputNodes().size(), 8u);
    EXPECT_EQ(eight->outputNodes()[2]->mode(), Mode::interpretation);
    EXPECT_EQ(eight->outputNodes()[2]->language(), QStringLiteral("German"));
    EXPECT_FLOAT_EQ(eight->outputNodes()[3]->delay(), 0.125f);
    ASSERT_TRUE(eight->renderNodeOfChannel(2)) << "the restored channel plays again once bound";
    EXPECT_EQ(eight->renderNodeOfChannel(2)->languageName, QStringLiteral("German"));
    // And the encoded form of what was read reads back the same.
    const QJsonObject again = lister().encode();
    // The indexes differ because of that reordering: "ISO Eight" was entry 0 when first stored and
    // is entry 1 now.
    EXPECT_EQ(again.value("devices").toArray().at(1), stored.value("devices").toArray().at(0));
}

TEST_F(AudioDevicesModel, StoredChannelEntriesReadEachKeyOnItsOwn)
{
    struct Row {
        const char* json;
        Mode mode;
        int selection;
        unsigned gain;
    };
    // An unreadable key does not spoil its neighbours: mode 12 is unknown and reads as off, yet
    // selection 2 and gain 4 beside it are kept. Strings are not converted, so "1" is no mode, and
    // 1.5 is no selection. A participant channel comes back with selection -1, not with the stored
    // id. A stored gain of 0 is valid and stays 0.
    const Row rows[] = {
        // Without a readable gain a channel plays at 0 dB (1), never muted (0).
        {R"({"audioMode":3,"selectionIndex":16778240})", Mode::participant, -1, 1},
        {R"({"audioMode":12,"selectionIndex":2,"gainReduction":4})", Mode::off, 2, 4},
        {R"({"audioMode":"1","gainReduction":-1})", Mode::off, 0, 1},
        {R"({"audioMode":2,"selectionIndex":1.5,"delay":"x"})", Mode::output, 0, 1},
        {R"({"audioMode":1,"gainReduction":0})", Mode::mix, 0, 0},
    };
    for (const auto& row : rows) {
        const auto node = MISOAudioOutputNode::decode(QJsonDocument::fromJson(row.json).object());
        EXPECT_EQ(node->mode(), row.mode) << row.json;
        EXPECT_EQ(node->selectionIndex(), row.selection) << row.json;
        EXPECT_EQ(node->gainReduction(), row.gain) << row.json;
        EXPECT_EQ(node->delay(), 0.0f) << row.json;
    }
}

TEST_F(AudioDevicesModel, SortOrders)
{
    // "iso8" is chosen twice on purpose: two entries with equal names test how ties are handled.
    choose({QStringLiteral("iso8"), QStringLiteral("iso2"), QStringLiteral("iso8")});
    auto names = [&] {
        QStringList out;
        for (const auto& d : lister().devices.get())
            out << d->name();
        return out;
    };
    const auto first = device(0);
    lister().applySortOrder();
    EXPECT_EQ(names(), (QStringList{"ISO Eight", "ISO Eight", "ISO Two"}));
    EXPECT_EQ(device(0), first) << "stable";
    lister().sortOrder = DeviceSortOrder::reverseAlphabetical;
    lister().applySortOrder();
    EXPECT_EQ(names(), (QStringList{"ISO Two", "ISO Eight", "ISO Eight"}));
    lister().sortOrder = DeviceSortOrder::manual;
    // A key is the name plus its occurrence, counted from 0 in the current order. From Two, Eight,
    // Eight, "ISO Eight#1" is the second Eight and moves to the front, Two follows, and the
    // unlisted "ISO Eight#0" goes last.
    lister().manualDeviceOrder = QStringList{"ISO Eight#1", "ISO Two#0"};
    lister().applySortOrder();
    EXPECT_EQ(names(), (QStringList{"ISO Eight", "ISO Two", "ISO Eight"}));
    EXPECT_EQ(DeviceOrdering::compositeKeys({"A", "B", "A"}), (QStringList{"A#0", "B#0", "A#1"}));

    // A store without a sort order shows the manual order; a fresh lister sorts alphabetically.
    lister().loadSettings(QJsonObject{});
    EXPECT_EQ(lister().sortOrder.get(), DeviceSortOrder::manual);
    EXPECT_EQ(MISOAudioDeviceLister().sortOrder.get(), DeviceSortOrder::alphabetical);
}

TEST_F(AudioDevicesModel, DefaultsStoresReadOnlyValidValues)
{
    auto& advanced = AdvancedAudioSettingsViewModel::shared();
    struct Row {
        const char* json;
        Mode mode;
        PanPattern pan;
        std::uint64_t gain;
        float delay;
    };
    // Mode 7 and pattern 1 are in range; mode 9, mode -1 and pattern 2 are not. Numbers stored as
    // strings, a negative gain and a fractional gain are refused as well.
    const Row rows[] = {
        {R"({})", Mode::off, PanPattern::mono, 1, 0.0f},
        {R"({"defaultChannelMode":7,"defaultPanPattern":1,"defaultGainIndex":4,"defaultDelaySeconds":0.0125})",
         Mode::uniqueSpeaker, PanPattern::stereo, 4, 0.0125f},
        {R"({"defaultChannelMode":9,"defaultPanPattern":2,"defaultGainIndex":-1,"defaultDelaySeconds":"1"})", Mode::off,
         PanPattern::mono, 1, 0.0f},
        {R"({"defaultChannelMode":-1,"defaultPanPattern":"1","defaultGainIndex":1.5})", Mode::off, PanPattern::mono, 1,
         0.0f},
    };
    // The rows load into one shared instance, one after the other. The third follows 7, 1, 4 and
    // 0.0125, so it also shows that a refused value resets the setting and does not leave the
    // previous one standing.
    for (const auto& row : rows) {
        advanced.loadSettings(QJsonDocument::fromJson(row.json).object());
        EXPECT_EQ(advanced.defaultChannelMode.get(), row.mode) << row.json;
        EXPECT_EQ(advanced.defaultPanPattern.get(), row.pan) << row.json;
        EXPECT_EQ(advanced.defaultGainIndex.get(), row.gain) << row.json;
        EXPECT_FLOAT_EQ(advanced.defaultDelaySeconds.get(), row.delay) << row.json;
    }
    // 0.5 ms rounds to 1 ms, which is held as 0.001 seconds.
    advanced.setDelayMs(0.5);
    EXPECT_FLOAT_EQ(advanced.defaultDelaySeconds.get(), 0.001f) << "whole milliseconds, halves up";
    advanced.setDelayMs(250.0);
    // A separate instance, so the 0.25 can only have come through the encoded form.
    AdvancedAudioSettingsViewModel copy;
    copy.loadSettings(advanced.encode());
    EXPECT_FLOAT_EQ(copy.defaultDelaySeconds.get(), 0.25f);

    auto& embedded = EmbeddedAudioSettingsViewModel::shared();
    // The numbers are 1 for ISO, 2 for Mix and 3 for Off; a string or a missing key also gives
    // Off.
    const std::pair<const char*, MISOAudioMode> modes[] = {
        {R"({"defaultMode":2})", MISOAudioMode::Mix}, {R"({"defaultMode":1})", MISOAudioMode::ISO},
        {R"({"defaultMode":3})", MISOAudioMode::Off}, {R"({"defaultMode":"2"})", MISOAudioMode::Off},
        {R"({})", MISOAudioMode::Off}};
    for (const auto& [json, mode] : modes) {
        embedded.loadSettings(QJsonDocument::fromJson(json).object());
        EXPECT_EQ(embedded.defaultMode.get(), mode) << json;
    }
}

} // namespace

namespace {
// Someone else's listener on the meeting's audio (the capture clean-up's echo reference).
class MixListener final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock&, const media::AudioRouteSettings&) noexcept override
    {
        // The samples are ignored: the test looks only at whether the route exists.
        return media::Delivery::Taken;
    }
};
} // namespace

TEST_F(AudioDevicesModel, ReroutingTheDevicesLeavesOthersRoutesFromTheMeetingAudioInForce)
{
    choose({QStringLiteral("iso8")});
    auto& core = media::MediaCore::shared();
    const media::EndpointId mix = manager_->source(AudioPath::Mix);
    const media::EndpointId listener =
        core.addSink({"echo-reference", media::Medium::Audio, media::Role::Sink, "Echo reference"},
                     std::make_shared<MixListener>());
    // The listener's route is applied under a new owner of its own, which keeps it apart from the
    // routes made for the devices.
    ASSERT_TRUE(core.apply(core.newOwner(), {{}, {{mix, listener, {}}}}).ok());

    setChannel(0, Mode::mix);
    // Must hold first: unless the device really had a route from the same source, switching it off
    // would prove nothing about the listener's.
    ASSERT_TRUE(core.routes()->audio->connects(mix, nodeOf(0)->sink())) << "the device plays the mix";
    setChannel(0, Mode::off);
    EXPECT_TRUE(core.routes()->audio->connects(mix, listener));
    // The media core is shared, so the sink is taken out again and does not stay registered after
    // this test.
    core.remove(listener);
}
