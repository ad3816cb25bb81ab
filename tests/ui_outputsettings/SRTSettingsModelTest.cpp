// The SRT page's logic without widgets: adding, naming, copying and
// deleting channels, the keyed profiles, passphrases, per-channel delayed
// restarts on the virtual clock, and the refusal of input a channel cannot
// work with.

#include "streams/srt/SRTSettingsModel.h"

#include "misolib/MISOLib.h"
#include "misolib/SRTSender.h"
#include "misolib/SRTStore.h"
#include "misolib/StandardKinds.h"
#include "streams/StreamManagerModel.h"

#include "core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <map>

using namespace mivo;

namespace {

// Drives a real page model against the shared channel manager and swaps the scheduler's two
// callbacks, so a restart is counted instead of carried out. A test puts the channels it wants
// treated as on air into live, edits through the model, moves the virtual clock with advance() and
// then reads restarted.
class SRTSettingsModelTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // Both shared objects are renewed before the callbacks, the model and the publish counter
        // attach to them, so channels and pending restarts of an earlier test cannot leak into
        // this one.
        MISOLibSRTManager::resetShared();
        SRTRestartScheduler::resetShared();
        auto& restarts = SRTRestartScheduler::shared();
        restarts.isLive = [this](const MISOLibSRTOutput& c) { return live.contains(&c); };
        // The count is filed under the name the channel has when it restarts, so tests that tell
        // channels apart give them different names.
        restarts.restart = [this](MISOLibSRTOutput& c) { ++restarted[c.deviceName()]; };
        model = std::make_unique<SRTSettingsModel>();
        publishCounter =
            MISOLibSRTManager::sharedManager().outputs.observe([this](const auto&, const auto&) { ++publishes; });
    }
    void TearDown() override
    {
        // The page model goes first, so it is not left watching while the shared manager destroys
        // the channels under it.
        model.reset();
        MISOLibSRTManager::sharedManager().destroyAllOutputs();
        CoreFixture::TearDown();
    }
    // Creates and names a channel through the page's own two steps. Because addNewOutput copies
    // the last channel, the result inherits that channel's mode and settings; a test that needs
    // another mode has to choose it afterwards.
    MISOLibSRTOutputPtr add(const QString& name)
    {
        auto c = model->addNewOutput();
        model->commitName(c, name);
        return c;
    }
    // Names come in the model's channel order, so comparing the list checks the order as well as
    // the names.
    QStringList names() const
    {
        QStringList n;
        for (const auto& c : model->channels())
            n << c->deviceName();
        return n;
    }
    // Encodes the shared manager as it would be stored. Two equal results mean that an edit in
    // between changed nothing the store records.
    QByteArray savedStore() const
    {
        QString error;
        return QJsonDocument(*encodeSRTStore(MISOLibSRTManager::sharedManager(), &error)).toJson();
    }
    std::unique_ptr<SRTSettingsModel> model;
    // Raw pointers serve as identities here and own nothing, so a channel listed as live can still
    // expire.
    std::set<const MISOLibSRTOutput*> live;
    // Reading with [] inserts a zero entry, which would upset a later comparison with a whole map;
    // count() asks without inserting.
    std::map<QString, int> restarted;
    // Counts publications of the manager's channel list. Tests compare it with a value taken
    // earlier, because the set-up of channels publishes too.
    int publishes = 0;
    Subscription publishCounter;
};

