#include "StartupSteps.h"

#include "Application.h"
#include "LaunchBanner.h"

#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "meeting/auth/AuthService.h"
#include "meeting/auth/AuthStartup.h"
#include "osc/MOSCManager.h"

namespace mivo {

std::vector<NamedStep> startupSteps(Application& app)
{
    return {
        {QStringLiteral("store application"), [] {}},
        {QStringLiteral("dark appearance"), [&app] { app.applyDarkAppearance(); }},
        {QStringLiteral("menu titles"), [] {}},
        {QStringLiteral("MISOLib setLogger"), [] {}},
        {QStringLiteral("MISOLib setup"), [] {}},
        {QStringLiteral("load settings document"), [] {}},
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
        {QStringLiteral("meeting registerMessages"), [] {}},
        {QStringLiteral("launch banner"), [&app] { writeLaunchBanner(app.sdkVersion()); }},
        {QStringLiteral("import OSC catalogue"), [] {}},
        {QStringLiteral("OSC startup"), [] { MOSCManager::shared().startup(); }},
        {QStringLiteral("MISOLib logVersions"), [] {}},
        {QStringLiteral("sleep and wake observers"), [] {}},
    };
}

std::vector<NamedStep> registerMessagesSteps(Application&)
{
    return {
        {QStringLiteral("MOSCManager"), [] { MOSCManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCParticipantManager"), [] {}},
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
        {QStringLiteral("MeetingService"), [] {}},
        {QStringLiteral("MOSCStreamManager"), [] {}},
        {QStringLiteral("MISOAudioManager"), [] {}},
        {QStringLiteral("TalkbackViewModel"), [] {}},
    };
}

std::vector<NamedStep> shutdownSteps(Application& app)
{
    return {
        {QStringLiteral("stop camera previews"), [] {}},
        {QStringLiteral("MISOLib prepareForShutdown"), [] {}},
        {QStringLiteral("save settings and stop autosave"), [] {}},
        {QStringLiteral("leave meeting"), [&app] { app.leaveMeetingAndWait(); }},
        {QStringLiteral("clean up outputs and inputs"), [] {}},
        {QStringLiteral("unInitSDK"), [] {}},
    };
}

} // namespace mivo
