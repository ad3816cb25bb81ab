// The settings document across real runs of the program: what is stored
// survives a quit by SIGTERM, and an unreadable document is kept aside.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The program's settings document inside its home, and a Documents folder of its own.
QString prepareHome(Program& program)
{
    const QString home = program.home();
    // QFile creates no folders, so this one has to exist before a test puts an older document into
    // it.
    QDir(home).mkpath(QStringLiteral("documents"));
    // Qt on Linux looks up the Documents folder through XDG_DOCUMENTS_DIR in user-dirs.dirs. The
    // entry points it into the test's own home, so that the program neither finds nor touches a
    // cachedData.json in the real Documents folder of whoever runs the tests.
    QFile dirs(home + QStringLiteral("/config/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/documents\"\n").arg(home).toUtf8());
    // Only the folder is made here, not the document. A test that wants a stored document writes
    // it itself, and the bad-scenario test depends on it being absent at first.
    const QString folder = home + QStringLiteral("/data/MivoISO/MivoISO");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/cachedData.json");
}

// Removes the variables from the test process itself, so that a program started afterwards cannot
// inherit them and its OSC ports come from the stored document. It therefore has to run before
// start(); a program already running keeps the environment it was given.
void clearOscEnvironment()
{
    for (const char* name : {"MIVO_OSC_RX_PORT", "MIVO_OSC_TX_PORT", "MIVO_OSC_HOST"})
        qunsetenv(name);
}

} // namespace

// Runs the program twice in one home. The first run reads a document written by the test, the
// second reads what the first one saved as it quit, so a port lost in either loading or saving
// shows up. The port is checked in two ways: in the file, and by a pong that really arrives at the
// peer.
TEST(SettingsDocumentE2E, OscSendPortSurvivesAQuitBySigtermAndARestart)
{
    clearOscEnvironment();
    OscTestPeer peer;
    const std::uint16_t rx = freeUdpPort();
    Program first;
    const QString document = prepareHome(first);

    // The operator's earlier configuration: OSC on, sending to the peer's port.
    const QJsonObject osc{{"enabled", true}, {"host", "127.0.0.1"}, {"rxPort", rx}, {"txPort", peer.port()}};
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The document is a flat array in which a store's name is followed by its content, and that
    // content is JSON text inside a string, not a nested object. The store is therefore encoded
    // twice, giving ["oscStore","{\"enabled\":true,...}"]. A nested object here would not be the
    // stored form.
    f.write(QJsonDocument(QJsonArray{QStringLiteral("oscStore"),
                                     QString::fromUtf8(QJsonDocument(osc).toJson(QJsonDocument::Compact))})
                .toJson(QJsonDocument::Compact));
    // Closing flushes QFile's buffer. Without it the program could start on an empty or partial
    // document.
    f.close();

    // The line carries both ports, so it can match only when the stored rxPort and txPort are the
    // ones in use. Waiting for it also matters for the ping: a UDP datagram sent before the
    // program listens is lost, and nothing here sends it again.
    const QString started = QStringLiteral("UDP server started - listening on port %1 sending on port %2").arg(rx).arg(peer.port());
    ASSERT_TRUE(first.start()) << first.output().toStdString();
    ASSERT_TRUE(first.waitForOutput(started)) << first.output().toStdString();
    ASSERT_TRUE(peer.send(rx, QStringLiteral("/mivo/ping"), {1}));
    // The peer listens on the port stored as txPort, so the pong reaches it only if the program
    // answers to that port and not to its default.
    EXPECT_TRUE(peer.waitFor(QStringLiteral("/mivoosc/pong")));
    // The file is checked after the program has ended, since it is the quit that saves the
    // settings.
    EXPECT_EQ(first.terminate(), 0);
    EXPECT_EQ(storeOf(document, QStringLiteral("oscStore")).value(QStringLiteral("txPort")).toInt(), peer.port());

    // The next start of the program, in the same home.
    peer.clear();
    // Taking over the first program's home makes this run load the document that the first run
    // saved, not the one the test wrote.
    Program second(first.home());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForOutput(started)) << second.output().toStdString();
    ASSERT_TRUE(peer.send(rx, QStringLiteral("/mivo/ping"), {2}));
    // The peer was cleared after the first run, so the earlier pong cannot satisfy this wait.
    EXPECT_TRUE(peer.waitFor(QStringLiteral("/mivoosc/pong")));
    EXPECT_EQ(second.terminate(), 0);
    // Checked again because the second quit saves the document once more: a port that was loaded
    // properly could still be lost on this second save.
    EXPECT_EQ(storeOf(document, QStringLiteral("oscStore")).value(QStringLiteral("txPort")).toInt(), peer.port());
}

