#include "app/Application.h"
#include "app/StartupSteps.h"
#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "core/settings/PersistenceManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

class StartupOrderTest : public test::CoreFixture {};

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
    EXPECT_EQ(names(registerMessagesSteps(app)),
              (QStringList{"MOSCManager", "MOSCParticipantManager", "MOSCChatControlManager", "MOSCBreakoutRoomManager",
                           "MOSCWaitingRoomManager", "MOSCRecordingManager", "MOSCReactionManager", "MOSCQAManager",
                           "MOSCSignLanguageManager", "MOSCInterpretationManager", "MOSCPollManager", "MOSCShareManager",
                           "DeviceModel", "MeetingService", "MOSCStreamManager", "MISOAudioManager", "TalkbackViewModel"}));
    EXPECT_EQ(names(shutdownSteps(app)),
              (QStringList{"stop camera previews", "MISOLib prepareForShutdown", "save settings and stop autosave",
                           "leave meeting", "clean up outputs and inputs", "unInitSDK"}));
}

TEST_F(StartupOrderTest, StartUpSetsTheLaunchDefaultsAndWritesTheBanner)
{
    Application app(CommandLine{}, false);
    ASSERT_TRUE(app.startUp());
    test::drainMainThread();
    EXPECT_FALSE(UserDefaults::shared().boolForKey(QStringLiteral("_NS_4445425547")));
    EXPECT_TRUE(UserDefaults::shared().contains(QStringLiteral("_NS_4445425547")));
    EXPECT_EQ(UserDefaults::shared().integerForKey(QStringLiteral("NSInitialToolTipDelay")), 1);
    const auto& all = MOSCLogging::sharedManager().model().messages();
    // The steps before the banner may log (a first launch finds no settings document).
    std::vector<MOSCLoggingMessagePtr> lines;
    for (const auto& line : all)
        if (!lines.empty() || line->message == QStringLiteral("Welcome to MivoISO"))
            lines.push_back(line);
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
    scenarioFile.write("{\"events\": [");
    scenarioFile.close();

    CommandLine commandLine;
    commandLine.scenarioPath = scenario;
    Application app(commandLine, false);
    EXPECT_FALSE(app.startUp());
    app.shutDown();
    EXPECT_FALSE(QFileInfo::exists(locations.defaultStoreURL()));
    ASSERT_TRUE(legacyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(legacyFile.readAll(), legacy);
}
