// The outputs in the settings document: saved, restored after a restart,
// exported and imported, and read around a damaged entry.

#include "streams/StreamManagerModel.h"

#include "StreamsTestSupport.h"

#include "streams/StreamsStartup.h"
#include "streams/following/StreamBehaviours.h"
#include "streams/presentation/StreamPresentation.h"

#include "misolib/SDIOutputs.h"
#include "misolib/SRTManager.h"
#include "misolib/SRTOutput.h"
#include "misolib/StandardKinds.h"

#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsStores.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace mivo::test {
namespace {

// Given to the outputs below and compared as a whole after a load, so name, size and rate all have
// to come back.
const MISOLibStreamResolution k720{QStringLiteral("1280 x 720"), 1280, 720, 25.0};

// Runs the outputs through a real settings document on disk. startProgram() stands in for a
// restart: it throws away the library, model and document and builds new ones over the same
// folder, so what the new model holds after a load can only have come from the stored files.
class StreamDocumentTest : public StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        // The test's name makes the folder its own, and for a parameterised test that name
        // includes the parameter. Emptying it first keeps the file of an earlier run from breaking
        // the first-launch check below.
        folder = testRoot() + QStringLiteral("/stream-document-") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(folder).removeRecursively();
        // The owner is looked up through a lambda because startProgram() replaces the model; a
        // pointer stored here would go stale after the first restart.
        SettingsStoreRegistry::shared().registerOwner<StreamManagerModel>(QStringLiteral("streamStore"),
                                                                          [this] { return model.get(); });
        startProgram();
        EXPECT_FALSE(document->load()) << "a first launch finds no document";
    }
    void TearDown() override
    {
        // The document goes first, then the model, and the drain runs what they left queued while
        // the library is still there for it.
        document.reset();
        model.reset();
        drainMainThread();
        MISOLib::sharedManager().teardown();
        kinds = {};
        StreamsFixture::TearDown();
    }
    // A fresh library with its card, a fresh model and document.
    void startProgram()
    {
        document.reset();
        model.reset();
        drainMainThread();
        // kinds is empty on the first call, when this fixture has no library to tear down yet.
        // Later calls must do so before the shared one is replaced.
        if (kinds.sdi)
            MISOLib::sharedManager().teardown();
        MISOLib::resetShared();
        kinds = registerStandardOutputKinds(MISOLib::sharedManager());
        kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Card B"), 500, {}, 1, true});
        model = StreamManagerModel::create();
        // Count requests are written down instead of acted on, so a test can show that a load
        // asked for none.
        model->updateStreamCountTo = [this](int n) { countRequests.push_back(n); };
        SettingsLocations where;
        where.defaultStoreDirectory = folder;
        where.legacyStoreURL = folder + QStringLiteral("/legacy/cachedData.json");
        document = std::make_unique<MOSCPersistenceManager>(where);
        // Without background writes the file changes only when a test saves, so tests can read and
        // edit it in between.
        document->setBackgroundWrites(false);
    }
    MISOLibStreamOutputPtr device(bool named) const
    {
        for (const auto& d : MISOLib::sharedManager().availableDevices())
            if (named ? d->destination().amAbstractNamedType() : d->destination().persistentID() == 500)
                return d;
        return nullptr;
    }
    MISOStreamPtr add(const QString& name, MISOLibStreamOutputPtr output, MISOStreamInputMode mode, int selection,
                      bool autoAssign)
    {
        auto s = MISOStream::create(name, std::move(output));
        // What creating the stream queued runs first, so it cannot undo the values set next.
        drainMainThread();
        s->mode.set(mode);
        s->selectionIndex.set(selection);
        s->isAutoAssign.set(autoAssign);
        model->append(s);
        return s;
    }

    struct Expected {
        QString name;
        QString outputClass;
        MISOStreamInputMode mode;
        int selection;
        bool autoAssign;
    };
    // Written for the four streams of the save and import test: entry 0 has to be the network
    // output with the changed crop and entry 2 the card. The list must match expected in order as
    // well as in content.
    void expectOutputs(const std::vector<Expected>& expected, float cropScale)
    {
        const auto& list = model->streams.get();
        ASSERT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(expected[i].name.toStdString());
            const auto& s = *list[i];
            EXPECT_EQ(s.name.get(), expected[i].name);
            EXPECT_EQ(s.outputStream()->destination().className(), expected[i].outputClass);
            EXPECT_EQ(s.mode.get(), expected[i].mode);
            EXPECT_EQ(s.selectionIndex.get(), expected[i].selection);
            EXPECT_EQ(s.isAutoAssign.get(), expected[i].autoAssign);
            EXPECT_EQ(s.outputStream()->model().resolution.get(), k720);
        }
        EXPECT_FLOAT_EQ(list[0]->outputStream()->picture().crop.scale, cropScale) << "the committed picture travels";
        EXPECT_EQ(list[0]->outputStream()->name(), "X") << "a network output keeps its stream's name";
        EXPECT_EQ(list[2]->outputStream()->destination().persistentID(), 500u) << "the card output is the card again";
    }

    QString folder;
    MISOLibStandardKinds kinds;
    std::shared_ptr<StreamManagerModel> model;
    std::unique_ptr<MOSCPersistenceManager> document;
    std::vector<int> countRequests;
};

