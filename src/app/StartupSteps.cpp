#include "StartupSteps.h"

#include "Application.h"
#include "LaunchBanner.h"

#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsDocument.h"
#include "core/settings/SettingsStores.h"
#include "meeting/auth/AuthService.h"
#include "meeting/auth/AuthStartup.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/SessionStartup.h"
#include "participants/ParticipantManager.h"
#include "participants/ParticipantsStartup.h"
#include "osc/MOSCManager.h"

#include "ui/shell/wiring/ShellWiring.h"

#include "misolib/MISOLib.h"
#include "misolib/StandardKinds.h"
#include "system/Keychain.h"

namespace mivo {

namespace {

// The owners of the settings document's stores, registered before it loads.
// A store whose owner is not listed yet is kept in the document unchanged.
void registerSettingsStores()
{
    auto& stores = SettingsStoreRegistry::shared();
    stores.registerOwner(QStringLiteral("oscStore"), [] { return &MOSCManager::shared(); });
    registerParticipantSettingsStore();
    ui::registerShellSettingsStore();
}

} // namespace

std::vector<NamedStep> startupSteps(Application& app)
{
    return {
        {QStringLiteral("store application"), [] {}},
        {QStringLiteral("dark appearance"), [&app] { app.applyDarkAppearance(); }},
        {QStringLiteral("menu titles"), [] {}},
        {QStringLiteral("MISOLib setLogger"),
         [] { MISOLib::sharedManager().setLogger(std::make_shared<MOSCLoggingLibraryLogger>()); }},
        {QStringLiteral("MISOLib setup"),
         [] {
             registerStandardOutputKinds(MISOLib::sharedManager());
             MISOLib::sharedManager().setup();
         }},
        {QStringLiteral("load settings document"),
         [&app] {
             registerSettingsStores();
             auto& document = MOSCPersistenceManager::shared();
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
             if (!AuthStartup::shared().configureServices())
                 app.failStartUp(QStringLiteral("the local web services cannot start"));
             else if (!AuthService::shared().setupSDK())
                 app.failStartUp(QStringLiteral("the meeting SDK cannot be initialised"));
         }},
        {QStringLiteral("meeting registerMessages"), [] { installMeetingSession(); }},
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
        {QStringLiteral("MOSCQAManager"), [] {}},
        {QStringLiteral("MOSCSignLanguageManager"), [] {}},
        {QStringLiteral("MOSCInterpretationManager"), [] {}},
        {QStringLiteral("MOSCPollManager"), [] {}},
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
        {QStringLiteral("stop camera previews"), [] {}},
        {QStringLiteral("MISOLib prepareForShutdown"), [] { MISOLib::sharedManager().prepareForShutdown(); }},
        {QStringLiteral("save settings and stop autosave"), [] { SettingsDocument::saveAtShutDown(); }},
        {QStringLiteral("leave meeting"), [&app] { app.leaveMeetingAndWait(); }},
        {QStringLiteral("clean up outputs and inputs"), [] { MISOLib::sharedManager().teardown(); }},
        {QStringLiteral("unInitSDK"), [] { MeetingService::shutDown(); }},
    };
}

} // namespace mivo
