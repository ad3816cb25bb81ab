/*
 * Pins the order in which the program starts and quits, and what a start that fails part-way
 * leaves on disk. Some tests only read step names from the step lists, while others run startUp()
 * and shutDown() on a real Application and look at what each did. The singletons behind it (user
 * defaults, log, persistence manager, OSC manager, SDK) are shared by the whole process, so a test
 * that disturbs one has to put it back. A quit observer is called during shutDown(), which lets
 * the last test look at the program between two steps.
 */
#include "app/Application.h"
#include "app/StartupSteps.h"
#include "core/Logging.h"
#include "core/ServiceRegistry.h"
#include "core/UserDefaults.h"
#include "core/rt/ReleasePool.h"
#include "core/settings/PersistenceManager.h"
#include "mivosdk/MivoSDK.h"
#include "osc/MOSCManager.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUdpSocket>

#include <algorithm>

using namespace mivo;

namespace {
QStringList names(const std::vector<NamedStep>& steps)
{
    QStringList out;
    for (const auto& s : steps)
        out << s.name;
    return out;
}
} // namespace

// The same list is compared with the names shutdownSteps() declares and with the names the quit
// observer hears. A step that is declared but not run, or run out of turn, therefore fails one of
// the two tests.
const QStringList kQuitSteps{"stop camera previews",
                             "end talkback sessions",
                             "stop receiving OSC",
                             "stop renderers and raw audio",
                             "stop recordings",
                             "MISOLib prepareForShutdown",
                             "save settings and stop autosave",
                             "cancel pending joins",
                             "leave meeting",
                             "clean up outputs and inputs",
                             "unInitSDK",
                             "drain background requests",
                             "destroy services"};

// The start-up runs on the test process's own main thread, which stays at
// normal priority.
class StartupOrderTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        // Set before the base set-up and before a test constructs its Application, so the value is
        // in place by the time start-up can read it.
        qputenv("MIVO_MAIN_PRIORITY", "normal");
        CoreFixture::SetUp();
    }
};

TEST_F(StartupOrderTest, StepsRunInTheProgramsFixedOrder)
{
    const QStringList expected{
        "store application",        "dark appearance",      "menu titles",         "MISOLib setLogger",
        "MISOLib setup",            "load settings document", "user defaults",     "registerMessages",
        "control window",           "setupSDK",             "meeting registerMessages", "launch banner",
        "import OSC catalogue",     "OSC startup",          "MISOLib logVersions", "sleep and wake observers",
    };
    Application app(CommandLine{}, false);
    ASSERT_TRUE(app.startUp());
    EXPECT_EQ(app.stepsRun(), expected);
    app.shutDown();
}

TEST_F(StartupOrderTest, FeatureRegistrationOrder)
{
    Application app(CommandLine{}, false);
    // This Application is never started. Only the names are taken from the two lists, so no step's
    // work runs here.
    EXPECT_EQ(names(registerMessagesSteps(app)),
              (QStringList{"MOSCManager", "MOSCParticipantManager", "MOSCChatControlManager", "MOSCBreakoutRoomManager",
                           "MOSCWaitingRoomManager", "MOSCRecordingManager", "MOSCReactionManager", "MOSCQAManager",
                           "MOSCSignLanguageManager", "MOSCInterpretationManager", "MOSCPollManager", "MOSCShareManager",
                           "DeviceModel", "MeetingService", "MOSCStreamManager", "MISOAudioManager", "TalkbackViewModel"}));
    EXPECT_EQ(names(shutdownSteps(app)), kQuitSteps);
}

TEST_F(StartupOrderTest, StartUpSetsTheLaunchDefaultsAndWritesTheBanner)
{
    Application app(CommandLine{}, false);
    ASSERT_TRUE(app.startUp());
    // Lets work that start-up posted to the main thread finish before the defaults and the log are
    // read.
    test::drainMainThread();
    EXPECT_FALSE(UserDefaults::shared().boolForKey(QStringLiteral("_NS_4445425547")));
    // A false reading alone could also come from a key nobody wrote, so contains() is what shows
    // that false was stored.
    EXPECT_TRUE(UserDefaults::shared().contains(QStringLiteral("_NS_4445425547")));
    EXPECT_EQ(UserDefaults::shared().integerForKey(QStringLiteral("NSInitialToolTipDelay")), 1);
    const auto& all = MOSCLogging::sharedManager().model().messages();
    // The steps before the banner may log (a first launch finds no settings document).
    std::vector<MOSCLoggingMessagePtr> lines;
    // Keeps the banner and everything after it: once the first match is in, lines is no longer
    // empty and each later message passes. With messages x, Welcome, a, b the result is Welcome,
    // a, b, so the indexes below count from the banner.
    for (const auto& line : all)
        if (!lines.empty() || line->message == QStringLiteral("Welcome to MivoISO"))
            lines.push_back(line);
    // Must stop the test when it fails, because lines[5] is read below.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0]->level, 5);
    EXPECT_TRUE(lines[5]->message.startsWith(QStringLiteral("Launch time: ")));
    app.shutDown();
}

