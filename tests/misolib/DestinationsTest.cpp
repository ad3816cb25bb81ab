/*
 * Drives the process-wide output manager through its whole life with simulated SDI cards: listing
 * destinations, turning them into running outputs, unplugging and replugging cards, archiving and
 * restoring outputs, and changing global properties. The fixture registers the standard kinds and
 * records notifications by name. Tests then plug card descriptions into the simulator and read the
 * effects back through the manager, the simulator or the recorded names. Because the manager and
 * the notification centre are shared by all tests, each test relies on setup registering the kinds
 * and on teardown removing them again.
 */
#include "OutputTestSupport.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/NDIOutput.h"
#include "misolib/OutputArchive.h"
#include "misolib/SDIOutputs.h"
#include "misolib/SRTOutput.h"
#include "misolib/ScreenOutput.h"
#include "misolib/StandardKinds.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"

#include <QGuiApplication>

using namespace mivo;
using namespace mivo::test;

namespace {

// Observers are added after the kinds are registered, so nothing posted during registration lands
// in the record. The callbacks capture the fixture pointer, which ties the subscriptions to the
// fixture's lifetime.
class DestinationsTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        kinds = registerStandardOutputKinds(MISOLib::sharedManager());
        for (const char* name : {MISOLibStreamOutputsChangedNotification, MISOLibStreamDetailChangedNotification,
                                 MISOLibBMDDeviceReconnectedNotification,
                                 MISOLibAJADeviceReconnectedNotification, MISOLibAJACardStateChangedNotification})
            subs.push_back(NotificationCenter::shared().addObserver(
                QString::fromLatin1(name), [this](const Notification& n) { posted.push_back(n.name); }));
    }
    void TearDown() override
    {
        // Subscriptions go first because their callbacks write into this fixture, and tearing the
        // manager down may post notifications of its own. The kinds handle is dropped after the
        // manager's teardown, so the simulator behind it stays reachable until then.
        subs.clear();
        MISOLib::sharedManager().teardown();
        kinds = {};
        OutputFixture::TearDown();
    }
    // Valid between SetUp and TearDown; outside that span the kinds handle is empty and the
    // dereference has no target.
    MISOLibSimulatedSDI& sdi() { return *kinds.sdi; }
    // Gives one "class:device" string per destination, in listing order, for example
    // "MISOLibBMDOutput:Card B", so a test can check kind, name and position in one comparison.
    std::vector<QString> classes()
    {
        std::vector<QString> out;
        for (const auto& d : MISOLib::sharedManager().availableDevices())
            out.push_back(d->destination().className() + QLatin1Char(':') + d->deviceName());
        return out;
    }
    // Counts from the start of the test or from the last time a test cleared the record, so a test
    // interested in one step clears it just before that step.
    int count(const char* name) const { return int(std::count(posted.begin(), posted.end(), QString::fromLatin1(name))); }

    MISOLibStandardKinds kinds;
    std::vector<Subscription> subs;
    std::vector<QString> posted;
};

// This maker's cards are identified by the number, and the serial stays empty. Two cards in one
// test need different ids, as unplugging looks them up by maker and id.
MISOLibSDIDeviceDescription bmd(std::uint64_t id, const char* name = "Card B")
{
    return {SDIMaker::BMD, QString::fromLatin1(name), id, {}, 1, true};
}

// Here the serial is the identity and the number stays 0. Each channel becomes its own
// destination, so a two-channel card is listed as "Card A (1)" and "Card A (2)".
MISOLibSDIDeviceDescription aja(const char* serial, int channels)
{
    return {SDIMaker::AJA, QStringLiteral("Card A"), 0, QString::fromLatin1(serial), channels, true};
}

} // namespace

