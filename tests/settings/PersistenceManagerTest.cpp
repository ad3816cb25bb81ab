/*
 * Tests the manager that saves all settings stores into one JSON document and loads them back. A
 * typical test registers fake owners, loads, moves the fixture's clock past the 20-second autosave
 * period, and then looks at the file, the owners' state and the captured log. Order matters: a
 * tick before the load writes nothing, and takeLog hands over the lines gathered since it was last
 * called. Around this path the tests cover unreadable documents, stores without an owner, imports
 * and exports, stopping, clearing, and writes on a worker.
 */
#include "SettingsTestSupport.h"

#include "core/Observable.h"
#include "core/settings/DocumentFormat.h"
#include "core/settings/SettingsDocument.h"

#include "misolib/SRTManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUrl>

#include <map>

using namespace mivo;
using namespace mivo::test;

namespace {

// QJsonObject keeps its keys sorted, so equal objects give equal text, in the same compact form
// that the document holds.
QString storeText(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Keeps the order of the pairs, so a comparison checks the sequence of the stores in the file and
// not just their presence.
QStringList keysOf(const std::vector<std::pair<QString, QString>>& pairs)
{
    QStringList keys;
    for (const auto& p : pairs)
        keys << p.first;
    return keys;
}

// Follows the order of the store table, which is the order expected of both a save and a load.
QStringList allKeys()
{
    QStringList keys;
    for (const auto& info : settingsStores())
        keys << QLatin1String(info.key);
    return keys;
}

} // namespace

class PersistenceTest : public SettingsFixture {};

TEST_F(PersistenceTest, StandardLocationsAreTheDataFolderAndDocuments)
{
    const auto l = SettingsLocations::standard();
    EXPECT_EQ(l.defaultStoreURL(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cachedData.json"));
    // The path lies below the test root, which shows that the standard folders are redirected for
    // the test.
    EXPECT_TRUE(l.defaultStoreURL().startsWith(testRoot() + QStringLiteral("/data/")));
    EXPECT_EQ(l.legacyStoreURL, testRoot() + QStringLiteral("/documents/cachedData.json"));
}

TEST_F(PersistenceTest, FirstLaunchWithNoDocumentStartsWithOneOutput)
{
    int ensured = 0;
    manager->hooks().ensureAtLeastOneStream = [&] { ++ensured; };
    bool afterLoad = false;
    // Set only to show that this hook stays unused when load returns false, while
    // ensureAtLeastOneStream runs once.
    manager->hooks().relinkSRTOutputs = [&] { afterLoad = true; };
    EXPECT_FALSE(manager->load());
    EXPECT_EQ(ensured, 1);
    EXPECT_FALSE(afterLoad);
    const auto lines = takeLog();
    ASSERT_EQ(lines.size(), 1u);
    // Level 2 is the one these tests treat as a warning.
    EXPECT_EQ(lines[0].first, 2);
    EXPECT_TRUE(lines[0].second.startsWith(QStringLiteral("Failed to load store: ")));
    EXPECT_TRUE(lines[0].second.endsWith(QStringLiteral("persistent store")));
    // Nothing to keep aside, and nothing written by the load.
    EXPECT_TRUE(manager->keptAsidePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));
}

TEST_F(PersistenceTest, SavesEveryStoreInOrderAndLoadsThemBackInOrder)
{
    registerAllOwners();
    manager->load();
    // Forgets the calls made up to here, so the list compared below holds the autosave's encodes
    // alone.
    calls.clear();
    advance(std::chrono::seconds(20));
    QStringList expected;
    // srtStore is not served by a fake owner, so its encoding leaves no entry in calls, although
    // the file has to contain it.
    for (const QString& k : allKeys())
        if (k != QLatin1String("srtStore"))
            expected << QStringLiteral("encode ") + k;
    EXPECT_EQ(calls, expected);

    const QByteArray bytes = readFile(defaultPath());
    EXPECT_FALSE(bytes.contains('\n'));
    const auto pairs = pairsOf(bytes);
    EXPECT_EQ(keysOf(pairs), allKeys());
    // Each store text is compact JSON with sorted keys.
    EXPECT_EQ(pairs[1].second, QStringLiteral(R"({"alpha":"oscStore","zeta":1})"));
    // Index 8 is srtStore; its text shows the state with no outputs.
    EXPECT_EQ(pairs[8].second, QStringLiteral(R"({"autoAcceptCallerConnections":false,"outputs":[]})"));
    EXPECT_TRUE(hasLine(takeLog(), 4, QStringLiteral("performed auto-save")));

    // Emptied so that the values found after the load can only have come from the file.
    for (auto& [key, o] : owners)
        o->state = {};
    calls.clear();
    auto next = makeManager();
    ASSERT_TRUE(next->load());
    QStringList loads;
    // Keeps only the load entries, so an encode made on the way would not upset the comparison.
    for (const QString& c : calls)
        if (c.startsWith(QStringLiteral("load ")))
            loads << c;
    // Loading has to follow the same order as saving; only the verb of each entry changes.
    expected.replaceInStrings(QStringLiteral("encode "), QStringLiteral("load "));
    EXPECT_EQ(loads, expected);
    EXPECT_EQ(owner(QStringLiteral("talkbackStore")).state.value(QStringLiteral("alpha")).toString(),
              QStringLiteral("talkbackStore"));
    EXPECT_TRUE(hasLine(takeLog(), 4, QStringLiteral("loaded settings from persistent store")));
}

TEST_F(PersistenceTest, ReadersAcceptAnyPairOrder)
{
    registerAllOwners();
    writeFile(defaultPath(), document({{"talkbackStore", R"({"a":1})"}, {"streamStore", R"({"b":2})"}}));
    ASSERT_TRUE(manager->load());
    EXPECT_EQ(owner(QStringLiteral("talkbackStore")).state, (QJsonObject{{"a", 1}}));
    EXPECT_EQ(owner(QStringLiteral("streamStore")).state, (QJsonObject{{"b", 2}}));
}

TEST_F(PersistenceTest, FailureLinesUseEachStoresWordsAndLevel)
{
    registerAllOwners();
    manager->load();
    for (auto& [key, o] : owners) {
        o->failEncode = true;
        o->failLoad = true;
    }
    takeLog();
    advance(std::chrono::seconds(20));
    auto saveLines = takeLog();
    for (const auto& info : settingsStores()) {
        if (QLatin1String(info.key) == QLatin1String("srtStore"))
            continue;
        // The level of a failed save comes from the table, store by store, whereas the failed
        // loads below are all expected at level 1.
        EXPECT_TRUE(hasLine(saveLines, info.saveFailureLevel,
                            QStringLiteral("Failed to save %1 settings with error encode refused").arg(QLatin1String(info.words))))
            << info.key;
    }
    // Each text is a valid empty object, so it gets as far as the owner and the refusal comes from
    // there.
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString& k : allKeys())
        if (k != QLatin1String("srtStore"))
            pairs.emplace_back(k, QStringLiteral("{}"));
    writeFile(locations.legacyStoreURL, document(pairs));
    auto other = makeManager();
    // The default document wins when both exist, so it has to go before this load can read the
    // legacy one.
    QFile::remove(defaultPath());
    other->load();
    const auto loadLines = takeLog();
    for (const auto& info : settingsStores()) {
        if (QLatin1String(info.key) == QLatin1String("srtStore"))
            continue;
        EXPECT_TRUE(hasLine(loadLines, 1,
                            QStringLiteral("Failed to load %1 settings with error load refused").arg(QLatin1String(info.words))))
            << info.key;
    }
}

TEST_F(PersistenceTest, LegacyDocumentIsReadAndTheDefaultOneWrittenBesideIt)
{
    registerAllOwners();
    const QByteArray legacy = document({{"oscStore", R"({"port":9000})"}});
    writeFile(locations.legacyStoreURL, legacy);
    ASSERT_TRUE(manager->load());
    EXPECT_EQ(owner(QStringLiteral("oscStore")).state, (QJsonObject{{"port", 9000}}));
    // The load only reads; the default document appears with the next tick.
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));
    advance(std::chrono::seconds(20));
    EXPECT_TRUE(QFileInfo::exists(defaultPath()));
    // Compared byte for byte: the legacy document stays where it was and as it was.
    EXPECT_EQ(readFile(locations.legacyStoreURL), legacy);
    // Once the default document exists it wins over the legacy one.
    owner(QStringLiteral("oscStore")).state = {};
    makeManager()->load();
    EXPECT_EQ(owner(QStringLiteral("oscStore")).state, (QJsonObject{{"port", 9000}}));
}