// Follows an unreadable document through one run: the program reports it, moves its bytes to a
// file beside it, starts anyway, and at quit saves a readable document under the usual name. Both
// files are examined after the quit.
TEST(SettingsDocumentE2E, CorruptDocumentIsKeptAsideAndTheProgramStartsOnDefaults)
{
    clearOscEnvironment();
    Program program;
    const QString document = prepareHome(program);
    // The text breaks JSON twice: a bare word stands where a value belongs, and neither the object
    // nor the array is closed. Parsing fails for the document as a whole, so no store can be taken
    // from it, although a store name is readable at its start.
    const QByteArray garbage("[\"oscStore\", {\"this is\": not a settings document");
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(garbage);
    f.close();

    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("[2] Failed to load store: "))) << program.output().toStdString();
    // The expected text stops before the name of the kept file, because the end of that name is
    // not fixed. Once this has matched, the line checked next, which names the document, can be
    // looked up in the output without another wait.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("it was kept aside as "))) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("[1] The settings document ") + document));
    EXPECT_EQ(program.terminate(), 0);

    // The pattern leaves the suffix open and the count has to be exactly one: zero would mean that
    // the operator's data is gone, two that a single start set it aside twice.
    const QStringList aside = QFileInfo(document).dir().entryList({QStringLiteral("cachedData.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1) << program.output().toStdString();
    QFile kept(QFileInfo(document).dir().filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Compared byte for byte, so whatever can still be rescued by hand is there unchanged.
    EXPECT_EQ(kept.readAll(), garbage);
    // The quit wrote a fresh, readable document with the defaults.
    EXPECT_EQ(storeOf(document, QStringLiteral("oscStore")).value(QStringLiteral("txPort")).toInt(), 1234);
}

// Three starts share one home: a stopped one, a good one and another stopped one. The first must
// not create a settings document, the second must still pick up the older one from Documents and
// save it in the program's own place, and the third must leave both files as they are.
TEST(SettingsDocumentE2E, AStartStoppedByABadScenarioLeavesTheStoredDocumentToTheNextStart)
{
    clearOscEnvironment();
    OscTestPeer peer;
    const std::uint16_t rx = freeUdpPort();
    Program first;
    const QString document = prepareHome(first);
    const QString home = first.home();
    const QString badScenario = home + QStringLiteral("/broken-scenario.json");
    {
        // The inner scope ends the QFile's life, which closes and flushes it before the program
        // reads the scenario. The settings file further down is written in the same way.
        QFile scenario(badScenario);
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        // The text breaks off inside the first event, so this scenario fails as JSON, before any
        // question of missing fields.
        scenario.write(R"({"events": [{"time": 0, "event": "join")");
    }
    // A failed ASSERT inside the lambda leaves just the lambda: the test is marked as failed, but
    // the caller carries on with its next line. ASSERT also needs a function that returns void, so
    // the lambda cannot hand back a value.
    auto startWithTheBadScenario = [&](Program& program) {
        ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), badScenario}));
        ASSERT_TRUE(program.process().waitForFinished(20000));
        EXPECT_NE(program.process().exitCode(), 0);
    };

    // Only the document of the older version, in Documents.
    const QString legacy = home + QStringLiteral("/documents/cachedData.json");
    const QJsonObject osc{{"enabled", true}, {"host", "127.0.0.1"}, {"rxPort", rx}, {"txPort", peer.port()}};
    // Kept in a variable because the last check of the test compares the file in Documents with
    // these bytes.
    const QByteArray legacyBytes = QJsonDocument(QJsonArray{QStringLiteral("oscStore"),
                                                            QString::fromUtf8(QJsonDocument(osc).toJson(QJsonDocument::Compact))})
                                       .toJson(QJsonDocument::Compact);
    {
        QFile f(legacy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(legacyBytes);
    }
    startWithTheBadScenario(first);
    // The stopped start had read no settings, so a document saved by it could hold nothing but
    // defaults. The next start would then find that document in the program's own place, and the
    // operator's port from the older one could be lost.
    EXPECT_FALSE(QFileInfo::exists(document)) << "a start that never loaded the settings wrote them";

    // The next good start still reads the older document, and its quit stores it in the program's own.
    const QString started = QStringLiteral("UDP server started - listening on port %1 sending on port %2").arg(rx).arg(peer.port());
    // Same home, no scenario this time: nothing but the file in Documents holds the two ports, so
    // the awaited line proves that it was read.
    Program second(home);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForOutput(started)) << second.output().toStdString();
    ASSERT_TRUE(peer.send(rx, QStringLiteral("/mivo/ping"), {1}));
    EXPECT_TRUE(peer.waitFor(QStringLiteral("/mivoosc/pong")));
    EXPECT_EQ(second.terminate(), 0);
    QFile stored(document);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The snapshot is taken after the quit, when the document is complete. It is what the third
    // start is measured against.
    const QByteArray storedBytes = stored.readAll();
    // The same QFile is opened again below, and open() fails on a file that is still open.
    // Reopening also puts the reading position back to the beginning.
    stored.close();
    EXPECT_EQ(storeOf(document, QStringLiteral("oscStore")).value(QStringLiteral("txPort")).toInt(), peer.port());

    // A stopped start leaves the program's own document as it was too.
    Program third(home);
    // This time the program's own document exists, so the danger is an overwrite and not a
    // creation.
    startWithTheBadScenario(third);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Whole bytes are compared, so even a save with equal values but another layout or order would
    // be noticed.
    EXPECT_EQ(stored.readAll(), storedBytes);
    QFile legacyAfter(legacy);
    ASSERT_TRUE(legacyAfter.open(QIODevice::ReadOnly));
    // Covers all three starts, including the good one: reading the older document must not move,
    // delete or rewrite it.
    EXPECT_EQ(legacyAfter.readAll(), legacyBytes);
}

