// The OSC store: defaults, keys, fallbacks, the restarts that loading causes,
// disabled commands, the allow-list file and the environment's overrides.

#include "OscTestSupport.h"

#include "support/OscTestPeer.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace mivo;
using namespace mivo::test;
using ::testing::ElementsAre;

namespace {

// Adds two helpers to the OSC fixture. Both lean on engine() being one manager that keeps its
// state through a test: a setting left by one load or setter is the starting point of the next,
// and several tests below depend on that.
class StoreTest : public OscFixture {
protected:
    // Counts the server starts logged since the log was last read. Reading oscLog() also empties
    // it, so a second call with nothing in between gives 0; compare each result with the last step
    // alone, not with a running total.
    int starts()
    {
        int n = 0;
        for (const auto& l : oscLog())
            n += l.startsWith(QStringLiteral("4 UDP server started - listening on port ")) ? 1 : 0;
        return n;
    }
    // Builds a store that is enabled on port 0, which lets the system pick a free port. The given
    // values go in afterwards, and inserting an existing key replaces it, so a test can still ask
    // for a port of its own.
    QJsonObject storeWith(std::initializer_list<std::pair<QString, QJsonValue>> values)
    {
        QJsonObject o{{QStringLiteral("enabled"), true}, {QStringLiteral("rxPort"), 0}};
        for (const auto& [k, v] : values)
            o.insert(k, v);
        return o;
    }
};

TEST_F(StoreTest, DefaultsWithoutAnyStoreAndTheirEncoding)
{
    // Built here rather than taken from engine(), so that nothing has been loaded into it or set
    // on it before the defaults are read.
    MOSCManager fresh;
    EXPECT_TRUE(fresh.settings().enabled());
    EXPECT_FALSE(fresh.endpoint().serverRunning()); // listens once started
    EXPECT_EQ(fresh.settings().rxPort(), 9090);
    EXPECT_EQ(fresh.settings().txPort(), 1234);
    EXPECT_EQ(fresh.settings().host(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(fresh.settings().interfaceName().has_value());
    EXPECT_EQ(fresh.settings().oscBaudRate(), MOSCBaudRate::fastest);
    const QJsonObject o = fresh.encode();
    // The whole text can be compared because QJsonObject keeps its keys sorted. An unset interface
    // or allow-list file is written as null and not left out, so the set of keys stays the same
    // whatever is configured.
    EXPECT_EQ(QJsonDocument(o).toJson(QJsonDocument::Compact),
              QByteArray(R"({"allowListURL":null,"disabledCommands":[],"enableAllowList":false,"enabled":true,)"
                         R"("host":"127.0.0.1","interface":null,"oscBaudRate":0,"oscPrepend":"","rxPort":9090,"txPort":1234})"));
}

TEST_F(StoreTest, ValuesOfTheWrongTypeOrRangeFallBack)
{
    struct Case {
        const char* name;
        QJsonObject store;
        bool enabled;
        MOSCBaudRate rate;
        std::uint16_t tx;
        QString host;
        // Set only for whole numbers beyond 0-65535. A text or a fraction such as 80.5 falls back
        // to 1234 too, but without this log line.
        bool logsRange;
    };
    // The rows carry rxPort 0 so that the enabled ones can listen without colliding with a port in
    // use. A baud rate is matched against the known ones and not rounded: 20 gives ms2000, while 3
    // gives fastest. A missing "enabled" key and the text "yes" both count as disabled.
    const std::vector<Case> cases = {
        {"no enabled key", QJsonObject{{"rxPort", 0}}, false, MOSCBaudRate::fastest, 1234, "127.0.0.1", false},
        {"rate 20", QJsonObject{{"rxPort", 0}, {"enabled", true}, {"oscBaudRate", 20}}, true, MOSCBaudRate::ms2000, 1234, "127.0.0.1", false},
        {"rate 3", QJsonObject{{"rxPort", 0}, {"enabled", true}, {"oscBaudRate", 3}}, true, MOSCBaudRate::fastest, 1234, "127.0.0.1", false},
        {"wrong types", QJsonObject{{"rxPort", 0}, {"enabled", "yes"}, {"txPort", "99"}, {"host", 5}}, false, MOSCBaudRate::fastest, 1234, "127.0.0.1", false},
        {"port out of range", QJsonObject{{"rxPort", 0}, {"enabled", true}, {"txPort", 70000}}, true, MOSCBaudRate::fastest, 1234, "127.0.0.1", true},
        {"negative port", QJsonObject{{"rxPort", 0}, {"enabled", true}, {"txPort", -1}}, true, MOSCBaudRate::fastest, 1234, "127.0.0.1", true},
        {"fractional port", QJsonObject{{"rxPort", 0}, {"enabled", true}, {"txPort", 80.5}}, true, MOSCBaudRate::fastest, 1234, "127.0.0.1", false},
        {"good values", QJsonObject{{"rxPort", 0}, {"enabled", true}, {"txPort", 8000}, {"host", "10.0.0.9"}}, true, MOSCBaudRate::fastest, 8000, "10.0.0.9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one engine, so a rate that no row expects is set first. A row that ends
        // at fastest then shows that the load put it there, and not that the load left the rate
        // alone.
        engine().settings().setOscBaudRate(MOSCBaudRate::ms25000);
        engine().loadSettings(c.store);
        EXPECT_EQ(engine().settings().enabled(), c.enabled);
        EXPECT_EQ(engine().endpoint().serverRunning(), c.enabled);
        EXPECT_EQ(engine().settings().oscBaudRate(), c.rate);
        EXPECT_EQ(engine().settings().txPort(), c.tx);
        EXPECT_EQ(engine().settings().host(), c.host);
        // Taking the log here also clears it, so a range message from the 70000 row cannot be
        // mistaken for one of a later row.
        const QString log = oscLog().join(QLatin1Char('\n'));
        EXPECT_EQ(log.contains(QStringLiteral("is outside 0-65535; using 1234")), c.logsRange) << log.toStdString();
    }
}

TEST_F(StoreTest, LoadingRestartsOnceMoreForANewInterfaceAndSameEnabledChangesNothing)
{
    engine().loadSettings(storeWith({}));
    EXPECT_EQ(starts(), 1);
    // The new interface costs a start on top of the one a plain load makes, so this single load
    // logs 2. The start of the first load is not among them, since starts() has already taken it.
    engine().loadSettings(storeWith({{QStringLiteral("interface"), QStringLiteral("lo")}}));
    EXPECT_EQ(starts(), 2);
    EXPECT_EQ(engine().settings().interfaceName(), QStringLiteral("lo"));
    // The store has already enabled OSC, so this sets the value it has and must not interrupt a
    // running server.
    engine().settings().setEnabled(true);
    EXPECT_EQ(starts(), 0);
    engine().settings().setEnabled(false);
    EXPECT_FALSE(engine().endpoint().serverRunning());
    EXPECT_EQ(starts(), 0);
}

TEST_F(StoreTest, ABusyPortOrUnknownInterfaceIsLoggedAndOscStaysEnabled)
{
    OscUdpServer other;
    // A returned value is an error, so ASSERT_FALSE means the server is up. It is started on port
    // 0 and keeps the port it was given, which makes boundPort() a port that is certainly taken.
    ASSERT_FALSE(other.start(0, std::nullopt, [](const char*, std::size_t, const QString&, std::uint16_t) {}));
    engine().loadSettings(storeWith({{QStringLiteral("rxPort"), other.boundPort()}}));
    // The setting and the running state are separate: a failed start stops neither the setting
    // from being true nor the next load from trying again.
    EXPECT_TRUE(engine().settings().enabled());
    EXPECT_FALSE(engine().endpoint().serverRunning());
    EXPECT_TRUE(oscLog().join('\n').contains(QStringLiteral("1  Error starting UDP server : ")));
    // storeWith() puts rxPort back to 0, so the busy port no longer plays a part and the interface
    // name is the only thing left to fail.
    engine().loadSettings(storeWith({{QStringLiteral("interface"), QStringLiteral("no-such-if0")}}));
    EXPECT_TRUE(oscLog().contains(
        QStringLiteral("1  Error starting UDP server : no network interface named no-such-if0")));
}

TEST_F(StoreTest, DisabledCommandsApplyOnlyToRegisteredWordsAndEncodeSorted)
{
    // The words must be registered before the stored list is applied, because the flags it clears
    // belong to registered commands. "nobody" matches none of them, so it has no effect and is
    // gone when the settings are encoded.
    engine().registerMessages();
    engine().loadSettings(storeWith({{QStringLiteral("disabledCommands"),
                                      QJsonArray{QStringLiteral("Incoming Command|ping"), QStringLiteral("Incoming Command|nobody")}}}));
    engine().registry().applyPersistedCommandEnables();
    // Checks both directions: "ping" must be off, and the other registered commands must still be
    // on.
    for (const auto& info : engine().registry().allMessages())
        EXPECT_EQ(info->enables[0], info->messages[0] != QStringLiteral("ping")) << info->messages[0].toStdString();
    EXPECT_EQ(engine().encode().value(QStringLiteral("disabledCommands")).toArray(),
              QJsonArray{QStringLiteral("Incoming Command|ping")});
    // A command with fewer enable flags than words has no entries for the missing ones.
    auto info = engine().registry().fullOSCMessageBlocks().value(QStringLiteral("exportallmessages")).commandInfo;
    // Leaves two words but one flag. Encoding must pair them only as far as the flags go: the
    // first word is listed as disabled, and "second" is not listed at all.
    info->messages << QStringLiteral("second");
    info->enables = {false};
    // The lookup key above is lower case, but the stored name keeps the command's own spelling.
    // The list comes out in sorted order, "exportAllMessages" before "ping".
    EXPECT_EQ(engine().encode().value(QStringLiteral("disabledCommands")).toArray(),
              (QJsonArray{QStringLiteral("Incoming Command|exportAllMessages"), QStringLiteral("Incoming Command|ping")}));
}

TEST_F(StoreTest, AllowListFileIsReadLineByLineWithoutTrimming)
{
    const QString path = testRoot() + QStringLiteral("/allow.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four lines: one that ends in CR LF, one with a space before it, an empty one, and a last one
    // without a line end. Only the line ends go, so the space stays part of the second entry and
    // the empty line counts as an entry.
    f.write("10.0.0.1\r\n127.0.0.1 \r\n\r\n::1");
    f.close();
    engine().settings().setAllowListURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(engine().settings().allowList(), (QStringList{"10.0.0.1", "127.0.0.1 ", "", "::1"}));
    // An unreadable file keeps the list; no URL empties it.
    engine().settings().setAllowListURL(QUrl::fromLocalFile(path + QStringLiteral(".missing")));
    EXPECT_EQ(engine().settings().allowList().size(), 4);
    engine().loadSettings(storeWith({{QStringLiteral("allowListURL"), QUrl::fromLocalFile(path).toString()},
                                     {QStringLiteral("enableAllowList"), true}}));
    EXPECT_TRUE(engine().settings().enableAllowList());
    EXPECT_EQ(engine().settings().allowList().size(), 4);
    EXPECT_EQ(engine().encode().value(QStringLiteral("allowListURL")).toString(), QUrl::fromLocalFile(path).toString());
    // This store has no allowListURL key, which stands for no file, so the four entries loaded
    // before must go.
    engine().loadSettings(storeWith({}));
    EXPECT_TRUE(engine().settings().allowList().isEmpty());
}

TEST_F(StoreTest, AnAllowListFileThatIsNotUtf8KeepsThePreviousListAndSaysWhy)
{
    // A failed ASSERT_TRUE returns from the lambda only, and the test goes on. The macro also
    // needs a function that returns nothing, so the lambda cannot hand back a value.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const QString path = testRoot() + QStringLiteral("/allow.txt");
    write(path, "127.0.0.1\n10.0.0.2");
    engine().settings().setEnableAllowList(true);
    engine().settings().setAllowListURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(engine().settings().allowList(), (QStringList{"127.0.0.1", "10.0.0.2"}));
    // Drops the lines logged so far, because the loop below compares the log exactly.
    oscLog();

    // Latin-1 bytes, a lone continuation byte, a truncated sequence, an overlong form.
    const QString why = QStringLiteral("1 allow list file %1 is not UTF-8 text; the previous list of 2 hosts stays in force");
    const QString other = testRoot() + QStringLiteral("/other.txt");
    for (const QByteArray& bad : {QByteArray("10.0.0.9\ncaf\xe9"), QByteArray("\x80" "127.0.0.1"),
                                  QByteArray("127.0.0.1\n\xe2\x82"), QByteArray("\xc0\xae")}) {
        SCOPED_TRACE(bad.toHex().toStdString());
        write(path, bad);
        // Reads the same path again after its contents changed, whereas the setter below switches
        // to another file. Both ways must keep the two hosts, and each logs one line naming its
        // own file, in that order.
        engine().settings().refreshAllowList(); // Reload
        EXPECT_EQ(engine().settings().allowList(), (QStringList{"127.0.0.1", "10.0.0.2"}));
        write(other, bad);
        engine().settings().setAllowListURL(QUrl::fromLocalFile(other)); // another file chosen
        EXPECT_EQ(engine().settings().allowList(), (QStringList{"127.0.0.1", "10.0.0.2"}));
        EXPECT_THAT(oscLog(), ElementsAre(why.arg(path), why.arg(other)));
        // Goes back to the first path so that the next round's reload reads it again. That file
        // still holds the bad bytes, so this may log once more, and the read below clears the log
        // for the next round.
        engine().settings().setAllowListURL(QUrl::fromLocalFile(path));
        oscLog();
    }
    // The controller on the list is still served.
    receive(QStringLiteral("/mivo/nothing"));
    // Nothing handles this address, but the log says so only for a message that got past the
    // allow-list.
    EXPECT_THAT(oscLogWithoutReceived(), ElementsAre("1 message not handled /mivo/nothing"));

    // A file that cannot be opened says so too; a good file replaces the list.
    engine().settings().setAllowListURL(QUrl::fromLocalFile(path + QStringLiteral(".missing")));
    ASSERT_EQ(oscLog().size(), 1);
    write(path, "10.0.0.3");
    engine().settings().setAllowListURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(engine().settings().allowList(), QStringList{"10.0.0.3"});
    EXPECT_TRUE(oscLog().isEmpty());
}

TEST_F(StoreTest, EachSettingTellsItsObserversWhenItChangesAndOnlyThen)
{
    // Declared before the subscription, so it is destroyed after it and the callback's reference
    // stays good for as long as the subscription exists.
    std::vector<MOSCSetting> heard;
    const Subscription watch = engine().settings().observeSettings([&](MOSCSetting s) { heard.push_back(s); });
    const QString list = testRoot() + QStringLiteral("/allow.txt");
    {
        // The inner block ends the life of f, which closes the file and writes out its buffer
        // before the engine reads it further down.
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("10.0.0.1");
    }
    MOSCManager& e = engine();
    // Fetched once and kept, since the loop runs each change twice and the second run must set the
    // same port.
    const std::uint16_t rx = freeUdpPort();
    // The rows are not independent. Each leaves its value behind, and the load at the end of the
    // test counts on them: what it finds already set must not be reported.
    const std::pair<MOSCSetting, std::function<void()>> changes[] = {
        {MOSCSetting::host, [&] { e.settings().setHost(QStringLiteral("10.0.0.9")); }},
        {MOSCSetting::txPort, [&] { e.settings().setTxPort(4000); }},
        {MOSCSetting::rxPort, [&] { e.settings().setRxPort(rx); }},
        {MOSCSetting::interfaceName, [&] { e.settings().setInterfaceName(QStringLiteral("lo")); }},
        {MOSCSetting::oscBaudRate, [&] { e.settings().setOscBaudRate(MOSCBaudRate::ms5000); }},
        {MOSCSetting::oscPrepend, [&] { e.settings().setOscPrepend(QStringLiteral("/show/")); }},
        {MOSCSetting::enableAllowList, [&] { e.settings().setEnableAllowList(true); }},
        {MOSCSetting::allowList, [&] { e.settings().setAllowList({QStringLiteral("10.0.0.2")}); }},
        {MOSCSetting::enabled, [&] { e.settings().setEnabled(false); }},
    };
    for (const auto& [setting, change] : changes) {
        SCOPED_TRACE(static_cast<int>(setting));
        heard.clear();
        change();
        EXPECT_THAT(heard, ElementsAre(setting));
        heard.clear();
        change(); // the same value again
        EXPECT_TRUE(heard.empty());
    }
    // A prepend that stands for the stored one is no change.
    e.settings().setOscPrepend(QStringLiteral("show"));
    EXPECT_TRUE(heard.empty());

    // Choosing a file tells of the file and of the list it brought.
    e.settings().setAllowListURL(QUrl::fromLocalFile(list));
    EXPECT_THAT(heard, ElementsAre(MOSCSetting::allowList, MOSCSetting::allowListURL));
    heard.clear();

    // Loading a store tells of what it changed.
    e.loadSettings(storeWith({{QStringLiteral("host"), QStringLiteral("10.0.0.9")},
                              {QStringLiteral("txPort"), 4000},
                              {QStringLiteral("interface"), QStringLiteral("lo")},
                              {QStringLiteral("oscBaudRate"), 20},
                              {QStringLiteral("oscPrepend"), QStringLiteral("show")},
                              {QStringLiteral("enableAllowList"), true},
                              {QStringLiteral("allowListURL"), QUrl::fromLocalFile(list).toString()}}));
    // Only three values differ from what the steps above left: the port goes from rx to 0, enabled
    // from false to true, and the rate from ms5000 to ms2000. The order is left open.
    EXPECT_THAT(heard, ::testing::UnorderedElementsAre(MOSCSetting::rxPort, MOSCSetting::enabled, MOSCSetting::oscBaudRate));
}

TEST_F(StoreTest, PrependIsTrimmedOfSlashes)
{
    engine().settings().setOscPrepend(QStringLiteral("/show/"));
    EXPECT_EQ(engine().settings().oscPrepend(), QStringLiteral("show"));
}

TEST_F(StoreTest, EnvironmentOverridesTheStoredPortsAndHostButIsNotSaved)
{
    // The variables are set before the manager is built and removed right after, so the checks
    // below also show that it took them at construction. Removing them at once keeps them away
    // from the other tests of this process.
    qputenv("MIVO_OSC_RX_PORT", "0");
    qputenv("MIVO_OSC_TX_PORT", "4321");
    qputenv("MIVO_OSC_HOST", "127.0.0.2");
    MOSCManager e;
    qunsetenv("MIVO_OSC_RX_PORT");
    qunsetenv("MIVO_OSC_TX_PORT");
    qunsetenv("MIVO_OSC_HOST");
    EXPECT_EQ(e.settings().rxPort(), 0);
    EXPECT_EQ(e.settings().txPort(), 4321);
    EXPECT_EQ(e.settings().host(), QStringLiteral("127.0.0.2"));
    e.loadSettings(QJsonObject{{"enabled", true}, {"rxPort", 7000}, {"txPort", 7001}, {"host", "10.1.1.1"}});
    EXPECT_EQ(e.settings().rxPort(), 0);
    EXPECT_EQ(e.settings().txPort(), 4321);
    EXPECT_EQ(e.settings().host(), QStringLiteral("127.0.0.2"));
    // Encoding must write the stored values and not those in force: rxPort reads 0 from the
    // settings but is saved as 7000, so a one-time override never ends up in the store.
    const QJsonObject saved = e.encode();
    EXPECT_EQ(saved.value(QStringLiteral("rxPort")).toInt(), 7000);
    EXPECT_EQ(saved.value(QStringLiteral("txPort")).toInt(), 7001);
    EXPECT_EQ(saved.value(QStringLiteral("host")).toString(), QStringLiteral("10.1.1.1"));
}

} // namespace