TEST_F(PersistenceTest, UnparsableSRTStoreIsReportedAndLaterStoresStillLoad)
{
    registerAllOwners();
    // The document as a whole is well formed; only the text inside the srtStore string cannot be
    // parsed.
    std::vector<std::pair<QString, QString>> pairs{{"srtStore", "{not json"}};
    // srtStore stands at index 8 of the table, so 9 is the first store that comes after it.
    for (int i = 9; i < kSettingsStoreCount; ++i)
        pairs.emplace_back(QLatin1String(settingsStores()[size_t(i)].key), R"({"loaded":true})");
    writeFile(defaultPath(), document(pairs));
    ASSERT_TRUE(manager->load());
    const auto lines = takeLog();
    // One matching line is enough, and the parser's own message after the prefix is left open.
    bool srtLine = false;
    for (const auto& [level, text] : lines)
        srtLine |= level == 1 && text.startsWith(QStringLiteral("Failed to load SRT settings with error "));
    EXPECT_TRUE(srtLine);
    for (int i = 9; i < kSettingsStoreCount; ++i)
        EXPECT_EQ(owner(QLatin1String(settingsStores()[size_t(i)].key)).state, (QJsonObject{{"loaded", true}})) << i;
}

// A store that is no object is not handed to its owner: a warning names it,
// and its text goes back to the file as read.
TEST_F(PersistenceTest, StoreTextThatIsNotAnObjectIsSkippedWithAWarningAndWrittenBackAsRead)
{
    registerAllOwners();
    writeFile(defaultPath(),
              document({{"oscStore", "[1,2]"}, {"talkbackStore", "[1,2,3]"}, {"advancedAudio", R"({"x":1})"}}));
    ASSERT_TRUE(manager->load());
    // loads counts the calls to the owner, so 0 shows that the text was turned away before it got
    // there.
    EXPECT_EQ(owner(QStringLiteral("oscStore")).loads, 0);
    EXPECT_EQ(owner(QStringLiteral("talkbackStore")).loads, 0);
    EXPECT_EQ(owner(QStringLiteral("advancedAudio")).loads, 1);
    const auto lines = takeLog();
    // No line may be at level 1: a skipped store is reported as a warning, and the load still
    // succeeds.
    for (const auto& [level, text] : lines)
        EXPECT_NE(level, 1) << text.toStdString();
    for (const char* words : {"osc", "talkback"})
        EXPECT_TRUE(hasLine(lines, 2,
                            QStringLiteral("Failed to load %1 settings with error the store is not an object; its "
                                           "settings stay as they are and the stored text is written back as read "
                                           "until one of them changes")
                                .arg(QLatin1String(words))))
            << words;
    // A change in a third store makes the document differ, so the two skipped texts have to
    // survive a real rewrite of the file.
    owner(QStringLiteral("advancedAudio")).state = QJsonObject{{"changed", 1}};
    advance(std::chrono::seconds(20));
    // The map drops the order of the pairs, which does not matter here. A missing key yields an
    // empty text, so a lost store still fails the comparison below.
    std::map<QString, QString> saved;
    for (const auto& [k, v] : pairsOf(readFile(defaultPath())))
        saved[k] = v;
    EXPECT_EQ(saved[QStringLiteral("oscStore")], QStringLiteral("[1,2]"));
    EXPECT_EQ(saved[QStringLiteral("talkbackStore")], QStringLiteral("[1,2,3]"));
}

