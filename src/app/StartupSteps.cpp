#include "StartupSteps.h"

#include "Application.h"
#include "FeatureStartup.h"
#include "LaunchBanner.h"
#include "LibraryLogger.h"

#include "core/Clock.h"
#include "core/GlobalProperties.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "features/interpretation/InterpretationManager.h"
#include "features/polls/PollManager.h"
#include "features/qa/QAManager.h"
#include "features/signlanguage/SignLanguageManager.h"
#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsDocument.h"
#include "core/settings/SettingsStores.h"
#include "meeting/auth/AuthService.h"
#include "meeting/auth/AuthStartup.h"
#include "meeting/auth/HttpClient.h"
#include "meeting/auth/UserInformationService.h"
#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/SessionStartup.h"
#include "participants/ParticipantManager.h"
#include "participants/ParticipantsStartup.h"
#include "osc/MOSCManager.h"
#include "streams/StreamManagerModel.h"
#include "streams/StreamsStartup.h"

#include "ui/shell/wiring/ShellWiring.h"

#include "misolib/MISOLib.h"
#include "misolib/SRTManager.h"
#include "misolib/SRTStore.h"
#include "misolib/StandardKinds.h"
#include "mivosdk/MivoSDK.h"
#include "system/Keychain.h"
#include "system/Workspace.h"