TEST_F(DestinationsTest, DestinationsComeKindByKindAndKeepTheirIdentityWhileTheyExist)
{
    MISOLibSRTManager::sharedManager().addOutput(
        MISOLibSRTOutput::initWithChannelIndex(0, {}, QStringLiteral("127.0.0.1"), 9000, 120, 0, {}, QStringLiteral("Feed")));
    sdi().plug(bmd(500));
    sdi().plug(aja("A1", 2));
    const auto first = MISOLib::sharedManager().availableDevices();
    const auto names = classes();
    const std::size_t screens = QGuiApplication::screens().size();
    // Six entries follow the screens: two NDI variants, one SRT feed, one BMD card and two AJA
    // channels. The number of screens depends on the machine, so later positions are counted from
    // it.
    ASSERT_EQ(names.size(), screens + 6);
    EXPECT_EQ(names[0].section(QLatin1Char(':'), 0, 0), QStringLiteral("MISOLibScreenOutput"));
    EXPECT_EQ(names[screens], QStringLiteral("MISOLibNDIOutput:NDI"));
    EXPECT_EQ(names[screens + 1], QStringLiteral("MISOLibNDIHX3Output:NDI HX3"));
    EXPECT_EQ(names[screens + 2], QStringLiteral("MISOLibSRTOutput:Feed"));
    EXPECT_EQ(names[screens + 3], QStringLiteral("MISOLibBMDOutput:Card B"));
    EXPECT_EQ(names[screens + 4], QStringLiteral("MISOLibAJAOutput:Card A (1)"));
    EXPECT_EQ(names[screens + 5], QStringLiteral("MISOLibAJAOutput:Card A (2)"));
    // Compares pointers, not contents: a second listing has to return the same objects in the same
    // order. Code that holds on to a listed destination depends on this.
    EXPECT_EQ(MISOLib::sharedManager().availableDevices(), first);

    // Stand-ins say so, in their tooltips and in the version log.
    EXPECT_TRUE(first[screens]->pickerTooltip().contains(QStringLiteral("Simulated")));
    EXPECT_TRUE(first[screens + 3]->pickerTooltip().contains(QStringLiteral("Simulated")));
    // The logger has to be in place before the versions are logged, since the test reads them back
    // from the logging model.
    MISOLib::sharedManager().setLogger(std::make_shared<TestLogLogger>());
    MISOLib::sharedManager().logVersions();
    auto& model = MOSCLogging::sharedManager().model();
    // Messages wait in a queue until drained, so reading the model without this step could miss
    // the lines just logged.
    model.drainPending();
    QStringList lines;
    for (const auto& m : model.messages())
        lines << m->message;
    EXPECT_EQ(lines.filter(QStringLiteral("stand-in")).size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
}

// A second kind under an id already taken is refused and the first one
// stays; callers tell the kinds' outputs apart by what they can do.
TEST_F(DestinationsTest, AKindIdIsTakenOnceAndOutputsSayWhatTheyCanDo)
{
    MISOLib::sharedManager().setLogger(std::make_shared<TestLogLogger>());
    const std::size_t before = MISOLib::sharedManager().outputKinds().size();
    MISOLibOutputKind impostor;
    impostor.id = QStringLiteral("ndi");
    impostor.name = QStringLiteral("Impostor");
    EXPECT_FALSE(MISOLib::sharedManager().registerOutputKind(impostor));
    // A kind with no id set is refused too, so the count checked next must still equal the one
    // taken before both attempts.
    EXPECT_FALSE(MISOLib::sharedManager().registerOutputKind(MISOLibOutputKind{}));
    EXPECT_EQ(MISOLib::sharedManager().outputKinds().size(), before);
    EXPECT_EQ(MISOLib::sharedManager().outputKind(QStringLiteral("ndi"))->name, QStringLiteral("NDI"));
    auto& model = MOSCLogging::sharedManager().model();
    model.drainPending();
    QStringList lines;
    for (const auto& m : model.messages())
        lines << m->message;
    EXPECT_EQ(lines.filter(QStringLiteral("Output kind \"ndi\" (Impostor) refused")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();

    sdi().plug(bmd(500));
    sdi().plug(aja("A1", 1));
    MISOLibSRTManager::sharedManager().addOutput(
        MISOLibSRTOutput::initWithChannelIndex(0, {}, QStringLiteral("127.0.0.1"), 9000, 120, 0, {}, QStringLiteral("Feed")));
    // Each row pairs capabilities the kind must report with ones it must lack. The second mask is
    // tested by a bitwise AND against zero, so a single forbidden bit fails the row.
    const struct {
        const char* kind;
        std::uint32_t has, hasNot;
    } rows[] = {
        {"ndi", media::Network | media::Named | media::StandIn | media::AcceptsAudio, media::HardwareCard},
        {"srt", media::Network | media::CanStall | media::AcceptsAudio, media::Named},
        {"bmd", media::HardwareCard | media::PersistentDevice | media::StandIn, media::Display},
        {"aja", media::HardwareCard | media::PersistentDevice | media::StandIn, media::Network},
        {"screen", media::Display, media::AcceptsAudio | media::HardwareCard},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        MISOLibStreamOutputPtr seen;
        // The search runs to the end of the list, so when several devices share a kind the last
        // one is examined.
        for (const auto& d : MISOLib::sharedManager().availableDevices())
            if (d->kindId() == QLatin1String(row.kind))
                seen = d;
        // A machine without screens has no destination for the "screen" row, so that row is
        // skipped. For the other kinds a missing device is a failure.
        if (!seen && QLatin1String(row.kind) == QLatin1String("screen") && QGuiApplication::screens().isEmpty())
            continue;
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->destination().has(row.has));
        EXPECT_EQ(seen->destination().capabilities() & row.hasNot, 0u);
    }
}

TEST_F(DestinationsTest, NamedNetworkOutputsAreMadeAnewUnderEachName)
{
    const auto devices = MISOLib::sharedManager().availableDevices();
    auto it = std::find_if(devices.begin(), devices.end(),
                           [](const auto& d) { return d->destination().className() == QLatin1String("MISOLibNDIOutput"); });
    ASSERT_NE(it, devices.end());
    const auto res = namedResolution(QStringLiteral("720p30"), 1280, 720, 30);
    // The listed entry serves as a template: both calls pass the same device and resolution, yet
    // each must give a new object, distinct from the other and from the entry itself. SDI channels
    // behave differently, as the orphan test shows.
    auto a = MISOLib::sharedManager().makeOutputWith(*it, res, QStringLiteral("Cam 1"));
    auto b = MISOLib::sharedManager().makeOutputWith(*it, res, QStringLiteral("Cam 2"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_NE(a, *it);
    EXPECT_TRUE(a->destination().amAbstractNamedType());
    EXPECT_TRUE(a->destination().acceptsAudio());
    EXPECT_EQ(a->name(), QStringLiteral("Cam 1"));
    EXPECT_EQ(a->model().resolution.get(), res);
    EXPECT_TRUE(a->amRunning());
    a->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(a->name(), QStringLiteral("Renamed"));
    // A null device gives a null output instead of a crash.
    EXPECT_EQ(MISOLib::sharedManager().makeOutputWith(nullptr, res, QStringLiteral("x")), nullptr);

    std::vector<QString> configChanges;
    auto sub = NotificationCenter::shared().addObserver(QString::fromLatin1(MISOLibNDIConfigDidChangeNotification),
                                                        [&](const Notification& n) { configChanges.push_back(n.name); });
    // The count is read right after this call, so the notification has to be delivered before the
    // call returns.
    MISOLib::sharedManager().rebuildNDIConfigJSON();
    EXPECT_EQ(configChanges.size(), 1u);
    a->destroy();
    b->destroy();
}

TEST_F(DestinationsTest, UnpluggedDevicesInUseStayAsOrphansUntilNoOutputUsesThemAndComeBackAsTheSameObjects)
{
    sdi().plug(bmd(500));
    sdi().plug(bmd(900, "Card C"));
    // Forgets what the two plugs posted, so the counts below cover the unplugging and replugging
    // alone.
    posted.clear();
    const auto devices = MISOLib::sharedManager().availableDevices();
    // Copies the pointer, so the test still holds the object after its card has gone and can check
    // that the same one returns.
    auto card = *std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d->destination().persistentID() == 500; });
    auto used = MISOLib::sharedManager().makeOutputWith(card, {}, QString());
    ASSERT_EQ(used, card); // a device channel is one output
    EXPECT_TRUE(used->amRunning());
    EXPECT_TRUE(used->destination().acceptsAudio());

    sdi().unplug(SDIMaker::BMD, 500);
    sdi().unplug(SDIMaker::BMD, 900);
    EXPECT_TRUE(card->destination().amOrphaned());
    EXPECT_FALSE(card->destination().canAssign());
    EXPECT_FALSE(card->amRunning());
    // Two unplugs give two detail changes but, below, one change of the list: card 900 leaves it,
    // while card 500 stays in it as an orphan.
    EXPECT_EQ(count(MISOLibStreamDetailChangedNotification), 2);
    // The device no output used left with its unplugging; the used one stays
    // listed as an orphan until the library is told it is no longer used.
    ASSERT_EQ(sdi().destinations(SDIMaker::BMD).size(), 1u);
    EXPECT_EQ(sdi().destinations(SDIMaker::BMD)[0], card);
    EXPECT_EQ(count(MISOLibStreamOutputsChangedNotification), 1);
    // The argument names the outputs still in use. The card is in it, so the sweep has to leave it
    // listed even though it is an orphan.
    MISOLib::sharedManager().removeUnreferencedBMDOrphansExcluding({card});
    ASSERT_EQ(sdi().destinations(SDIMaker::BMD).size(), 1u);
    EXPECT_EQ(sdi().destinations(SDIMaker::BMD)[0], card);

    // Plugging in the same id must revive the orphan instead of adding a second entry, so pointers
    // held elsewhere stay good.
    sdi().plug(bmd(500));
    EXPECT_EQ(count(MISOLibBMDDeviceReconnectedNotification), 1);
    EXPECT_FALSE(card->destination().amOrphaned());
    EXPECT_EQ(sdi().destinations(SDIMaker::BMD)[0], card);
    // Running is checked after an explicit restart; the test makes no claim that replugging alone
    // resumes the stream.
    card->restartStream();
    EXPECT_TRUE(card->amRunning());

    // Once its output is destroyed, the channel leaves with its device.
    card->destroy();
    // The same unplug as before, with the opposite result: with no output using the channel, no
    // orphan is left behind and no sweep is needed.
    sdi().unplug(SDIMaker::BMD, 500);
    EXPECT_TRUE(sdi().destinations(SDIMaker::BMD).empty());
}

TEST_F(DestinationsTest, AUHDChannelBlocksItsSiblingWhileItRuns)
{
    sdi().plug(aja("A1", 4));
    const auto channels = sdi().destinations(SDIMaker::AJA);
    ASSERT_EQ(channels.size(), 4u);
    // Channel indexes start at 1 while the vector starts at 0, so element 1 is channel 2.
    EXPECT_EQ(channels[1]->destination().valueForKey(QStringLiteral("channelIndex")).toInt(), 2);
    EXPECT_EQ(channels[1]->destination().valueForKey(QStringLiteral("persistentIDObject")).toString(), QStringLiteral("A1"));
    // The numeric id stays 0 for these cards; code that looks for one has to use the serial, read
    // just above through its key.
    EXPECT_EQ(channels[1]->destination().persistentID(), 0u);
    EXPECT_EQ(channels[1]->destination().className(), QStringLiteral("MISOLibAJAOutput"));

    // Channel 2 is started first, so the UHD start below has to stop a running sibling and not
    // merely prevent a later start.
    auto two = MISOLib::sharedManager().makeOutputWith(channels[1], {}, QString());
    ASSERT_TRUE(two && two->amRunning());
    const auto uhd = channels[0]->destination().availableResolutions().front();
    // Guards the premise: the first resolution offered must be taller than 1080 lines, or the
    // blocking checks below would test nothing.
    ASSERT_GT(uhd.height, 1080);
    auto one = MISOLib::sharedManager().makeOutputWith(channels[0], uhd, QString());
    ASSERT_TRUE(one && one->amRunning());
    EXPECT_EQ(channels[1]->destination().valueForKey(QStringLiteral("amBlockedBySiblingUHD")).toInt(), 1);
    EXPECT_FALSE(channels[1]->destination().canAssign());
    EXPECT_FALSE(channels[1]->amRunning());
    // Channel 4 stays unblocked while channel 1 runs in UHD, so the block does not spread over the
    // whole card.
    EXPECT_EQ(channels[3]->destination().valueForKey(QStringLiteral("amBlockedBySiblingUHD")).toInt(), 0);
    // The record was not cleared after plugging, so an exact count would also depend on what the
    // plug posted.
    EXPECT_GE(count(MISOLibAJACardStateChangedNotification), 1);

    // Destroying the UHD output lifts the block at once. The sibling can be assigned again;
    // whether it resumes running is not checked.
    one->destroy();
    EXPECT_EQ(channels[1]->destination().valueForKey(QStringLiteral("amBlockedBySiblingUHD")).toInt(), 0);
    EXPECT_TRUE(channels[1]->destination().canAssign());
}

TEST_F(DestinationsTest, RestoringOutputsClaimsEachDeviceChannelOncePerLoad)
{
    sdi().plug(bmd(500));
    auto card = sdi().destinations(SDIMaker::BMD)[0];
    card->model().resolution.set(broadcastResolutions()[3]);
    const QByteArray archive = card->archive();

    // Opens a new load. Within it the first restore claims the card, so the second, from identical
    // bytes, finds the channel taken and gets a plain output marked as damaged.
    MISOLib::sharedManager().resetBMDDeserializationClaims();
    auto first = unarchiveOutput(archive);
    auto second = unarchiveOutput(archive);
    // Closes the load, so the claims made above cannot affect the restores further down.
    MISOLib::sharedManager().resetBMDDeserializationClaims();
    EXPECT_FALSE(first.damaged);
    EXPECT_EQ(first.output, card);
    EXPECT_EQ(first.output->model().resolution.get(), broadcastResolutions()[3]);
    EXPECT_TRUE(second.damaged); // one device channel, one output
    EXPECT_EQ(second.output->destination().className(), QStringLiteral("MISOLibStreamOutput"));

    // A device that is not here is restored as an orphan and found when plugged in.
    sdi().plug(aja("Z9", 2));
    auto ajaTwo = sdi().destinations(SDIMaker::AJA)[1];
    const QByteArray ajaArchive = ajaTwo->archive();
    sdi().unplug(SDIMaker::AJA, QStringLiteral("Z9"));
    // An empty list means that no output is in use, so both orphaned channels are swept from the
    // list.
    MISOLib::sharedManager().removeUnreferencedAJAOrphansExcluding({});
    // Drops the test's own reference as well, so the restore below has to build its output from
    // the archive and not from the old object.
    ajaTwo.reset();
    EXPECT_TRUE(sdi().destinations(SDIMaker::AJA).empty());
    auto restored = unarchiveOutput(ajaArchive);
    ASSERT_FALSE(restored.damaged) << restored.error.toStdString();
    EXPECT_TRUE(restored.output->destination().amOrphaned());
    EXPECT_EQ(restored.output->destination().valueForKey(QStringLiteral("channelIndex")).toInt(), 2);
    // The returning card must adopt the restored orphan as its channel 2, found at element 1, and
    // not create a new object beside it.
    sdi().plug(aja("Z9", 2));
    EXPECT_EQ(sdi().destinations(SDIMaker::AJA)[1], restored.output);
    EXPECT_FALSE(restored.output->destination().amOrphaned());
}

TEST_F(DestinationsTest, OutputArchivesRoundTripTheirKindNamePictureAndFormat)
{
    auto ndi = MISOLibNDIOutput::make(QStringLiteral("Studio"));
    ndi->model().resolution.set(namedResolution(QStringLiteral("720p60"), 1280, 720, 60));
    // Sets values of many shapes: nested numbers, one array element, text, a flag and a list
    // entry. The whole-picture comparison below then fails if either direction of the archive
    // drops one of them.
    MISOLibPictureSettings pic;
    pic.color.exposure = 0.5f;
    pic.color.toneCurve[3] = 0.3f;
    pic.crop = {2.0f, 0.25f, -0.1f, 15.0f};
    pic.nameTag.overlayPlacement = 2;
    pic.overlayName = QStringLiteral("Ada Lovelace");
    pic.showOverlayName = true;
    pic.nameTagZIndex = 3;
    pic.customImageOverlays.push_back(
        *MISOCustomImageOverlay::initWithURL(QStringLiteral("file:///tmp/logo.png"), true, 0.1f, 0.2f, 0.3f, 45, 0.5f, 1));
    ndi->setPicture(pic);

    const auto back = unarchiveOutputBase64(ndi->archiveBase64());
    ASSERT_FALSE(back.damaged) << back.error.toStdString();
    // The damaged flag alone would not be enough: an archive with some bad members restores
    // undamaged and reports them in the error text. A full round trip has to leave that text empty
    // too.
    EXPECT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    EXPECT_EQ(back.output->destination().className(), QStringLiteral("MISOLibNDIOutput"));
    EXPECT_EQ(back.output->name(), QStringLiteral("Studio"));
    EXPECT_EQ(back.output->model().resolution.get(), ndi->model().resolution.get());
    EXPECT_EQ(back.output->picture(), pic);
    back.output->destroy();

    auto plain = MISOLibStreamOutput::initWithName(QStringLiteral("Plain"));
    const auto plainBack = unarchiveOutput(plain->archive());
    EXPECT_EQ(plainBack.output->destination().className(), QStringLiteral("MISOLibStreamOutput"));
    // The fallback for a damaged archive has this same class, so the name is what shows that the
    // archive was really read.
    EXPECT_EQ(plainBack.output->name(), QStringLiteral("Plain"));
}

TEST_F(DestinationsTest, DamagedArchivesGiveADefaultOutputAndAReason)
{
    // Wraps a payload in the correct type and version, so a case built with it fails on its
    // contents and not on its header.
    auto withObject = [](QJsonObject o) { return makeArchive(kOutputArchiveType, kOutputArchiveVersion, o); };
    const QByteArray good = MISOLibNDIOutput::make(QStringLiteral("N"))->archive();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The cases move inwards: unreadable bytes, then a wrong type or version, then a missing or
    // unknown kind, then a known kind whose identity is absent or malformed.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"a keyed archive of another program", QByteArrayLiteral("bplist00\xd4\x01\x02\x03")},
        {"truncated", good.left(good.size() / 2)},
        {"another type", makeArchive(QStringLiteral("MISOLibStreamResolution"), 1, QJsonObject())},
        {"newer version", makeArchive(kOutputArchiveType, 99, QJsonObject{{"kind", "ndi"}})},
        {"no kind", withObject(QJsonObject{{"name", "x"}})},
        {"kind a number", withObject(QJsonObject{{"kind", 7}})},
        {"unknown kind", withObject(QJsonObject{{"kind", "hologram"}})},
        {"SDI without identity", withObject(QJsonObject{{"kind", "bmd"}, {"destination", QJsonObject()}})},
        {"screen without identity", withObject(QJsonObject{{"kind", "screen"}})},
        {"SRT channel not Base64", withObject(QJsonObject{{"kind", "srt"}, {"destination", QJsonObject{{"channel", "%%"}}}})},
    };
    for (const auto& c : cases) {
        const auto r = unarchiveOutput(c.bytes);
        // Even a rejected archive yields an output, so a caller can use the result without a null
        // check. This assertion stops the test before the dereference below.
        ASSERT_NE(r.output, nullptr) << c.what;
        EXPECT_TRUE(r.damaged) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        // The fallback is the plain class even when the kind was recognised: a "bmd" archive
        // without identity does not become a half-filled card output.
        EXPECT_EQ(r.output->destination().className(), QStringLiteral("MISOLibStreamOutput")) << c.what;
    }
    EXPECT_TRUE(unarchiveOutputBase64(QStringLiteral("not base64 !!")).damaged);

    // Members that are only partly damaged keep their defaults and say so.
    const auto partly = unarchiveOutput(withObject(QJsonObject{
        {"kind", "ndi"},
        {"name", "Half"},
        {"resolution", QJsonObject{{"width", -5}, {"height", 720}}},
        {"picture", QJsonObject{{"crop", QJsonObject{{"cropScale", "big"}, {"cropPanX", 0.25}}}}}}));
    // Damaged means that the output itself was lost, which is not so here. The width of -5 and the
    // text "big" are each reported by name, the scale falls back to 1.0, and the valid pan of 0.25
    // beside it is kept.
    EXPECT_FALSE(partly.damaged);
    EXPECT_EQ(partly.output->name(), QStringLiteral("Half"));
    EXPECT_EQ(partly.output->picture().crop.scale, 1.0f);
    EXPECT_EQ(partly.output->picture().crop.panX, 0.25f);
    EXPECT_TRUE(partly.error.contains(QStringLiteral("resolution")));
    EXPECT_TRUE(partly.error.contains(QStringLiteral("cropScale")));
    partly.output->destroy();
}

TEST_F(DestinationsTest, ResolutionsRoundTripAsBase64AndDamagedOnesAreRefused)
{
    // 30000/1001 is about 29.97003 and has no finite decimal form, which makes it a demanding rate
    // to carry through an archive.
    const auto r = namedResolution(QStringLiteral("1080p29.97"), 1920, 1080, 30000.0 / 1001.0);
    // Passing null for the error text is allowed when the caller does not want the reason.
    const auto back = unarchiveResolutionBase64(archiveResolutionBase64(r), nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    QString error;
    EXPECT_FALSE(unarchiveResolutionBase64(QStringLiteral("!!"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A rate that is present but zero is refused, whereas a missing rate, tested next, falls back
    // to 30. The two cases must not be merged.
    EXPECT_FALSE(unarchiveResolution(makeArchive(MISOLibStreamResolution::kArchiveType, 1,
                                                 QJsonObject{{"width", 1920}, {"height", 1080}, {"targetFramerate", 0}}),
                                     &error));
    // Archives from before the rate was kept run at the default rate.
    const auto old = unarchiveResolution(
        makeArchive(MISOLibStreamResolution::kArchiveType, 1, QJsonObject{{"width", 1280}, {"height", 720}}), &error);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->targetFramerate, 30.0);
}

TEST_F(DestinationsTest, GlobalPropertiesReachMediaThreadsAndAnnounceTheShareCursorSwitch)
{
    auto& props = MISOLib::sharedManager().propertiesModel();
    // Taken before any change and not renewed, so the checks below show that a view follows later
    // settings instead of holding a snapshot.
    const MISOLibPropertiesView view = props.view();
    std::vector<QString> notes;
    auto sub = NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibDisplayShareCursorDidChangeNotification),
        [&](const Notification& n) { notes.push_back(n.name); });
    props.displayShareCursor.set(false);
    // Repeats the same value: setting what is already set must not announce anything, so one
    // notification is expected for the two calls.
    props.displayShareCursor.set(false);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_FALSE(view.drawsShareCursor());
    // A loss time that is not a number, or negative, means at once.
    for (double bad : {std::nan(""), -3.0}) {
        props.videoLossTime.set(bad);
        EXPECT_EQ(view.videoLossSeconds(), 0.0);
    }
    // A valid value after the bad ones must take effect unchanged, so an earlier bad value leaves
    // no trace.
    props.videoLossTime.set(0.75);
    EXPECT_EQ(view.videoLossSeconds(), 0.75);
    // An unsupported number reads back as 0 through the view instead of being passed on, while 2
    // is accepted as it is. Readers of the view therefore need no range check of their own for a
    // value like 9.
    props.outputColorSpace.set(9);
    EXPECT_EQ(view.colorSpace(), 0);
    props.outputColorSpace.set(2);
    EXPECT_EQ(view.colorSpace(), 2);
}