TEST_F(PersistenceTest, UnknownStoreOfANewerVersionIsKeptAndTheRestLoads)
{
    registerAllOwners();
    writeFile(defaultPath(), document({{"oscStore", R"({"port":1})"}, {"futureStore", R"({"keep":"me"})"}}));
    ASSERT_TRUE(manager->load());
    EXPECT_EQ(owner(QStringLiteral("oscStore")).state, (QJsonObject{{"port", 1}}));
    EXPECT_TRUE(hasLine(takeLog(), 2,
                        QStringLiteral("Settings store \"futureStore\" is not known to this version; it is kept unchanged")));
    EXPECT_TRUE(manager->keptAsidePath().isEmpty());
    advance(std::chrono::seconds(20));
    const auto pairs = pairsOf(readFile(defaultPath()));
    // back() on an empty vector is undefined, so the test has to stop here if no pair was read.
    ASSERT_FALSE(pairs.empty());
    // The kept store comes after all known ones, whose places in the order stay as they are.
    EXPECT_EQ(pairs.back(), std::make_pair(QStringLiteral("futureStore"), QStringLiteral(R"({"keep":"me"})")));
    // An export carries it too.
    const QString exported = dir->path() + QStringLiteral("/out.miso");
    ASSERT_TRUE(manager->save(exported));
    EXPECT_EQ(pairsOf(readFile(exported)).back().first, QStringLiteral("futureStore"));
}

TEST_F(PersistenceTest, StoreWithoutARegisteredOwnerIsWrittenBackUnchanged)
{
    registerAllOwners();
    // With no owner there is nobody to encode this store, so the text read from the file is all
    // the manager has to write back.
    SettingsStoreRegistry::shared().unregisterStore(QStringLiteral("talkbackStore"));
    // The inner object has b before a. Decoding and encoding it again would sort the keys, so an
    // exact match shows that the text itself was carried over.
    const QString text = QStringLiteral(R"({"isTalkbackEnabled":true,"weird":[1,{"b":2,"a":1}]})");
    writeFile(defaultPath(), document({{"talkbackStore", text}}));
    ASSERT_TRUE(manager->load());
    owner(QStringLiteral("oscStore")).state = QJsonObject{{"changed", 1}};
    advance(std::chrono::seconds(20));
    // Guards the loop: if the store were missing from the file, the comparison inside would not
    // run and the test would pass without it.
    bool found = false;
    for (const auto& [k, v] : pairsOf(readFile(defaultPath())))
        if (k == QLatin1String("talkbackStore")) {
            found = true;
            EXPECT_EQ(v, text);
        }
    EXPECT_TRUE(found);
}