TEST_F(StreamDocumentTest, OutputsSurviveSaveRestartExportAndImport)
{
    const auto makeNamed = [&](const QString& name) {
        return MISOLib::sharedManager().makeOutputWith(device(true), k720, name);
    };
    auto first = add("X", makeNamed("X"), MISOStreamInputMode::Participant, 0, false);
    auto picture = first->outputStream()->picture();
    picture.crop.scale = 1.5f;
    first->outputStream()->setPicture(picture);
    add("X", makeNamed("X"), MISOStreamInputMode::ActiveSpeaker, 0, true);
    add("Card", MISOLib::sharedManager().makeOutputWith(device(false), k720, QString()), MISOStreamInputMode::Spotlight,
        3, false);
    add("Gallery", MISOLibStreamOutput::create(), MISOStreamInputMode::GalleryIndex, 7, true);
    // The Gallery output was made without a resolution, so it gets one through its stream here;
    // expectOutputs() checks the resolution of all four.
    for (const auto& s : model->streams.get())
        s->resolution.set(k720);
    const QString ndi = first->outputStream()->destination().className();
    const std::vector<Expected> expected{
        {"X", ndi, MISOStreamInputMode::Participant, 0, false},
        {"X (2)", ndi, MISOStreamInputMode::ActiveSpeaker, 0, true},
        {"Card", model->streams.get()[2]->outputStream()->destination().className(), MISOStreamInputMode::Spotlight, 3, false},
        {"Gallery", "MISOLibStreamOutput", MISOStreamInputMode::GalleryIndex, 7, true},
    };

    ASSERT_TRUE(document->save());
    const QString exported = folder + QStringLiteral("/show.miso");
    ASSERT_TRUE(document->save(exported));

    // Restart: the stored document gives the same outputs.
    startProgram();
    ASSERT_TRUE(document->load());
    drainMainThread();
    expectOutputs(expected, 1.5f);
    // A document with four outputs needs no filling up, so the load must not ask for a stream
    // count.
    EXPECT_TRUE(countRequests.empty());

    // The operator changes everything, then imports the exported show.
    model->removaAll();
    // This extra stream must be gone after the import: expectOutputs() wants exactly four, so an
    // import replaces the list and does not add to it.
    model->append(MISOStream::create("Other"));
    ASSERT_TRUE(document->load(exported));
    drainMainThread();
    expectOutputs(expected, 1.5f);

    // Saved again, the document reads the same.
    ASSERT_TRUE(document->save(exported + QStringLiteral(".again")));
    startProgram();
    ASSERT_TRUE(document->load(exported + QStringLiteral(".again")));
    drainMainThread();
    expectOutputs(expected, 1.5f);
}