// The auto-assign rules survive a run: read leniently, written back whole.
// The sleep signal is followed once, or its absence said once.
TEST(SettingsDocumentE2E, AutoAssignRulesSurviveARunAndSleepWakeIsSetUpOnce)
{
    clearOscEnvironment();
    Program program;
    const QString document = prepareHome(program);
    // Covers three kinds of input at once: proper values to be kept (false, 2, true), text where a
    // boolean belongs ("yes"), and a key left out altogether, "includeNonVideoParticipants".
    const QJsonObject rules{{"includeHostsAndCoHosts", false},
                            {"offlineParticipantMatching", 2},
                            {"includeSelfCamera", "yes"},
                            {"continuouslyEvaluateEligibility", true}};
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonArray{QStringLiteral("autoAssignStore"),
                                     QString::fromUtf8(QJsonDocument(rules).toJson(QJsonDocument::Compact))})
                .toJson(QJsonDocument::Compact));
    f.close();

    ASSERT_TRUE(program.start());
    // Only the common prefix is awaited, since it depends on the machine whether sleep can be
    // followed. Either outcome ends the wait.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SleepWake] "))) << program.output().toStdString();
    EXPECT_EQ(program.terminate(), 0);
    const QString out = program.output();
    // Counted after the quit, over the output of the whole run. With logind the sum is 1 + 0,
    // without it 0 + 1; a second registration, or both messages in one run, gives 2 and fails.
    EXPECT_EQ(out.count(QStringLiteral("[SleepWake] Registered logind PrepareForSleep observers")) +
                  out.count(QStringLiteral("[SleepWake] Sleep and wake are not followed")),
              1)
        << out.toStdString();

    const QJsonObject stored = storeOf(document, QStringLiteral("autoAssignStore"));
    // The whole object is compared, so a missing or an extra key fails as well. "yes" is not taken
    // for true but becomes false, the key that was left out is written as false, and the three
    // proper values come back unchanged.
    EXPECT_EQ(stored, (QJsonObject{{"includeHostsAndCoHosts", false},
                                   {"includeNonVideoParticipants", false},
                                   {"includeSelfCamera", false},
                                   {"continuouslyEvaluateEligibility", true},
                                   {"offlineParticipantMatching", 2}}))
        << QJsonDocument(stored).toJson().toStdString();
}