TEST_F(PersistenceTest, StoreThatFailedToLoadKeepsItsTextUntilTheOperatorChangesIt)
{
    registerAllOwners();
    auto& talkback = owner(QStringLiteral("talkbackStore"));
    talkback.failLoad = true;
    const QString stored = QStringLiteral(R"({"fromNewerVersion":42})");
    writeFile(defaultPath(), document({{"talkbackStore", stored}}));
    ASSERT_TRUE(manager->load());
    advance(std::chrono::seconds(20));
    // Gives an empty string when the store is absent, which matches neither of the texts compared
    // below.
    auto textOf = [&](const QByteArray& bytes) {
        for (const auto& [k, v] : pairsOf(bytes))
            if (k == QLatin1String("talkbackStore"))
                return v;
        return QString();
    };
    EXPECT_EQ(textOf(readFile(defaultPath())), stored);
    // The owner now encodes something other than it did right after the failed load, and that
    // difference ends the keeping of the old text. failLoad stays set and plays no part in saving.
    talkback.state = QJsonObject{{"isTalkbackEnabled", true}};
    advance(std::chrono::seconds(20));
    EXPECT_EQ(textOf(readFile(defaultPath())), storeText(talkback.state));
}

TEST_F(PersistenceTest, StoreThatCannotBeEncodedKeepsItsPreviousText)
{
    registerAllOwners();
    auto& osc = owner(QStringLiteral("oscStore"));
    osc.state = QJsonObject{{"port", 8000}};
    manager->load();
    // This tick writes port 8000, the text that has to outlast the failed encoding below.
    advance(std::chrono::seconds(20));
    osc.failEncode = true;
    // Another store changes as well, so the second tick has a reason to write although oscStore
    // offers nothing new.
    owner(QStringLiteral("streamStore")).state = QJsonObject{{"changed", true}};
    advance(std::chrono::seconds(20));
    bool found = false;
    for (const auto& [k, v] : pairsOf(readFile(defaultPath())))
        if (k == QLatin1String("oscStore")) {
            found = true;
            EXPECT_EQ(v, QStringLiteral(R"({"port":8000})"));
        }
    EXPECT_TRUE(found);
}

TEST_F(PersistenceTest, AutosaveWritesOnlyWhenSomethingChanged)
{
    registerAllOwners();
    manager->load();
    takeLog();
    // Empty until an autosave has succeeded; a load does not set it.
    EXPECT_FALSE(manager->lastAutoSavedSignature().has_value());
    // One second short of the period, so nothing is written yet; the next step makes 19 + 1 = 20
    // and the tick comes.
    advance(std::chrono::seconds(19));
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(QFileInfo::exists(defaultPath()));
    EXPECT_EQ(takeLog().size(), 1u);
    // Remove the file: an unchanged second tick must not write it again, nor log.
    QFile::remove(defaultPath());
    advance(std::chrono::seconds(20));
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));
    EXPECT_TRUE(takeLog().empty());
    // The state now differs from the last autosave, so the next tick writes the file that was
    // removed above.
    owner(QStringLiteral("audioStore")).state = QJsonObject{{"devices", 2}};
    advance(std::chrono::seconds(20));
    EXPECT_TRUE(QFileInfo::exists(defaultPath()));
    EXPECT_TRUE(hasLine(takeLog(), 4, QStringLiteral("performed auto-save")));
}

TEST_F(PersistenceTest, ExportWritesEvenWhenNothingChangedAndLeavesTheSignature)
{
    registerAllOwners();
    manager->load();
    advance(std::chrono::seconds(20));
    // Taken before the export so that the two can be compared afterwards.
    const auto signature = manager->lastAutoSavedSignature();
    takeLog();
    const QString path = dir->path() + QStringLiteral("/my settings.miso");
    ASSERT_TRUE(manager->save(path));
    // Nothing changed between the autosave and the export, so both files have to hold the same
    // bytes.
    EXPECT_EQ(readFile(path), readFile(defaultPath()));
    const auto lines = takeLog();
    ASSERT_EQ(lines.size(), 1u);
    // The log shows a file URL, in which the space of the name becomes %20. arg() fills the lowest
    // numbered marker, here %1, and so leaves that %20 in the text alone.
    EXPECT_EQ(lines[0], std::make_pair(4, QStringLiteral("saved to file://%1/my%20settings.miso").arg(dir->path())));
    // If an export moved the signature, the next autosave could take a change for saved that had
    // reached only the exported file.
    EXPECT_EQ(manager->lastAutoSavedSignature(), signature);
}