TEST_F(StartupOrderTest, AStartStoppedBeforeTheSettingsLoadWritesNoSettingsDocument)
{
    // Only the older version's document, in Documents; the next good start must still find it.
    const auto locations = SettingsLocations::standard();
    MOSCPersistenceManager::resetShared(); // a start earlier in this process made one
    // With the current document gone, one found after shutDown() can only have been written by
    // this run.
    QFile::remove(locations.defaultStoreURL());
    QDir().mkpath(QFileInfo(locations.legacyStoreURL).path());
    const QByteArray legacy = R"(["oscStore","{\"rxPort\":9000}"])";
    QFile legacyFile(locations.legacyStoreURL);
    ASSERT_TRUE(legacyFile.open(QIODevice::WriteOnly));
    legacyFile.write(legacy);
    legacyFile.close();
    const QString scenario = test::testRoot() + QStringLiteral("/broken-scenario.json");
    QFile scenarioFile(scenario);
    ASSERT_TRUE(scenarioFile.open(QIODevice::WriteOnly));
    // The array and the object are left open, so this is not valid JSON and startUp() has to
    // return false.
    scenarioFile.write("{\"events\": [");
    scenarioFile.close();

    CommandLine commandLine;
    commandLine.scenarioPath = scenario;
    Application app(commandLine, false);
    EXPECT_FALSE(app.startUp());
    // The quit path runs even after a failed start. Its list includes a step that saves settings,
    // which must not create a document when none was loaded.
    app.shutDown();
    EXPECT_FALSE(QFileInfo::exists(locations.defaultStoreURL()));
    ASSERT_TRUE(legacyFile.open(QIODevice::ReadOnly));
    // Comparing the bytes shows that the older document was neither removed nor rewritten.
    EXPECT_EQ(legacyFile.readAll(), legacy);
    legacyFile.close();
    // The older document (OSC off, as it names no "enabled") must not reach the next start in this process.
    QFile::remove(locations.legacyStoreURL);
    MOSCPersistenceManager::resetShared();
}

TEST_F(StartupOrderTest, EachQuitStepDoesItsWorkAndTheServicesGoInReverseOrder)
{
    test::OscTestPeer peer;
    const std::uint16_t rxPort = test::freeUdpPort();
    qputenv("MIVO_OSC_RX_PORT", QByteArray::number(rxPort));
    qputenv("MIVO_OSC_TX_PORT", QByteArray::number(peer.port()));
    qputenv("MIVO_OSC_HOST", "127.0.0.1");
    Application app(CommandLine{}, false);
    // The result is kept and asserted only after the three variables are cleared, so a failed
    // start cannot pass these ports on to a later test.
    const bool started = app.startUp();
    qunsetenv("MIVO_OSC_RX_PORT");
    qunsetenv("MIVO_OSC_TX_PORT");
    qunsetenv("MIVO_OSC_HOST");
    ASSERT_TRUE(started);
    ASSERT_TRUE(MOSCManager::shared().endpoint().serverRunning());
    ASSERT_EQ(MOSCManager::shared().endpoint().listeningPort(), rxPort);
    ASSERT_TRUE(MivoSDK::sharedSDK().isInitialized());

    QStringList seen;
    bool receivePortFreed = false;
    bool sdkUninitialised = false;
    // The placeholder makes the empty() check below fail unless the "destroy services" step was
    // really observed.
    std::vector<std::string> aliveAfterDestroy{"not looked at"};
    app.setQuitStepObserver([&](const QString& step) {
        seen << step;
        if (step == QLatin1String("stop receiving OSC")) {
            EXPECT_FALSE(MOSCManager::shared().endpoint().serverRunning());
            QUdpSocket probe;
            // Binding the port shows that the socket itself was released, which the cleared
            // running flag alone would not prove. The probe closes at the end of this block.
            receivePortFreed = probe.bind(QHostAddress::LocalHost, rxPort);
            // Peers still hear the program until the meeting is left.
            MOSCManager::shared().doSendOSC(OscMessage{QStringLiteral("/mivoosc/stillSending"), {}});
        }
        if (step == QLatin1String("unInitSDK"))
            sdkUninitialised = !MivoSDK::sharedSDK().isInitialized();
        if (step == QLatin1String("destroy services"))
            aliveAfterDestroy = ServiceRegistry::alive();
    });
    // Taken while everything is still up, in order of creation. The comparison at the end reverses
    // it.
    const std::vector<std::string> created = ServiceRegistry::alive();
    app.shutDown();

    EXPECT_EQ(seen, kQuitSteps);
    EXPECT_TRUE(receivePortFreed);
    EXPECT_TRUE(peer.waitFor(QStringLiteral("/mivoosc/stillSending")));
    EXPECT_TRUE(sdkUninitialised);
    EXPECT_TRUE(aliveAfterDestroy.empty());
    EXPECT_EQ(ReleasePool::shared().pending(), 1u); // only the fixture's clock, which the fixture still holds

    // Every service that existed went down, the last made first.
    std::vector<std::string> dropped;
    // Ignores services that were not alive at the snapshot and counts a repeated name once, at its
    // first destruction. With A, B created and B, C, B, A destroyed, dropped is B, A, which is the
    // creation order reversed.
    for (const auto& name : app.servicesDestroyed())
        if (std::find(created.begin(), created.end(), name) != created.end() &&
            std::find(dropped.begin(), dropped.end(), name) == dropped.end())
            dropped.push_back(name);
    EXPECT_EQ(dropped, std::vector<std::string>(created.rbegin(), created.rend()));
    // The core services came first.
    ASSERT_GE(created.size(), 6u);
    EXPECT_EQ(created[0], "Clock");
}