namespace mivo {

namespace {

// The owners of the settings document's stores, registered before it loads.
// A store whose owner is not listed yet is kept in the document unchanged.
void registerSettingsStores()
{
    auto& stores = SettingsStoreRegistry::shared();
    stores.registerOwner(QStringLiteral("oscStore"), [] { return &MOSCManager::shared(); });
    registerParticipantSettingsStore();
    registerSRTSettingsStore();
    registerStreamSettingsStore();
    ui::registerShellSettingsStore();
}

} // namespace

// Made before the first step. Each step below then first makes the services
// it brings up, so that they exist in start-up order; the quit sequence
// drops them all in the reverse order.
void createCoreServices()
{
    Clock::create();
    UserDefaults::create();
    MOSCLogging::create();
    NotificationCenter::create();
    GlobalProperties::create();
    Workspace::create();
}

std::vector<NamedStep> startupSteps(Application& app)
{
    return {
        {QStringLiteral("store application"), [] {}},
        {QStringLiteral("dark appearance"), [&app] { app.applyDarkAppearance(); }},
        {QStringLiteral("menu titles"), [] {}},
        {QStringLiteral("MISOLib setLogger"),
         [] { MISOLib::create().setLogger(std::make_shared<MOSCLoggingLibraryLogger>()); }},
        {QStringLiteral("MISOLib setup"),
         [] {
             registerStandardOutputKinds(MISOLib::sharedManager());
             MISOLib::sharedManager().setup();
         }},
        {QStringLiteral("load settings document"),
         [&app] {
             SettingsStoreRegistry::create();
             KeychainWrapper::create();
             MOSCManager::create();
             MOSCParticipantManager::create();
             MISOLibSRTManager::create();
             StreamManagerModel::shared();
             registerSettingsStores();
             auto& document = MOSCPersistenceManager::create();
             installStreamDocumentHooks(document.hooks());
             document.hooks().requestQuit = [&app] { app.requestQuit(); };
             document.hooks().deleteKeychainItem = [](const QString& service, const QString& account) {
                 KeychainWrapper::shared().deleteItem(service, account);
             };
             SettingsDocument::loadAtStartUp();
         }},
        {QStringLiteral("user defaults"),
         [] {
             auto& d = UserDefaults::shared();
             d.setBool(QStringLiteral("_NS_4445425547"), false);
             d.sync();
             d.setInteger(QStringLiteral("NSInitialToolTipDelay"), 1);
         }},
        {QStringLiteral("registerMessages"),
         [&app] {
             for (auto& step : registerMessagesSteps(app))
                 step.run();
         }},
        {QStringLiteral("control window"), [&app] { app.createControlWindow(); }},
        {QStringLiteral("setupSDK"),
         [&app] {
             HttpClient::create();
             UserInformationService::create();
             AuthService::create();
             // Without web services the program runs on, signed out; only the SDK is indispensable.
             (void)AuthStartup::create().configureServices();
             if (!AuthService::shared().setupSDK())
                 app.failStartUp(QStringLiteral("the meeting SDK cannot be initialised"));
         }},
        {QStringLiteral("meeting registerMessages"),
         [] {
             MOSCMeetingManager::create();
             MOSCMeetingUIManager::create();
             installMeetingSession();
             installFeatureDelegates();
         }},
        {QStringLiteral("launch banner"), [&app] { writeLaunchBanner(app.sdkVersion()); }},
        {QStringLiteral("import OSC catalogue"), [] { (void)MOSCManager::shared().importOSCCommands(); }},
        {QStringLiteral("OSC startup"), [] { MOSCManager::shared().startup(); }},
        {QStringLiteral("MISOLib logVersions"), [] { MISOLib::sharedManager().logVersions(); }},
        {QStringLiteral("sleep and wake observers"), [] {}},
    };
}

std::vector<NamedStep> registerMessagesSteps(Application&)
{
    return {
        {QStringLiteral("MOSCManager"), [] { MOSCManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCParticipantManager"), [] { MOSCParticipantManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCChatControlManager"), [] {}},
        {QStringLiteral("MOSCBreakoutRoomManager"), [] {}},
        {QStringLiteral("MOSCWaitingRoomManager"), [] {}},
        {QStringLiteral("MOSCRecordingManager"), [] {}},
        {QStringLiteral("MOSCReactionManager"), [] {}},
        {QStringLiteral("MOSCQAManager"), [] { MOSCQAManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCSignLanguageManager"), [] { MOSCSignLanguageManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCInterpretationManager"), [] { MOSCInterpretationManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCPollManager"), [] { MOSCPollManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCShareManager"), [] {}},
        {QStringLiteral("DeviceModel"), [] {}},
        {QStringLiteral("MeetingService"), [] { MeetingService::registerMessages(); }},
        {QStringLiteral("MOSCStreamManager"), [] {}},
        {QStringLiteral("MISOAudioManager"), [] {}},
        {QStringLiteral("TalkbackViewModel"), [] {}},
    };
}

std::vector<NamedStep> shutdownSteps(Application& app)
{
    return {
        // No command is taken any more; sending goes on until the meeting is left, so peers see it leave.
        {QStringLiteral("stop receiving OSC"), [] { MOSCManager::shared().stopReceiving(); }},
        {QStringLiteral("stop camera previews"), [] {}},
        // Renderers and raw audio stop before the output library goes down. This step changes no
        // stored setting of any stream: the settings are saved after it.
        {QStringLiteral("stop renderers and raw audio"),
         [] {
             for (const auto& s : StreamManagerModel::shared().streams.get())
                 s->destroyRenderer();
         }},
        {QStringLiteral("MISOLib prepareForShutdown"), [] { MISOLib::sharedManager().prepareForShutdown(); }},
        {QStringLiteral("save settings and stop autosave"), [] { SettingsDocument::saveAtShutDown(); }},
        // Before the leave wait: a join completing after it would never be left.
        {QStringLiteral("cancel pending joins"), [&app] { app.cancelPendingJoins(); }},
        {QStringLiteral("leave meeting"), [&app] { app.leaveMeetingAndWait(); }},
        {QStringLiteral("clean up outputs and inputs"), [] { MISOLib::sharedManager().teardown(); }},
        {QStringLiteral("unInitSDK"), [] { MivoSDK::sharedSDK().unInitSDK(); }},
        {QStringLiteral("drain background requests"), [&app] { app.drainBackgroundRequests(); }},
        {QStringLiteral("destroy services"), [&app] { app.destroyServices(); }},
    };
}

} // namespace mivo