TEST_F(PersistenceTest, NothingIsSavedAfterStoppingOrClearing)
{
    // One round stops the manager and the other clears the settings; both have to end in the same
    // state, in which no save goes through.
    for (const bool clear : {false, true}) {
        registerAllOwners();
        manager = makeManager(); // the only one with a running autosave
        auto& m = manager;
        // Empty hooks, so the clearing round has no real defaults to remove and no program to
        // quit.
        m->hooks().removeUserDefaultsDomain = [] {};
        m->hooks().requestQuit = [] {};
        m->load();
        if (clear)
            m->clearSettings();
        else
            m->saveAndStopAutoSave();
        EXPECT_TRUE(m->doNotSave());
        EXPECT_FALSE(m->autosaveRunning());
        // Stopping may itself have written a last document, so the file is removed to make any
        // later write show.
        QFile::remove(defaultPath());
        takeLog();
        // Gives a save that still ran something new to write, so that the missing file is not
        // merely due to an unchanged state.
        owner(QStringLiteral("oscStore")).state = QJsonObject{{"changed", clear}};
        const QString path = dir->path() + QStringLiteral("/after.miso");
        EXPECT_FALSE(m->save(path)) << clear;
        EXPECT_FALSE(m->save()) << clear;
        // Three autosave periods at once.
        advance(std::chrono::seconds(60));
        EXPECT_FALSE(QFileInfo::exists(path)) << clear;
        EXPECT_FALSE(QFileInfo::exists(defaultPath())) << clear;
        EXPECT_TRUE(takeLog().empty()) << clear;
    }
}

TEST_F(PersistenceTest, SaveAndStopWritesTheLastChangeOnce)
{
    registerAllOwners();
    manager->load();
    owner(QStringLiteral("oscStore")).state = QJsonObject{{"port", 7}};
    // No tick has passed since the load, so port 7 can reach the file only through the save this
    // call makes before it stops.
    manager->saveAndStopAutoSave();
    EXPECT_TRUE(readFile(defaultPath()).contains(R"(\"port\":7)"));
}

TEST_F(PersistenceTest, ImportOfADocumentWithoutTalkbackLeavesTalkbackAlone)
{
    registerAllOwners();
    manager->load();
    auto& talkback = owner(QStringLiteral("talkbackStore"));
    talkback.state = QJsonObject{{"isTalkbackEnabled", true}};
    const QString path = dir->path() + QStringLiteral("/import.mosc");
    writeFile(path, document({{"oscStore", R"({"port":5})"}}));
    takeLog();
    // A store that the document does not name is left as it is, neither emptied nor set back to
    // defaults.
    ASSERT_TRUE(manager->load(path));
    EXPECT_EQ(talkback.state, (QJsonObject{{"isTalkbackEnabled", true}}));
    EXPECT_EQ(owner(QStringLiteral("oscStore")).state, (QJsonObject{{"port", 5}}));
}

TEST_F(PersistenceTest, LoadingNeverWritesAndAnImportReachesTheDefaultFileAtTheNextTick)
{
    registerAllOwners();
    manager->load();
    advance(std::chrono::seconds(20));
    // Taken after a tick, so the file already holds the state before the import and any write by
    // the load would show as a difference.
    const QByteArray before = readFile(defaultPath());
    const QString path = dir->path() + QStringLiteral("/import.miso");
    writeFile(path, document({{"oscStore", R"({"port":5})"}}));
    ASSERT_TRUE(manager->load(path));
    // The import has changed the owner's state in memory, but the file follows only with the tick
    // below.
    EXPECT_EQ(readFile(defaultPath()), before);
    EXPECT_TRUE(hasLine(takeLog(), 4, QStringLiteral("loaded settings from ") + QUrl::fromLocalFile(path).toString()));
    advance(std::chrono::seconds(20));
    EXPECT_TRUE(readFile(defaultPath()).contains(R"(\"port\":5)"));
}

TEST_F(PersistenceTest, UnreadableImportLogsAWarningAndChangesNothing)
{
    registerAllOwners();
    manager->load();
    advance(std::chrono::seconds(20));
    const QByteArray before = readFile(defaultPath());
    const QString path = dir->path() + QStringLiteral("/bad.miso");
    // A single element is a key without its text, so the document is refused as a whole and no
    // store is touched.
    writeFile(path, QByteArrayLiteral("[\"oscStore\"]"));
    takeLog();
    EXPECT_FALSE(manager->load(path));
    const auto lines = takeLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 2);
    // Only the ending is fixed, as the reason in front of it depends on what was wrong with the
    // document.
    EXPECT_TRUE(lines[0].second.endsWith(QStringLiteral(" from ") + QUrl::fromLocalFile(path).toString()));
    EXPECT_TRUE(QFileInfo::exists(path)); // the operator's own file is never moved
    EXPECT_EQ(readFile(defaultPath()), before);
}