// Stores that can be read only in part, in one start: the program starts,
// names each refused store, value and entry in its log, and the store that
// is no object goes back to the file as it was read.
TEST(SettingsDocumentE2E, StoresReadInPartAreNamedInTheLogAndTheUnreadOneIsKept)
{
    Program program;
    const QString document = prepareHome(program);
    // Names and contents alternate, as the document needs them. The four contents are all valid
    // JSON, so the document itself loads and the trouble lies inside the stores: the first is an
    // array where an object belongs, the second has an unknown mode name, and the last two have a
    // number in place of a list entry.
    const QStringList pairs{QStringLiteral("talkbackStore"), QStringLiteral("[1,2,3]"),
                            QStringLiteral("audioInputStore"), QStringLiteral(R"({"audioManagementMode":"banana"})"),
                            QStringLiteral("audioInputRoutingStore"), QStringLiteral(R"({"deviceChannelRoutes":[5]})"),
                            QStringLiteral("meetingMicrophoneRoutingStore"), QStringLiteral(R"({"deviceMatrices":[5]})")};
    {
        QFile f(document);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonArray::fromStringList(pairs)).toJson(QJsonDocument::Compact));
    }
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "))) << program.output().toStdString();
    EXPECT_EQ(program.terminate(), 0);
    // Taken after the quit, so that it holds what the program logged up to its end.
    const QString log = program.output();
    // The lines show three depths of refusal: a whole store, a single value, and a single list
    // entry. The other stores' lines have to appear although the first store was refused
    // completely, so one failure must not end the loading.
    for (const QString& line :
         {QStringLiteral("Failed to load talkback settings with error the store is not an object"),
          QStringLiteral("audioInputStore: stored \"audioManagementMode\" cannot be read (\"banana\"); the mode stays"),
          QStringLiteral("Talkback routing: stored entry 0 dropped (not an object)"),
          QStringLiteral("Meeting microphone routing: stored entry 0 dropped (not an object)")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
    QFile saved(document);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonArray after = QJsonDocument::fromJson(saved.readAll()).array();
    // A store's text stands directly after its name, hence the at + 1 below. The check on at is
    // needed first: for a missing name indexOf gives -1, and at + 1 would then quietly read
    // element 0, the name of some other store.
    const int at = int(after.toVariantList().indexOf(QStringLiteral("talkbackStore")));
    ASSERT_GE(at, 0);
    // Compared as text, not as parsed JSON: the refused content has to go back exactly as it came,
    // and not be replaced by defaults.
    EXPECT_EQ(after.at(at + 1).toString(), QStringLiteral("[1,2,3]"));
}

// The inputs, meeting-microphone routing and talkback routing stores
// spoiled one way at a time (counts, types, an input named twice), each
// started once: the program starts, names what it dropped, and the quit
// saves the readable rest.
TEST(SettingsDocumentE2E, EachSpoiledInputsOrRoutingStoreStartsOnceDroppingOnlyTheBadEntry)
{
    // Builds the device identity that all three stores use to name an input. The log prints it as
    // name and number, so coreAudio(11, "odd") appears there as "odd (11)".
    const auto coreAudio = [](int number, const char* name) {
        return QJsonObject{{"coreAudio", QJsonObject{{"audioDeviceID", number}, {"sourceName", name}}}};
    };
    const QJsonObject usbID = coreAudio(9, "usb"), oddID = coreAudio(11, "odd");
    // The channel count is a QJsonValue so that a case can pass a number or a text. The two
    // visibility flags fit the count of 2 that the good input has.
    const auto input = [](const char* uuid, const char* name, const QJsonObject& id, const QJsonValue& channels) {
        return QJsonObject{{"id", uuid},           {"cachedName", name},          {"cachedAudioDeviceID", id},
                           {"cachedInputChannelCount", channels}, {"deviceRole", "regular"}, {"channelVisibility", QJsonArray{true, true}}};
    };
    const QJsonObject usb = input("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C11", "USB", usbID, 2);
    // Its id and device identity both differ from those of USB, so what gets it dropped is the
    // channel count and not a clash with the other input.
    const auto odd = [&](const QJsonValue& channels) { return input("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C12", "Odd", oddID, channels); };
    // One row stands for one input channel, and the given cell goes into the first of its two
    // columns. rows(2, 1) gives [[1,false],[1,false]], with numbers where booleans belong;
    // rows(100000, false) has proper cells but far too many channels.
    const auto rows = [](qsizetype n, const QJsonValue& cell) {
        QJsonArray m;
        for (qsizetype r = 0; r < n; ++r)
            m.append(QJsonArray{cell, false});
        return m;
    };
    const QJsonObject usbMatrix{{"id", usbID}, {"matrix", rows(2, false)}};
    // One inner list per channel, two in all to match the input's two channels. An empty list is a
    // proper value; in the spoiled case it is the 7 inside a list that is refused.
    const QJsonObject usbRoutes{{"id", usbID}, {"routes", QJsonArray{QJsonArray{}, QJsonArray{}}}};
    const auto emptyRoutes = [](qsizetype n) {
        QJsonArray r;
        for (qsizetype c = 0; c < n; ++c)
            r.append(QJsonArray{});
        return r;
    };
    // A case works only if its entries come down to the one USB entry after loading, because the
    // loop below expects exactly that in the saved file. The text in said is a fragment of the log
    // line, long enough to identify the entry and the reason.
    struct Case {
        const char* what;
        const char* store;   // the spoiled store
        QJsonArray entries;  // its list, the readable USB entry among them
        QString said;        // what the log says was dropped
    };
    // The bad entry comes second in some cases and first in others. With it first, as in "a cell
    // that is a number", the USB entry behind it must still be read, so loading may not stop at
    // the first refusal. For a matrix or routes named twice, the message has to name entry 1: the
    // first one stays.
    const Case cases[] = {
        {"a channel count of 2147483647", "audioInputStore", {usb, odd(2147483647)},
         QStringLiteral("dropped the stored input \"Odd\" (entry 1): \"cachedInputChannelCount\" is 2147483647")},
        {"a channel count that is text", "audioInputStore", {usb, odd("2")}, QStringLiteral("dropped the stored input \"Odd\" (entry 1)")},
        {"an input named twice", "audioInputStore", {usb, usb}, QStringLiteral("dropped the stored input \"USB\": it names the input")},
        {"a matrix of 100000 channels", "meetingMicrophoneRoutingStore",
         {usbMatrix, QJsonObject{{"id", oddID}, {"matrix", rows(100000, false)}}},
         QStringLiteral("Meeting microphone routing: stored entry 1 dropped (odd (11) has 100000 channels")},
        {"a cell that is a number", "meetingMicrophoneRoutingStore", {QJsonObject{{"id", oddID}, {"matrix", rows(2, 1)}}, usbMatrix},
         QStringLiteral("Meeting microphone routing: stored entry 0 dropped (a cell of")},
        {"a matrix named twice", "meetingMicrophoneRoutingStore", {usbMatrix, usbMatrix},
         QStringLiteral("Meeting microphone routing: stored entry 1 dropped (it names the input")},
        {"routes of 100000 channels", "audioInputRoutingStore", {usbRoutes, QJsonObject{{"id", oddID}, {"routes", emptyRoutes(100000)}}},
         QStringLiteral("Talkback routing: stored entry 1 dropped (odd (11) has 100000 channels")},
        {"a route that is a number", "audioInputRoutingStore",
         {QJsonObject{{"id", oddID}, {"routes", QJsonArray{QJsonArray{7}, QJsonArray{}}}}, usbRoutes},
         QStringLiteral("Talkback routing: stored entry 0 dropped (a route of")},
        {"routes named twice", "audioInputRoutingStore", {usbRoutes, usbRoutes},
         QStringLiteral("Talkback routing: stored entry 1 dropped (it names")},
    };
    // These two arrays and lists in the loop share one index: 0 for the inputs, 1 for the meeting
    // microphone, 2 for talkback. Their order has to stay the same, or a list would be stored
    // under another store's key.
    const QString listKey[] = {QStringLiteral("selectedInputDevices"), QStringLiteral("deviceMatrices"), QStringLiteral("deviceChannelRoutes")};
    const QString storeKey[] = {QStringLiteral("audioInputStore"), QStringLiteral("meetingMicrophoneRoutingStore"),
                                QStringLiteral("audioInputRoutingStore")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The other two stores readable, with USB in each.
        QJsonArray lists[] = {{usb}, {usbMatrix}, {usbRoutes}};
        // Replaces just the list of the spoiled store. The other two stay good, which lets the
        // check after the quit show that one bad store does not harm its neighbours.
        for (int s = 0; s < 3; ++s)
            if (storeKey[s] == QLatin1String(c.store))
                lists[s] = c.entries;
        QJsonArray stores;
        for (int s = 0; s < 3; ++s)
            stores << storeKey[s] << compact(QJsonObject{{listKey[s], lists[s]}});
        // A new Program for each case, with the document written before its start, so that nothing
        // is carried over from the case before.
        Program program;
        const QString document = prepareHome(program);
        ASSERT_FALSE(writeFile(document, QJsonDocument(stores).toJson(QJsonDocument::Compact)).isEmpty());
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "), 60s)) << program.output().toStdString();
        EXPECT_EQ(program.terminate(), 0);
        // Exactly one line is expected over the whole run: zero would mean that the entry vanished
        // without a word, two that it was reported again.
        EXPECT_EQ(program.output().count(c.said), 1) << program.output().right(6000).toStdString();
        // Saved: USB in every store, once, and nothing of the dropped entry.
        for (int s = 0; s < 3; ++s) {
            // Reads back all three lists, not just the spoiled one. In the cases with USB named
            // twice, two entries went in and one has to come out.
            const QJsonArray saved = storeOf(document, storeKey[s]).value(listKey[s]).toArray();
            ASSERT_EQ(saved.size(), 1) << storeKey[s].toStdString() << ": " << QJsonDocument(saved).toJson().toStdString();
            const QJsonObject entry = saved[0].toObject();
            // An entry of the input store has a UUID under "id" and its device identity under
            // "cachedAudioDeviceID", while the two routing stores keep the identity itself under
            // "id". Hence the different key for index 0.
            EXPECT_EQ(entry.value(s == 0 ? QStringLiteral("cachedAudioDeviceID") : QStringLiteral("id")).toObject(), usbID)
                << storeKey[s].toStdString();
        }
    }
}

// Every store of one document holds values it cannot take (wrong types,
// numbers out of range, a huge text, an unknown name) beside good ones: the
// program starts, each refused value gets its line naming the store, the
// key, the value (a long one cut) and what is used instead, and the quit
// saves the good values as they were read.
TEST(SettingsDocumentE2E, EveryStoreNamesEachRefusedValueAndKeepsTheRest)
{
    clearOscEnvironment();
    Program program;
    const QString document = prepareHome(program);
    const QString huge(60000, QLatin1Char('h'));
    // The expected short form: the first 80 characters, an ellipsis and the full length, all
    // inside the quotes. With 80 it stays well below the run of 200 that the last check of this
    // test forbids.
    const QString shownHuge = QStringLiteral("(\"") + QString(80, QLatin1Char('h')) + QStringLiteral("\u2026 (60000 characters)\")");
    // The kept list names the keys worth checking, not the whole saved store. It covers values
    // that must come back as read and, for refused ones, what takes their place.
    struct Case {
        const char* store;
        QJsonObject values;
        QStringList lines;   // each logged once the program has started
        QJsonObject kept;    // what the saved store holds afterwards
    };
    // For oscStore, "yes" gives way to false and 7 to 0, while the good 4321 is saved as it was.
    // The replacement is not simply false or zero: displayShareCursor and isDuckingEnabled go to
    // on, subscribeMode to 2, and a bitrate of 500 to 100. A changed default therefore needs a
    // change both in the log line and in kept. The last two stores have an empty kept, so for them
    // the log alone is checked.
    const Case cases[] = {
        {"streamStore",
         {{"doCropWithBlack", "yes"},
          {"displayShareCursor", 3},
          {"videoLossTime", 1.5},
          {"streams", QJsonArray{QJsonObject{{"name", "Cam 1"}, {"enabled", "yes"}, {"autoCropTargetSize", 5}}}}},
         {"streamStore: stored \"doCropWithBlack\" cannot be read (\"yes\"); off is used",
          "streamStore: stored \"displayShareCursor\" cannot be read (3); on is used",
          "[Stream] Stored output 'Cam 1': not a boolean: \"enabled\" (\"yes\"); using its default",
          "[Stream] Stored output 'Cam 1': out of range: \"autoCropTargetSize\" (5); 0.6 is used"},
         {{"doCropWithBlack", false}, {"displayShareCursor", true}, {"videoLossTime", 1.5}}},
        {"oscStore", {{"enabled", "yes"}, {"oscBaudRate", 7}, {"txPort", 4321}},
         {"oscStore: stored \"enabled\" cannot be read (\"yes\"); off is used",
          "oscStore: stored \"oscBaudRate\" cannot be read (7); 0 (no gap) is used"},
         {{"enabled", false}, {"oscBaudRate", 0}, {"txPort", 4321}}},
        {"audioStore", {{"defaultGainReduction", "loud"}, {"devices", QJsonArray{5}}, {"sortOrder", "alphabetical"}},
         {"audioStore: stored \"defaultGainReduction\" cannot be read (\"loud\"); 0 is used",
          "audioStore: stored \"devices[0]\" cannot be read (5); it is left out"},
         {{"defaultGainReduction", 0}, {"sortOrder", "alphabetical"}}},
        {"recordingStore", {{"captureMode", 7}},
         {"recordingStore: stored \"captureMode\" cannot be read (7); 0 (raw recording) is used"}, {{"captureMode", 0}}},
        {"captureEngineStore", {{"autoStartOnMeetingJoin", 1}, {"alwaysRequestStreamPermissionFromHost", true}},
         {"captureEngineStore: stored \"autoStartOnMeetingJoin\" cannot be read (1); off is used"},
         {{"autoStartOnMeetingJoin", false}, {"alwaysRequestStreamPermissionFromHost", true}}},
        {"advancedAudio", {{"defaultPanPattern", 5}, {"defaultDelaySeconds", 0.25}},
         {"advancedAudio: stored \"defaultPanPattern\" cannot be read (5); mono is used"},
         {{"defaultPanPattern", 0}, {"defaultDelaySeconds", 0.25}}},
        {"embeddedAudio", {{"defaultMode", "Mix"}}, {"embeddedAudio: stored \"defaultMode\" cannot be read (\"Mix\"); 0 is used"},
         {{"defaultMode", 0}}},
        {"participantStore", {{"subscribeMode", 1}},
         {"participantStore: stored \"subscribeMode\" cannot be read (1); 2 (all) is used"}, {{"subscribeMode", 2}}},
        {"srtStore", {{"autoAcceptCallerConnections", "sure"}, {"outputs", QJsonArray{"%%%"}}},
         {"srtStore: stored \"autoAcceptCallerConnections\" cannot be read (\"sure\"); off stays",
          "srtStore: stored \"outputs[0]\" cannot be read (a text); it is not Base64 and is left out"},
         {{"autoAcceptCallerConnections", false}}},
        {"diskRecordingStore", {{"videoBitrateMbps", 500}, {"selectNewOutputsByDefault", "no"}, {"fileNamePrefix", "Show"}},
         {"diskRecordingStore: stored \"videoBitrateMbps\" cannot be read (500); 100 is used",
          "diskRecordingStore: stored \"selectNewOutputsByDefault\" cannot be read (\"no\"); on stays"},
         {{"videoBitrateMbps", 100}, {"fileNamePrefix", "Show"}}},
        {"interfaceSettingsStore", {{"compactMode", huge}, {"tempTablePadding", 4}},
         {"interfaceSettingsStore: stored \"compactMode\" cannot be read " + shownHuge + "; off is used"},
         {{"compactMode", false}, {"tempTablePadding", 4}}},
        {"autoAssignStore", {{"offlineParticipantMatching", 9}, {"includeSelfCamera", true}},
         {"autoAssignStore: stored \"offlineParticipantMatching\" cannot be read (9); 0 (off) is used"},
         {{"offlineParticipantMatching", 0}, {"includeSelfCamera", true}}},
        {"talkbackStore", {{"isDuckingEnabled", "no"}, {"suppressMeetingMic", true}},
         {"talkbackStore: stored \"isDuckingEnabled\" cannot be read (\"no\"); on is used"},
         {{"isDuckingEnabled", true}, {"suppressMeetingMic", true}}},
        {"audioInputStore", {{"audioManagementMode", 5}, {"sortOrder", "alphabetical"}},
         {"audioInputStore: stored \"audioManagementMode\" cannot be read (5); the mode stays"}, {{"sortOrder", "alphabetical"}}},
        {"audioInputRoutingStore", {{"deviceChannelRoutes", QJsonArray{5}}},
         {"Talkback routing: stored entry 0 dropped (not an object)"}, {}},
        {"meetingMicrophoneRoutingStore", {{"deviceMatrices", QJsonArray{5}}},
         {"Meeting microphone routing: stored entry 0 dropped (not an object)"}, {}},
    };
    QJsonArray pairs;
    for (const Case& c : cases)
        pairs << QLatin1String(c.store) << compact(c.values);
    // Sixteen stores give 32 elements, a name and a content each. Adding or removing a case
    // changes the number by two, so this line has to follow.
    ASSERT_EQ(pairs.size(), 32) << "every one of the sixteen stores";
    ASSERT_FALSE(writeFile(document, QJsonDocument(pairs).toJson(QJsonDocument::Compact)).isEmpty());

    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "), 60s)) << program.output().toStdString();
    EXPECT_EQ(program.terminate(), 0);
    // Read after the quit, so the counts below also cover anything logged while saving.
    const QString log = program.output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        // The count has to be exactly one, so a value that is refused again later in the run fails
        // the test just as a silent one does. The "[2] " in front is part of the expected text.
        for (const QString& line : c.lines)
            EXPECT_EQ(log.count(QStringLiteral("[2] ") + line), 1) << line.toStdString() << "\n" << log.right(20000).toStdString();
        const QJsonObject saved = storeOf(document, QLatin1String(c.store));
        // value() gives Undefined for a missing key, which equals none of the expected values, so
        // a key that was not saved fails as well. Keys that are saved but not listed in kept are
        // ignored.
        for (auto it = c.kept.begin(); it != c.kept.end(); ++it)
            EXPECT_EQ(saved.value(it.key()), it.value()) << it.key().toStdString();
    }
    // The output whose values were refused is kept, with its name.
    const QJsonArray streams = storeOf(document, QStringLiteral("streamStore")).value(QStringLiteral("streams")).toArray();
    // Guards the access to element 0 below. Two bad values in the output must not cost the
    // operator the whole entry.
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Cam 1"));
    // No line carries the huge text whole.
    EXPECT_FALSE(log.contains(QString(200, QLatin1Char('h'))));
}