// True for ASCII letters and digits. These take one byte each in UTF-8, so such a passphrase has
// as many bytes as characters. An empty string passes as well, which is why the caller checks the
// size separately.
bool fromAlphabet(const QString& p)
{
    return std::all_of(p.begin(), p.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

} // namespace

TEST_F(SRTSettingsModelTest, ANewChannelIsNamedFreelyAndCopiesTheLastOne)
{
    // With no channel to copy from, the first one shows the defaults.
    auto first = model->addNewOutput();
    EXPECT_EQ(first->deviceName(), QStringLiteral("SRT Device"));
    const auto s = first->settings();
    EXPECT_EQ(s.ip_address, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(s.port, 2000u);
    EXPECT_EQ(s.latency, 1000);
    EXPECT_EQ(s.mode, SRTModeCaller);
    EXPECT_EQ(s.pbkeylen, 0);
    EXPECT_FALSE(first->output().amRunning());

    model->addNewOutput();
    EXPECT_EQ(names(), (QStringList{"SRT Device", "SRT Device 2"}));
    model->addNewOutput();
    EXPECT_EQ(names().last(), QStringLiteral("SRT Device 3"));
    // Deleting the first channel leaves \"SRT Device 2\" and \"SRT Device 3\", so the next new one
    // takes the freed plain name rather than counting on to 4.
    model->deleteOutput(model->channels().front());
    EXPECT_EQ(model->addNewOutput()->deviceName(), QStringLiteral("SRT Device"));

    // The last channel's address, latency, mode and encryption; its own passphrase, no stream ID; a
    // listener's port is taken, so the copy listens on the next free one.
    auto last = model->channels().back();
    model->editAddress(last, QStringLiteral("10.1.2.3"));
    model->editPort(last, QStringLiteral("9100"));
    model->editLatency(last, QStringLiteral("250"));
    model->chooseMode(last, SRTModeListener);
    model->chooseKeyLength(last, 24);
    model->commitStreamIDOrKey(last, QStringLiteral("cam/1"));
    auto copy = model->addNewOutput();
    const auto c = copy->settings();
    EXPECT_EQ(c.ip_address, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(c.port, 9101u);
    EXPECT_EQ(c.latency, 250);
    EXPECT_EQ(c.mode, SRTModeListener);
    EXPECT_EQ(c.pbkeylen, 24);
    // The copied key length of 24 needs a passphrase, so the copy gets a generated one of 10
    // characters; the check stops the test before the optional is read.
    ASSERT_TRUE(c.passphrase);
    EXPECT_EQ(c.passphrase->size(), 10);
    EXPECT_NE(c.passphrase, last->settings().passphrase);
    EXPECT_FALSE(c.streamID);
    EXPECT_TRUE(restarted.empty()) << "adding restarts nothing";
}

TEST_F(SRTSettingsModelTest, NamesAreMadeUniqueOnCommitAndKeptTo512Characters)
{
    auto a = add(QStringLiteral("Stage"));
    auto b = add(QStringLiteral("Booth"));
    auto c = add(QStringLiteral("Ext"));
    struct Case {
        MISOLibSRTOutputPtr channel;
        QString typed;
        QString stored;
    };
    // The rows run in order and each meets the names left by the rows before it. Channel b takes
    // \"Stage (2)\", so c has to go on to (3). Later c holds 512 times n, and b, cut to the same
    // text, gives up four characters for its suffix: 508 + 4 = 512.
    const Case cases[] = {
        {b, QStringLiteral("Stage"), QStringLiteral("Stage (2)")},
        {c, QStringLiteral("Stage"), QStringLiteral("Stage (3)")},
        {a, QStringLiteral("Stage"), QStringLiteral("Stage")}, // its own name
        {c, QString(), QString()},
        {c, QString(600, u'n'), QString(512, u'n')},
        {b, QString(600, u'n'), QString(512, u'n').left(508) + QStringLiteral(" (2)")},
    };
    for (const auto& k : cases) {
        // commitName returns the name as stored, which can differ from the typed one, so the
        // return value and the channel are both compared.
        EXPECT_EQ(model->commitName(k.channel, k.typed), k.stored) << k.typed.left(20).toStdString();
        EXPECT_EQ(k.channel->deviceName(), k.stored);
    }
    EXPECT_TRUE(restarted.empty());
    EXPECT_EQ(SRTRestartScheduler::shared().pendingCount(), 0u) << "a rename restarts nothing";
}

TEST_F(SRTSettingsModelTest, DeletingGivesItsOutputsAnUnconnectedObjectOrDestroysTheChannel)
{
    // The page model is not handed a stream list, so this one is installed as the shared list
    // before a stream starts to use the channel.
    auto streams = StreamManagerModel::create();
    StreamManagerModel::setShared(streams);
    auto used = add(QStringLiteral("On air"));
    auto spare = add(QStringLiteral("Spare"));
    // Choosing a key length generates a passphrase, which gives the deletion something to clear.
    model->chooseKeyLength(used, 16);
    auto stream = MISOStream::create(QStringLiteral("Cam 1"), used->outputPtr());
    streams->append(stream);
    // Leaves a delayed restart pending for the deletion to cancel. The channel is not in live, yet
    // the restart is expected to be queued: an edit schedules without regard to whether the
    // channel is on air.
    model->editPort(used, QStringLiteral("9001"));
    ASSERT_TRUE(SRTRestartScheduler::shared().isPending(used.get()));

    model->deleteOutput(used);
    // The stream must not go on pointing at a destroyed channel. The test still holds its own
    // reference to the deleted one, so its state can be read here.
    EXPECT_NE(stream->outputStream(), used->outputPtr());
    EXPECT_EQ(stream->outputStream()->destination().className(), QStringLiteral("MISOLibStreamOutput"));
    EXPECT_TRUE(used->output().isDestroyed());
    EXPECT_FALSE(used->settings().passphrase);
    EXPECT_FALSE(SRTRestartScheduler::shared().isPending(used.get()));
    model->deleteOutput(spare);
    EXPECT_TRUE(spare->output().isDestroyed());
    EXPECT_TRUE(names().isEmpty());
    advance(std::chrono::seconds(2));
    EXPECT_TRUE(restarted.empty());
    // The shared pointer outlives the test body, so it is cleared to keep the next test from
    // finding this list.
    StreamManagerModel::setShared(nullptr);
}

TEST_F(SRTSettingsModelTest, EveryDestinationListFollowsTheChannelsAtOnce)
{
    // The destination list asks the registered kinds for their entries, so they must be registered
    // before the stream manager is read.
    MISOLibStandardKinds kinds = registerStandardOutputKinds(MISOLib::sharedManager());
    auto streams = StreamManagerModel::create();
    StreamManagerModel::setShared(streams);
    int redraws = 0; // what a destination picker redraws on
    const Subscription counted = streams->availableStreamOutputsDict.observe([&](const auto&, const auto&) { ++redraws; });
    // Other registered kinds may add entries to the same list, so the SRT ones are picked out by
    // their kind.
    const auto listed = [&] {
        QStringList n;
        for (const auto& d : streams->streamOutputList.get())
            if (d->kindId() == QLatin1String("srt"))
                n << d->deviceName();
        return n;
    };

    // A channel of the settings document, loaded at start-up.
    MISOLibSRTManager saved;
    saved.addOutput(MISOLibSRTOutput::initWithChannelIndex(0, MISOLibStreamResolution{}, QStringLiteral("10.0.0.9"), 9000,
                                                           120, SRTModeCaller, std::nullopt, QStringLiteral("Stored")));
    QString error;
    const auto store = encodeSRTStore(saved, &error);
    ASSERT_TRUE(store) << error.toStdString();
    loadSRTStore(*store, MISOLibSRTManager::sharedManager());
    // Updates may be queued for the main thread, so each change is followed by a drain before the
    // list is read.
    test::drainMainThread();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Stored")}) << "a stored channel from the first start";

    auto added = add(QStringLiteral("Studio B"));
    test::drainMainThread();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Stored"), QStringLiteral("Studio B")})) << "added on the page";

    // Adding the channel has already caused redraws. Starting from zero shows that the rename
    // causes one by itself, although the number of entries stays the same.
    redraws = 0;
    model->commitName(added, QStringLiteral("Studio C"));
    test::drainMainThread();
    EXPECT_GT(redraws, 0) << "a renamed channel is drawn again under its new name";
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Stored"), QStringLiteral("Studio C")}));

    model->deleteOutput(model->channels().front());
    test::drainMainThread();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Studio C")}) << "removed on the page";

    // The fixture destroys the shared manager's channels, not those of this local manager, so they
    // are destroyed here.
    saved.destroyAllOutputs();
    StreamManagerModel::setShared(nullptr);
    streams.reset();
    // Runs what is still queued after the stream manager is released and before the library is
    // torn down, so that no queued work reaches into the closed library.
    test::drainMainThread();
    MISOLib::sharedManager().teardown();
}

TEST_F(SRTSettingsModelTest, KeyedProfilesCallOutEditTheKeyAndRestartOnce)
{
    auto listener = add(QStringLiteral("Listener"));
    auto rendezvous = add(QStringLiteral("Rendezvous"));
    auto caller = add(QStringLiteral("Caller"));
    model->chooseMode(listener, SRTModeListener);
    model->editAddress(rendezvous, QStringLiteral("10.0.0.9"));
    model->chooseMode(rendezvous, SRTModeRendezvous);
    model->commitStreamIDOrKey(caller, QStringLiteral("plain-id"));
    // The listener is left out on purpose: its mode is still converted, but no restart is expected
    // for it.
    live = {rendezvous.get(), caller.get()};
    // Two seconds is past the 1500 ms delay, so restarts owed to the set-up edits run now and are
    // cleared, leaving the counts below to the preset alone.
    advance(std::chrono::seconds(2));
    restarted.clear();
    EXPECT_EQ(model->streamIDTitle(), QStringLiteral("Stream ID"));

    const int before = publishes;
    // Entering the keyed profile turns listener and rendezvous into callers. The third channel is
    // a caller already and is not republished, hence 2 and not 3. It still restarts because it is
    // live and the preset changed, while Rendezvous, with both a new mode and a new preset,
    // restarts once.
    model->setEncodingPreset(SRTEncodingPresetH264Compatible);
    EXPECT_EQ(listener->settings().mode, SRTModeCaller);
    EXPECT_EQ(rendezvous->settings().mode, SRTModeCaller);
    EXPECT_EQ(publishes - before, 2) << "each changed channel republished once";
    EXPECT_EQ(restarted, (std::map<QString, int>{{"Rendezvous", 1}, {"Caller", 1}}));
    EXPECT_TRUE(model->isBlackmagic());
    EXPECT_EQ(model->streamIDTitle(), QStringLiteral("BMD Stream Key"));
    // In keyed mode the field reads the stream key, which is still unset, even though a stream ID
    // is stored.
    EXPECT_EQ(model->streamIDOrKey(*caller), QString());
    // Spaces around the key are trimmed, and it goes into its own setting. The stream ID stays
    // untouched, so it can reappear when the keyed profile is left.
    model->commitStreamIDOrKey(caller, QStringLiteral("  key-42 "));
    EXPECT_EQ(caller->settings().streamKey, QStringLiteral("key-42"));
    EXPECT_EQ(caller->settings().streamID, QStringLiteral("plain-id"));
    // The conversion happens on the switch into keyed mode; a listener can be chosen again
    // afterwards, and leaving the mode keeps it.
    model->chooseMode(listener, SRTModeListener);
    EXPECT_EQ(model->addNewOutput()->settings().mode, SRTModeCaller) << "keyed mode makes callers";

    // Choosing the current entry again must not interrupt live channels, while a real change in
    // either direction restarts each of them once.
    restarted.clear();
    model->setEncodingPreset(SRTEncodingPresetH264Compatible); // the entry already chosen
    EXPECT_TRUE(restarted.empty());
    model->setEncodingPreset(SRTEncodingPresetHEVC);
    EXPECT_EQ(restarted, (std::map<QString, int>{{"Rendezvous", 1}, {"Caller", 1}}));
    EXPECT_EQ(listener->settings().mode, SRTModeListener) << "leaving keyed mode changes no channel";
    EXPECT_EQ(model->streamIDOrKey(*caller), QStringLiteral("plain-id"));
    EXPECT_TRUE(model->showsHEVCWarning());
    model->setEncodingPreset(SRTEncodingPresetHEVCCompatible);
    EXPECT_FALSE(model->showsHEVCWarning());
}

TEST_F(SRTSettingsModelTest, PassphrasesAreGeneratedKeptAndCheckedInBytes)
{
    // The result is random, so one draw could miss a character outside the alphabet; fifty make
    // that far less likely.
    for (int i = 0; i < 50; ++i) {
        const QString p = SRTSettingsModel::randomPassphrase();
        EXPECT_EQ(p.size(), 10);
        EXPECT_TRUE(fromAlphabet(p)) << p.toStdString();
    }
    auto c = add(QStringLiteral("Secure"));
    model->chooseKeyLength(c, 16);
    const auto generated = c->settings().passphrase;
    ASSERT_TRUE(generated);
    // A passphrase is generated when one is missing. Going from 16 to 32, or to 0 and back, keeps
    // the stored one, so the far end need not be given a new one.
    model->chooseKeyLength(c, 32);
    EXPECT_EQ(c->settings().passphrase, generated);
    model->chooseKeyLength(c, 0);
    EXPECT_EQ(c->settings().passphrase, generated) << "None keeps it stored";
    model->chooseKeyLength(c, 16);

    struct Case {
        QString typed;
        SRTSettingsModel::PassphraseCommit result;
    };
    // The limits are 10 to 79 bytes in UTF-8, where é takes two: 40 of them make 80 and are
    // refused, 39 and an x make 79 and are stored. The accepted entry stands last because it
    // replaces the passphrase that the row for an unchanged entry compares with.
    const Case cases[] = {
        {QString(9, u'p'), SRTSettingsModel::PassphraseCommit::rejected},
        {QString(80, u'p'), SRTSettingsModel::PassphraseCommit::rejected},
        {QString(40, QChar(0x00E9)), SRTSettingsModel::PassphraseCommit::rejected}, // 40 characters, 80 bytes
        {QString(), SRTSettingsModel::PassphraseCommit::rejected},
        {*generated, SRTSettingsModel::PassphraseCommit::unchanged},
        {QString(39, QChar(0x00E9)) + u'x', SRTSettingsModel::PassphraseCommit::stored}, // 79 bytes
    };
    for (const auto& k : cases) {
        const auto before = c->settings().passphrase;
        // Cleared for each row, so an earlier refusal cannot be mistaken for this one opening the
        // popover.
        model->passphraseInfoForced.set(false);
        EXPECT_EQ(model->commitPassphrase(c, k.typed), k.result) << k.typed.size();
        if (k.result == SRTSettingsModel::PassphraseCommit::rejected) {
            EXPECT_EQ(c->settings().passphrase, before);
            EXPECT_TRUE(model->message.get().contains(QStringLiteral("\"Secure\", Passphrase")));
            // Runs the work queued for the next turn without moving the clock on.
            advance(Duration::zero());
            EXPECT_TRUE(model->passphraseInfoForced.get()) << "the popover opens on the next turn";
        }
    }
    EXPECT_EQ(c->settings().passphrase, QString(39, QChar(0x00E9)) + u'x');
    EXPECT_TRUE(model->message.get().isEmpty()) << "a stored passphrase clears the refusal";

    // Opening the page mends a stored passphrase SRT would refuse, restarting a live channel at once.
    auto weak = add(QStringLiteral("Weak"));
    model->chooseKeyLength(weak, 16);
    // Writing the settings directly bypasses the model's checks, the way a bad value could come
    // from a stored document. \"short\" is 5 bytes, under the minimum of 10.
    auto s = weak->settings();
    s.passphrase = QStringLiteral("short");
    weak->setSettings(s);
    live = {weak.get()};
    restarted.clear();
    // The clock is not advanced after this call, so the restart counted below is an immediate one
    // and not the delayed kind.
    model->fillMissingPassphrases();
    ASSERT_TRUE(weak->settings().passphrase);
    EXPECT_EQ(weak->settings().passphrase->size(), 10);
    EXPECT_EQ(restarted, (std::map<QString, int>{{"Weak", 1}}));
}

TEST_F(SRTSettingsModelTest, EachChannelRestartsOnce1500msAfterItsOwnLastEdit)
{
    auto a = add(QStringLiteral("A"));
    auto b = add(QStringLiteral("B"));
    auto idle = add(QStringLiteral("Idle"));
    live = {a.get(), b.get()};
    // Time line in ms: A is edited at 0 and due at 1500. B is edited at 1000 and would be due at
    // 2500, but its second edit at 1500 moves that to 3000. The checks at 1499 and 2999 find
    // nothing new, those at 1500 and 3000 find one restart each.
    model->editPort(a, QStringLiteral("9000"));
    advance(std::chrono::milliseconds(1000));
    model->editLatency(b, QStringLiteral("300"));
    model->editPort(idle, QStringLiteral("9002"));
    advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(restarted.empty());
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(restarted, (std::map<QString, int>{{"A", 1}})) << "B's edit left A's restart in place";
    // A leading plus sign is accepted and the value is stored as 320.
    model->editLatency(b, QStringLiteral("+320")); // B again, 500 ms after its first edit
    advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(restarted.count("B"), 0u);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(restarted, (std::map<QString, int>{{"A", 1}, {"B", 1}})) << "the idle channel is left alone";
    EXPECT_EQ(b->settings().latency, 320);

    // A pending restart outlives the page and does not keep a deleted channel.
    model->editPort(a, QStringLiteral("9005"));
    // The pending restart belongs to the shared scheduler and not to the page model, so closing
    // the page does not lose the edit.
    model.reset();
    advance(std::chrono::seconds(2));
    EXPECT_EQ(restarted["A"], 2);
    model = std::make_unique<SRTSettingsModel>();
    model->editPort(b, QStringLiteral("9006"));
    std::weak_ptr<MISOLibSRTOutput> gone = b;
    // Removing the channel through the manager avoids the page's own deletion, which cancels the
    // restart. The scheduler's entry is still pending here, so the expiry below shows that it does
    // not own the channel.
    MISOLibSRTManager::sharedManager().removeOutput(b);
    b.reset();
    EXPECT_TRUE(gone.expired());
    advance(std::chrono::seconds(2));
    EXPECT_EQ(restarted["B"], 1);

    // A mode change restarts a live channel at once.
    model->chooseMode(a, SRTModeListener);
    EXPECT_EQ(restarted["A"], 3);
}

TEST_F(SRTSettingsModelTest, InputAChannelCannotWorkWithIsRefusedByName)
{
    auto c = add(QStringLiteral("Stage feed"));
    model->editAddress(c, QStringLiteral("192.0.2.10"));
    model->editPort(c, QStringLiteral("9000"));
    model->chooseKeyLength(c, 16);
    live = {c.get()};
    // Lets the set-up edits restart the channel before the baseline is taken, so nothing is
    // pending when the first refusal is tried.
    advance(std::chrono::seconds(2));
    restarted.clear();
    const auto settings = c->settings();
    const QByteArray document = savedStore();
    struct Case {
        const char* what;
        std::function<void()> edit;
        const char* field;
    };
    // Each row must be refused with a message naming its field and leave settings, schedule and
    // stored document as they were. The stream ID row has 511 + 1 = 512 characters but 511 + 2 =
    // 513 bytes, so a limit counted in characters would let it through.
    const Case cases[] = {
        {"empty address", [&] { model->editAddress(c, QString()); }, "Destination IP"},
        {"space in address", [&] { model->editAddress(c, QStringLiteral("a b")); }, "Destination IP"},
        {"URL options", [&] { model->editAddress(c, QStringLiteral("1.2.3.4?mode=listener")); }, "Destination IP"},
        {"address typed in part", [&] { model->editAddress(c, QStringLiteral("192.168.1")); }, "Destination IP"},
        {"port 0", [&] { model->editPort(c, QStringLiteral("0")); }, "Port"},
        {"port 65536", [&] { model->editPort(c, QStringLiteral("65536")); }, "Port"},
        {"port -1", [&] { model->editPort(c, QStringLiteral("-1")); }, "Port"},
        {"port letters", [&] { model->editPort(c, QStringLiteral("90a")); }, "Port"},
        {"latency -5", [&] { model->editLatency(c, QStringLiteral("-5")); }, "Latency (ms)"},
        {"passphrase 9 bytes", [&] { model->commitPassphrase(c, QString(9, u'x')); }, "Passphrase"},
        {"passphrase 80 bytes", [&] { model->commitPassphrase(c, QString(40, QChar(0x00E9))); }, "Passphrase"},
        {"stream ID 513 bytes", [&] { model->commitStreamIDOrKey(c, QString(511, u's') + QChar(0x00E9)); },
         "Stream ID"},
    };
    for (const auto& k : cases) {
        // An empty message before each edit makes sure that the text checked belongs to this row.
        model->message.set(QString());
        k.edit();
        EXPECT_TRUE(model->message.get().startsWith(QStringLiteral("Channel \"Stage feed\", %1: ").arg(QLatin1String(k.field))))
            << k.what << ": " << model->message.get().toStdString();
        EXPECT_EQ(c->settings(), settings) << k.what;
        EXPECT_FALSE(SRTRestartScheduler::shared().isPending(c.get())) << k.what;
        EXPECT_EQ(savedStore(), document) << k.what;
    }
    advance(std::chrono::seconds(2));
    EXPECT_TRUE(restarted.empty());
    // Texts arrive committed: an empty port or latency is refused by name.
    for (auto edit : {&SRTSettingsModel::editPort, &SRTSettingsModel::editLatency}) {
        model->message.set(QString());
        EXPECT_FALSE(((*model).*edit)(c, QString()));
        EXPECT_FALSE(model->message.get().isEmpty());
        EXPECT_EQ(c->settings(), settings);
    }
    // A valid entry for the refused field clears the message; IPv6 and host names are addresses.
    model->editAddress(c, QStringLiteral("a b"));
    EXPECT_TRUE(model->editAddress(c, QStringLiteral("::1")));
    EXPECT_TRUE(model->message.get().isEmpty());
    EXPECT_TRUE(model->editAddress(c, QStringLiteral("receiver.example.net")));

    // A channel whose stored settings cannot work is never restarted.
    auto s = c->settings();
    s.ip_address = QStringLiteral("bad host");
    c->setSettings(s);
    model->editPort(c, QStringLiteral("9001"));
    advance(std::chrono::seconds(2));
    model->chooseMode(c, SRTModeRendezvous);
    EXPECT_TRUE(restarted.empty());
    EXPECT_TRUE(model->message.get().contains(QStringLiteral("Destination IP")));
}

TEST_F(SRTSettingsModelTest, TwoListenersNeverShareAPort)
{
    auto stage = add(QStringLiteral("Stage"));
    model->editPort(stage, QStringLiteral("9000"));
    model->chooseMode(stage, SRTModeListener);
    // The copy finds 9000 taken and moves to 9001; the next one copies that channel and moves on
    // to 9002.
    auto second = model->addNewOutput();
    EXPECT_EQ(second->settings().mode, SRTModeListener);
    EXPECT_EQ(second->settings().port, 9001u) << "Add Channel copies the listener onto the next free port";
    EXPECT_EQ(model->addNewOutput()->settings().port, 9002u);

    // The new channel is a copy of a listener, so it has to be made a caller before it can stand
    // for one.
    auto caller = add(QStringLiteral("Return"));
    model->chooseMode(caller, SRTModeCaller);
    // Leaves out the name of the refused channel, which differs between the cases, and keeps that
    // of the channel holding the port.
    const QString taken = QStringLiteral("Port: 9000 is already the listening port of channel \"Stage\"");
    struct Case {
        const char* what;
        MISOLibSRTOutputPtr channel;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"a listener typed onto another's port", second, [&] { model->editPort(second, QStringLiteral("9000")); }},
        {"a caller on that port made a listener", caller,
         [&] {
             model->editPort(caller, QStringLiteral("9000")); // a caller may send to any port
             model->chooseMode(caller, SRTModeListener);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        model->message.set(QString());
        // Taken before the edit, as the cases start from different modes: the first must stay a
        // listener, the second a caller.
        const int modeBefore = k.channel->settings().mode;
        k.edit();
        EXPECT_TRUE(model->message.get().contains(taken)) << model->message.get().toStdString();
        EXPECT_EQ(k.channel->settings().mode, modeBefore) << "the channel keeps its mode";
    }
    // In the first case the port edit was refused. In the second it was accepted and the mode
    // change refused, so the caller does keep 9000.
    EXPECT_EQ(second->settings().port, 9001u) << "the listener keeps its port";
    EXPECT_EQ(caller->settings().port, 9000u) << "a caller's port is where it sends: any";
    // Once the first listener moves, the port is free for the other.
    EXPECT_TRUE(model->editPort(stage, QStringLiteral("9500")));
    // The caller is still set to 9000 at this point; only a listener's port counts as taken.
    EXPECT_TRUE(model->editPort(second, QStringLiteral("9000")));
}