TEST_F(PersistenceTest, UnreadableDefaultDocumentIsKeptAsideBeforeAnySave)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // A document is one flat array of strings: key, text, key, text. The cases break that in turn,
    // from no bytes at all, through a wrong outer type and a key without text, to a text that is
    // no string and a key that is repeated or empty.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not JSON", QByteArrayLiteral("garbage\x01")},
        {"truncated", QByteArrayLiteral(R"(["oscStore","{\"port\":1)")},
        {"object", QByteArrayLiteral(R"({"oscStore":"{}"})")},
        {"odd count", QByteArrayLiteral(R"(["oscStore","{}","talkbackStore"])")},
        {"number element", QByteArrayLiteral(R"(["oscStore",{}])")},
        {"repeated key", QByteArrayLiteral(R"(["oscStore","{}","oscStore","{}"])")},
        {"empty key", QByteArrayLiteral(R"(["","{}"])")},
    };
    registerAllOwners();
    for (const auto& c : cases) {
        // Removes what the previous case left, both its fresh document and its kept copy.
        QDir(locations.defaultStoreDirectory).removeRecursively();
        writeFile(defaultPath(), c.bytes);
        clock().advance(std::chrono::seconds(1)); // distinct time stamps
        auto m = makeManager();
        int ensured = 0;
        m->hooks().ensureAtLeastOneStream = [&] { ++ensured; };
        takeLog();
        EXPECT_FALSE(m->load()) << c.what;
        // An unreadable document leads to the same first output as a missing one.
        EXPECT_EQ(ensured, 1) << c.what;
        const auto lines = takeLog();
        bool warning = false, keptAside = false;
        // Two separate lines are looked for: the failed load at level 2 and the kept copy at level
        // 1.
        for (const auto& [level, text] : lines) {
            warning |= level == 2 && text.startsWith(QStringLiteral("Failed to load store: "));
            keptAside |= level == 1 && text.contains(QStringLiteral("kept aside as"));
        }
        EXPECT_TRUE(warning) << c.what;
        EXPECT_TRUE(keptAside) << c.what;
        // Stops the test if there is no path, since the reads below rely on it.
        ASSERT_FALSE(m->keptAsidePath().isEmpty()) << c.what;
        EXPECT_TRUE(m->keptAsidePath().startsWith(defaultPath() + QStringLiteral(".unreadable-"))) << c.what;
        EXPECT_EQ(readFile(m->keptAsidePath()), c.bytes) << c.what;
        // The next autosave writes a fresh document; the kept copy is untouched.
        clock().advance(std::chrono::seconds(20));
        EXPECT_FALSE(pairsOf(readFile(defaultPath())).empty()) << c.what;
        EXPECT_EQ(readFile(m->keptAsidePath()), c.bytes) << c.what;
    }
}

TEST_F(PersistenceTest, DocumentThatCouldNotBeKeptAsideIsNeverSavedOver)
{
    registerAllOwners();
    writeFile(defaultPath(), QByteArrayLiteral("garbage"));
    // Every name the document could be kept aside under is taken.
    const QString stamp = clock().currentDateTime().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = defaultPath() + QStringLiteral(".unreadable-") + stamp;
    writeFile(aside, "older");
    // The bare name and the endings -2 to -999 make 1 + 998 = 999 names in use.
    for (int n = 2; n < 1000; ++n)
        writeFile(aside + QStringLiteral("-%1").arg(n), "older");
    EXPECT_FALSE(manager->load());
    // An empty path tells the caller that no copy was made.
    EXPECT_TRUE(manager->keptAsidePath().isEmpty());
    bool saidSo = false;
    for (const auto& [level, text] : takeLog())
        saidSo |= level == 1 && text.contains(QStringLiteral("could not be kept aside"));
    EXPECT_TRUE(saidSo);
    // Two ticks pass, yet the log checked below may hold only one line for them.
    advance(std::chrono::seconds(40));
    EXPECT_EQ(readFile(defaultPath()), QByteArrayLiteral("garbage"));
    EXPECT_EQ(readFile(aside), QByteArrayLiteral("older"));
    const auto lines = takeLog();
    ASSERT_EQ(lines.size(), 1u); // said once, not at every tick
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_TRUE(lines[0].second.startsWith(QStringLiteral("Failed to save to persistent store with error ")));
    // An export still works.
    EXPECT_TRUE(manager->save(dir->path() + QStringLiteral("/rescue.miso")));
}

TEST_F(PersistenceTest, ExistingDocumentIsNotSavedOverBeforeItWasLoaded)
{
    registerAllOwners();
    const QByteArray stored = document({{"oscStore", R"({"port":1234})"}});
    writeFile(defaultPath(), stored);
    // The file exists but has not been read, so a save at this tick would replace the stored port
    // with the owners' current state.
    advance(std::chrono::seconds(20));
    EXPECT_EQ(readFile(defaultPath()), stored);
    manager->load();
    advance(std::chrono::seconds(20));
    EXPECT_TRUE(readFile(defaultPath()).contains("1234"));
    // The port is kept, but the bytes differ, because a save writes the other stores next to the
    // one that was there.
    EXPECT_NE(readFile(defaultPath()), stored);
}