TEST_F(StreamDocumentTest, ADamagedEntryLeavesTheOthersLoaded)
{
    add("X", MISOLibStreamOutput::create(), MISOStreamInputMode::Participant, 0, false);
    add("Y", MISOLibStreamOutput::create(), MISOStreamInputMode::ScreenShare, 2, false);
    ASSERT_TRUE(document->save());

    // Damage the stored list: a number in the middle, an output archive that is no archive.
    QFile f(document->locations().defaultStoreURL());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonArray doc = QJsonDocument::fromJson(f.readAll()).array();
    f.close();
    // The document is one flat array in which a key at an even index is followed by its value,
    // hence the step of 2. The value is itself JSON kept as a string and has to be parsed a second
    // time.
    qsizetype at = -1;
    for (qsizetype i = 0; i < doc.size(); i += 2)
        if (doc[i] == QJsonValue(QStringLiteral("streamStore")))
            at = i;
    ASSERT_GE(at, 0);
    QJsonObject store = QJsonDocument::fromJson(doc[at + 1].toString().toUtf8()).object();
    QJsonArray entries = store["streams"].toArray();
    // A copy of Y gives the second kind of damage: an object that can be read but whose output
    // cannot. Without its id it does not pass for Y.
    QJsonObject broken = entries[1].toObject();
    broken["outputStream"] = QStringLiteral("not an archive");
    broken["name"] = QStringLiteral("Z");
    broken.remove("id");
    // With Z appended below, the entries become X, 42, Y, Z. The number sits at index 1, which the
    // log reports as output 2 because it counts from one.
    entries.insert(1, 42);
    entries.append(broken);
    store["streams"] = entries;
    doc[at + 1] = QString::fromUtf8(QJsonDocument(store).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
    f.close();

    startProgram();
    takeLog();
    ASSERT_TRUE(document->load());
    drainMainThread();
    QStringList names;
    for (const auto& s : model->streams.get())
        names << s->name.get();
    // The number is skipped altogether, while Z stays in the list because its name could still be
    // read.
    EXPECT_EQ(names, (QStringList{"X", "Y", "Z"}));
    EXPECT_EQ(model->streams.get()[1]->mode.get(), MISOStreamInputMode::ScreenShare);
    EXPECT_EQ(model->streams.get()[1]->selectionIndex.get(), 2);
    const auto lines = takeProblems();
    EXPECT_EQ(count(lines, 1, "[Stream] Skipped stored output 2: it is not an object"), 1);
    EXPECT_EQ(count(lines, 2, "[Stream] Stored output 'Z': unreadable \"outputStream\""), 1);
}

// The program's hooks around a load: one output for an operator who has
// none, and SRT outputs linked to the SRT manager's channels by name.
TEST_F(StreamDocumentTest, TheDocumentHooksGiveOneOutputAndRelinkSRTChannels)
{
    // The hooks are given no model, so they reach it through the shared one, which has to be set
    // before they run.
    StreamManagerModel::setShared(model);
    model->updateStreamCountTo = nullptr;
    SettingsDocumentHooks hooks;
    installStreamDocumentHooks(hooks);
    ASSERT_TRUE(hooks.ensureAtLeastOneStream && hooks.relinkSRTOutputs);
    hooks.ensureAtLeastOneStream();
    EXPECT_TRUE(model->streams.get().empty()) << "made in a later turn, after the load has returned";
    // Moves the test clock by nothing, which is enough to run the work left for the later turn.
    advance(Duration::zero());
    ASSERT_EQ(model->streams.get().size(), 1u);
    EXPECT_EQ(model->streams.get()[0]->name.get(), "MivoISO 1");
    hooks.ensureAtLeastOneStream();
    advance(Duration::zero());
    EXPECT_EQ(model->streams.get().size(), 1u) << "only when there is none";

    // A loaded stream holds its own SRT object; the manager's channel of that name replaces it.
    const auto srt = [](const char* name) {
        // All these objects get the same index, address and port, so the name alone tells the
        // channels apart.
        return MISOLibSRTOutput::initWithChannelIndex(0, k720, "127.0.0.1", 9000, 120, 0, std::nullopt,
                                                      QString::fromLatin1(name));
    };
    auto& manager = MISOLibSRTManager::sharedManager();
    const auto channelA = srt("Feed A"), channelB = srt("Feed B");
    manager.addOutput(channelA);
    manager.addOutput(channelB);
    // This is a second object named Feed B, not channelB itself, just as a load would build it.
    // The relink must swap it for channelB.
    auto onB = MISOStream::create("On B", srt("Feed B")->outputPtr());
    auto elsewhere = MISOStream::create("Elsewhere", srt("Feed C")->outputPtr());
    const auto kept = elsewhere->outputStream();
    model->append(onB);
    model->append(elsewhere);
    hooks.relinkSRTOutputs();
    EXPECT_EQ(onB->outputStream(), channelB->outputPtr());
    EXPECT_EQ(elsewhere->outputStream(), kept) << "no channel of that name: the stream keeps its object";
    // The SRT manager and the shared model pointer outlive the test, so both are cleared for the
    // next one.
    manager.destroyAllOutputs();
    StreamManagerModel::setShared(nullptr);
}

// What the operator set on the outputs comes back after a restart, through
// the program's own load: the stored list, the SRT relink that follows it,
// and the presentation of every stream. The embedded audio picked by hand is
// kept whatever it is: Off (a silent feed) as much as ISO.
class OperatorChoiceTest : public StreamDocumentTest, public ::testing::WithParamInterface<MISOAudioMode> {};

// Both values differ from the Mix that run() sets as the default, so a stream that fell back to
// the default would fail for either one.
INSTANTIATE_TEST_SUITE_P(EmbeddedAudio, OperatorChoiceTest, ::testing::Values(MISOAudioMode::ISO, MISOAudioMode::Off),
                         [](const auto& info) { return info.param == MISOAudioMode::Off ? "Off" : "ISO"; });

TEST_P(OperatorChoiceTest, OperatorChoicesSurviveARestartAndTheSRTRelink)
{
    const MISOAudioMode picked = GetParam();
    const auto srt = [] {
        return MISOLibSRTOutput::initWithChannelIndex(0, k720, "127.0.0.1", 9, 120, 0, std::nullopt,
                                                      QStringLiteral("Feed A"))
            ->outputPtr();
    };
    // Has to be called again after startProgram(), as it works on the current model. The caller
    // holds the returned object for as long as the behaviours are wanted.
    const auto run = [this] {
        StreamManagerModel::setShared(model);
        model->embeddedAudioDefaultModeProvider = [] { return MISOAudioMode::Mix; };
        return StreamBehaviours::install(model);
    };
    auto behaviours = run();
    auto feed = add("Feed", srt(), MISOStreamInputMode::Participant, 0, false);
    auto cropped = add("Cropped", MISOLibStreamOutput::create(), MISOStreamInputMode::Participant, 0, false);
    add("Speaker", MISOLib::sharedManager().makeOutputWith(device(true), k720, "Speaker"),
        MISOStreamInputMode::ActiveSpeaker, 0, false);
    drainMainThread();
    applyEmbeddedAudioModeChoice(*feed, picked);
    feed->showOverlayName.set(true);
    ASSERT_TRUE(feed->outputStream()->picture().showOverlayName);
    // A manual crop, then auto-crop moves the committed crop away from it.
    cropped->outputStream()->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.crop.scale = 1.5f;
        p.crop.panX = 0.1f;
    });
    // The scale of 1.5 set above is the manual crop, and the 2.25 set below is the tracked one.
    // Saving with auto-crop on means the document must hold both: the tracked crop to show at once
    // and the manual one to return to.
    cropped->autoCropEnabled.set(true);
    cropped->outputStream()->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.crop.scale = 2.25f;
        p.crop.panX = -0.3f;
    });
    ASSERT_TRUE(document->save());

    // A document from an older run: ISO embedded audio on an Active Speaker output.
    QFile f(document->locations().defaultStoreURL());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonArray doc = QJsonDocument::fromJson(f.readAll()).array();
    f.close();
    for (qsizetype i = 0; i + 1 < doc.size(); i += 2) {
        if (doc[i] != QJsonValue(QStringLiteral("streamStore")))
            continue;
        QJsonObject store = QJsonDocument::fromJson(doc[i + 1].toString().toUtf8()).object();
        QJsonArray entries = store["streams"].toArray();
        // Index 2 is the Speaker stream. The mode is written as its number and marked as not the
        // default, so it looks picked by hand; the restarted program still has to turn it into
        // Mix.
        QJsonObject speaker = entries[2].toObject();
        speaker["audioMode"] = int(MISOAudioMode::ISO);
        speaker["useDefaultAudioMode"] = false;
        entries[2] = speaker;
        store["streams"] = entries;
        doc[i + 1] = QString::fromUtf8(QJsonDocument(store).toJson(QJsonDocument::Compact));
    }
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
    f.close();

    // Restart: the streams load, then the SRT store gives its channel and the relink swaps it in.
    behaviours = {};
    startProgram();
    // Installed on the new model before load(), so that the behaviours are already in place when
    // the stored streams arrive.
    behaviours = run();
    SettingsDocumentHooks hooks;
    installStreamDocumentHooks(hooks);
    ASSERT_TRUE(document->load());
    // A new object with the stored stream's name, added after the load and before the relink,
    // which can link only to channels the manager already has.
    const auto channel = srt();
    MISOLibSRTManager::sharedManager().addOutput(MISOLibSRTOutput::of(channel));
    hooks.relinkSRTOutputs();
    drainMainThread();

    const auto& list = model->streams.get();
    ASSERT_EQ(list.size(), 3u);
    const auto& loadedFeed = list[0];
    EXPECT_EQ(loadedFeed->outputStream(), channel) << "relinked";
    EXPECT_EQ(loadedFeed->audioMode.get(), picked) << "the hand-picked mode, not the default";
    EXPECT_FALSE(loadedFeed->useDefaultAudioMode.get());
    EXPECT_TRUE(loadedFeed->showOverlayName.get());
    // The test never sets a name tag on this new object, so the tag must have been carried over
    // from the stream.
    EXPECT_TRUE(channel->picture().showOverlayName) << "the name tag is still shown";
    EXPECT_TRUE(list[1]->showOverlayName.get() == false);
    EXPECT_EQ(list[2]->audioMode.get(), MISOAudioMode::Mix) << "a speaker output cannot carry one participant";

    // Auto-crop still on; switching it off returns to the manual crop of the last run.
    const auto& loadedCrop = list[1];
    ASSERT_TRUE(loadedCrop->autoCropEnabled.get());
    EXPECT_FLOAT_EQ(loadedCrop->outputStream()->picture().crop.scale, 2.25f) << "the tracked crop is on air";
    loadedCrop->autoCropEnabled.set(false);
    EXPECT_FLOAT_EQ(loadedCrop->outputStream()->picture().crop.scale, 1.5f);
    EXPECT_FLOAT_EQ(loadedCrop->outputStream()->picture().crop.panX, 0.1f);

    // Saved again, the choice is what was picked.
    ASSERT_TRUE(document->save());
    // Reads the file itself and not the model, so a mode that was right in memory but stored
    // wrongly would be noticed.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    doc = QJsonDocument::fromJson(f.readAll()).array();
    f.close();
    for (qsizetype i = 0; i + 1 < doc.size(); i += 2)
        if (doc[i] == QJsonValue(QStringLiteral("streamStore"))) {
            const QJsonObject first =
                QJsonDocument::fromJson(doc[i + 1].toString().toUtf8()).object()["streams"].toArray()[0].toObject();
            EXPECT_EQ(first["audioMode"].toInt(), int(picked));
        }
    behaviours = {};
    MISOLibSRTManager::sharedManager().destroyAllOutputs();
    StreamManagerModel::setShared(nullptr);
}

} // namespace
} // namespace mivo::test