TEST_F(PersistenceTest, AQuitBeforeTheLoadWritesNoDocumentAndTheNextRunFindsTheStoredOne)
{
    // A run that stopped before it read its settings (a bad command line, say) still quits.
    struct Case {
        const char* name;
        bool legacy;
    };
    registerAllOwners();
    // The two rounds differ in whether an older document waits at the legacy path; neither has a
    // default one.
    for (const Case c : {Case{"legacy document only", true}, Case{"no document at all", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(defaultPath());
        QFile::remove(locations.legacyStoreURL);
        const QByteArray legacy = document({{"oscStore", R"({"port":9000})"}});
        if (c.legacy)
            writeFile(locations.legacyStoreURL, legacy);

        auto stopped = makeManager();
        // A full period passes and then the quit runs its save, both without a load before them.
        advance(std::chrono::seconds(20));
        stopped->saveAndStopAutoSave();
        // In the legacy round a default document written here would win over the legacy one at the
        // next start and hide port 9000.
        EXPECT_FALSE(QFileInfo::exists(defaultPath()));
        stopped.reset();

        // The next, good start.
        owner(QStringLiteral("oscStore")).state = {};
        // A load succeeds only where there is a document to read, so the legacy flag is also the
        // expected result.
        EXPECT_EQ(makeManager()->load(), c.legacy);
        const QJsonObject expected = c.legacy ? QJsonObject{{"port", 9000}} : QJsonObject{};
        EXPECT_EQ(owner(QStringLiteral("oscStore")).state, expected);
        if (c.legacy) {
            EXPECT_EQ(readFile(locations.legacyStoreURL), legacy);
        }
    }
}

TEST_F(PersistenceTest, FailedWriteIsLoggedAndRetriedAtTheNextTick)
{
    registerAllOwners();
    manager->load();
    // A file where the folder should be: the folder cannot be made.
    QDir().mkpath(dir->path() + QStringLiteral("/data"));
    writeFile(locations.defaultStoreDirectory, QByteArrayLiteral("x"));
    takeLog();
    advance(std::chrono::seconds(20));
    const auto lines = takeLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_TRUE(lines[0].second.startsWith(QStringLiteral("Failed to save to persistent store with error ")));
    // Only a successful write sets the signature. If a failed one did, the next tick would see no
    // change and would not try again.
    EXPECT_FALSE(manager->lastAutoSavedSignature().has_value());
    QFile::remove(locations.defaultStoreDirectory);
    advance(std::chrono::seconds(20));
    EXPECT_TRUE(QFileInfo::exists(defaultPath()));

    // A save to a given path does not make missing folders, so this export has to fail.
    const QString badExport = dir->path() + QStringLiteral("/missing/folder/x.miso");
    takeLog();
    EXPECT_FALSE(manager->save(badExport));
    const auto exportLines = takeLog();
    ASSERT_EQ(exportLines.size(), 1u);
    EXPECT_TRUE(exportLines[0].second.startsWith(QStringLiteral("Failed to save to ") + QUrl::fromLocalFile(badExport).toString() +
                                                 QStringLiteral(" with error ")));
}

TEST_F(PersistenceTest, ClearingRemovesEverythingAndQuitsAfterATenthOfASecond)
{
    registerAllOwners();
    // Puts a document at both places, so clearing has to remove the legacy one as well as the
    // default one.
    writeFile(locations.legacyStoreURL, document({}));
    manager->load();
    advance(std::chrono::seconds(20));
    ASSERT_TRUE(QFileInfo::exists(defaultPath()));
    int defaultsRemoved = 0, quits = 0;
    QStringList keychain;
    manager->hooks().removeUserDefaultsDomain = [&] { ++defaultsRemoved; };
    // Joins both arguments with a slash, so each deletion becomes one entry and the list shows
    // their order too.
    manager->hooks().deleteKeychainItem = [&](const QString& s, const QString& a) { keychain << s + QLatin1Char('/') + a; };
    manager->hooks().requestQuit = [&] {
        ++quits;
        manager->saveAndStopAutoSave(); // the ordinary quit path runs its save
    };
    // Leaves a change unsaved, so a save that still ran after the clearing would have something to
    // write.
    owner(QStringLiteral("oscStore")).state = QJsonObject{{"changed", 1}};
    manager->clearSettings();
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));
    EXPECT_FALSE(QFileInfo::exists(locations.legacyStoreURL));
    EXPECT_EQ(defaultsRemoved, 1);
    EXPECT_EQ(keychain, (QStringList{"MivoISO/passcode", "MivoISO/joinMeetingLink", "MivoISO/makToken"}));
    // One millisecond short of the delay of 100; the step after it, 99 + 1, brings the quit.
    advance(std::chrono::milliseconds(99));
    EXPECT_EQ(quits, 0);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(quits, 1);
    // Three more autosave periods, after the quit hook has already asked for a save: neither may
    // bring the document back.
    advance(std::chrono::seconds(60));
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));
}

TEST_F(PersistenceTest, ExportAddsTheSuffixWhenTheNameHasNone)
{
    registerAllOwners();
    // SettingsDocument works on the shared manager, so the fixture's own is put in its place and
    // taken out again at the end.
    MOSCPersistenceManager::setShared(manager);
    manager->load();
    const QString base = dir->path() + QStringLiteral("/show");
    EXPECT_TRUE(SettingsDocument::exportTo(base));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral(".miso")));
    // The import uses the name with the suffix, as that is the file the export really made.
    EXPECT_TRUE(SettingsDocument::importFrom(base + QStringLiteral(".miso")));
    MOSCPersistenceManager::resetShared();
}

// The periodic save encodes on the main thread and writes on a worker, so a
// slow disk never holds up the main thread; its outcome comes back to the
// main thread. A clear waits for a write in flight, so nothing puts the
// document back after it is removed; a failed write is logged and retried.
TEST_F(PersistenceTest, TheBackgroundAutosaveLandsIsLoggedAndNeverOutlivesAClear)
{
    registerAllOwners();
    manager->setBackgroundWrites(true);
    manager->load();
    takeLog();
    // Both steps are needed, in this order: first the worker finishes its write, then the event
    // loop delivers the outcome, without which neither the log line nor the manager's record of
    // the save would be there.
    const auto settle = [&] {
        manager->waitForBackgroundWrites();
        QCoreApplication::processEvents(); // the outcome, posted to the main thread
    };

    advance(std::chrono::seconds(20));
    settle();
    EXPECT_EQ(keysOf(pairsOf(readFile(defaultPath()))), allKeys());
    EXPECT_TRUE(hasLine(takeLog(), 4, QStringLiteral("performed auto-save")));

    // Nothing changed: nothing written.
    QFile::remove(defaultPath());
    advance(std::chrono::seconds(20));
    settle();
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));

    // The file cannot be written (a folder stands in its way): the failure is
    // logged, and the same document is tried again at the next turn.
    ASSERT_TRUE(QDir().mkpath(defaultPath()));
    owner(QStringLiteral("oscStore")).state = QJsonObject{{"changed", 1}};
    advance(std::chrono::seconds(20));
    settle();
    bool failed = false;
    for (const auto& [level, text] : takeLog())
        failed = failed || (level == 1 && text.startsWith(QStringLiteral("Failed to save to persistent store with error ")));
    EXPECT_TRUE(failed);
    // The obstacle goes but no store changes again, so the new text in the file can come only from
    // the retry.
    ASSERT_TRUE(QDir(defaultPath()).removeRecursively());
    advance(std::chrono::seconds(20));
    settle();
    // Index 1 is oscStore, the store changed before the failed write.
    EXPECT_EQ(pairsOf(readFile(defaultPath()))[1].second, QStringLiteral(R"({"changed":1})"));

    // A write handed over just before a clear does not bring the document back.
    manager->hooks().removeUserDefaultsDomain = [] {};
    manager->hooks().deleteKeychainItem = [](const QString&, const QString&) {};
    owner(QStringLiteral("oscStore")).state = QJsonObject{{"changed", 2}};
    // This tick hands the write to the worker, and settle is left out on purpose: the write may
    // still be under way when the clearing starts.
    advance(std::chrono::seconds(20));
    manager->clearSettings();
    settle();
    EXPECT_FALSE(QFileInfo::exists(defaultPath()));
}

namespace {

// A store owner whose store sets an observable value, as every owner's load does.
class LevelOwner : public SettingsStoreOwner {
public:
    QString storeKey() const override { return QStringLiteral("talkbackStore"); }
    std::optional<QJsonObject> encodeSettings(QString*) const override { return QJsonObject{{"level", level.get()}}; }
    bool loadSettings(const QJsonObject& settings, QString*) override
    {
        // The assignment happens inside the load, so observers are told of it while the document
        // counts as the setter. A missing or non-numeric level becomes 0.
        level = settings.value(QStringLiteral("level")).toInt();
        return true;
    }
    Observable<int> level{0};
};

} // namespace

TEST_F(PersistenceTest, WhatALoadSetsReachesObserversAsSetByTheDocument)
{
    LevelOwner levels;
    ASSERT_TRUE(SettingsStoreRegistry::shared().registerOwner(levels));
    std::vector<SetterKind> seen;
    auto watch = levels.level.observeWithSetter([&](const int&, const int&, const SetterIdentity& by) { seen.push_back(by.kind); });
    writeFile(defaultPath(), document({{QStringLiteral("talkbackStore"), QStringLiteral(R"({"level":7})")}}));
    ASSERT_TRUE(manager->load());
    levels.level = 8; // after the load: the program's own change again
    // The level goes from 0 to 7 and then to 8, so both assignments are real changes and each adds
    // one entry.
    EXPECT_EQ(seen, (std::vector<SetterKind>{SetterKind::documentLoad, SetterKind::program}));
}
