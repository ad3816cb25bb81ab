#include "StartupSteps.h"

#include "core/media/MediaCore.h"

#include "Application.h"
#include "AudioInputStartup.h"
#include "CaptureCleaningStartup.h"
#include "VideoInputStartup.h"
#include "PreviewStartup.h"
#include "VirtualCameraStartup.h"
#include "FeatureStartup.h"
#include "LaunchBanner.h"
#include "LibraryLogger.h"
#include "MeetingDevicesStartup.h"
#include "MeetingMicStartup.h"
#include "AudioInputsTabStartup.h"
#include "TalkbackAudioStartup.h"
#include "TalkbackViewsStartup.h"
#include "StreamServices.h"

#include "audio/outputs/AudioDefaults.h"
#include "audio/outputs/AudioManager.h"
#include "core/Clock.h"
#include "core/GlobalProperties.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "features/breakout/BreakoutRoomManager.h"
#include "features/chat/ChatControlManager.h"
#include "features/interpretation/InterpretationManager.h"
#include "features/polls/PollManager.h"
#include "features/meetingcontrol/MeetingStatusMgr.h"
#include "features/qa/QAManager.h"
#include "features/share/ShareManager.h"
#include "features/reactions/ReactionManager.h"
#include "features/signlanguage/SignLanguageManager.h"
#include "features/waitingroom/WaitingRoomManager.h"
#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsDocument.h"
#include "core/settings/SettingsStores.h"
#include "meeting/auth/AuthService.h"
#include "meeting/auth/AuthStartup.h"
#include "meeting/auth/HttpClient.h"
#include "meeting/auth/UserInformationService.h"
#include "meeting/control/InMeetingSettings.h"
#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"
#include "meeting/session/SessionStartup.h"
#include "participants/ParticipantManager.h"
#include "participants/ParticipantsStartup.h"
#include "streams/capture/CaptureStartup.h"
#include "streams/capture/StreamManager.h"
#include "streams/autoassign/AutoAssignSettings.h"
#include "streams/sleepwake/StreamManagerSleepWake.h"
#include "recording/RecordingManager.h"
#include "recording/RecordingOsc.h"
#include "osc/MOSCManager.h"
#include "streams/StreamManagerModel.h"
#include "streams/StreamsStartup.h"
#include "talkback/TalkbackStartup.h"

#include "ui/audio/AudioDefaultsRows.h"
#include "ui/audio/AudioTab.h"
#include "ui/effects/window/ProcAmpSettingsWindowController.h"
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
    stores.registerOwner(QStringLiteral("audioStore"), [] { return &MISOAudioManager::shared().audioDeviceLister(); });
    registerAudioDefaultsStores();
    registerParticipantSettingsStore();
    registerSRTSettingsStore();
    registerAutoAssignStore();
    registerRecordingSettingsStore();
    registerStreamSettingsStore();
    ui::registerShellSettingsStore();
    registerCaptureSettingsStores();
    registerTalkbackStore();
    registerMeetingMicStore();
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
    // Pictures and sound move through it from the first output on.
    media::MediaCore::create();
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
         [&app] {
             app.keepDisplayForControlWindow(registerStandardOutputKinds(MISOLib::sharedManager()).screens);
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
             createCaptureServices();
             RecordingSettings::create();
             RecordingManager::create();
             // The sound server's devices (or virtual ones), before the audio store is read.
             MISOAudioManager::create();
             installAudioInputCapture();
             connectStreamServices();
             installInputBridges();
             // Talkback follows the output list; its store is read after the outputs'.
             installTalkbackWithAudio();
             registerTalkbackRoutingStore();
             installCaptureCleaning();
             registerSettingsStores();
             auto& document = MOSCPersistenceManager::create();
             installStreamDocumentHooks(document.hooks());
             // The Output Effects window follows replaced output objects and settings loads.
             ui::ProcAmpSettingsWindowController::installHooks(document.hooks());
             document.hooks().requestQuit = [&app] { app.requestQuit(); };
             document.hooks().resolveRecordingStreams = [] { RecordingSettings::shared().resolveStreamIDsFromNames(); };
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
        {QStringLiteral("control window"),
         [&app] {
             ui::registerAudioDefaultsRows();
             installAudioInputsTab();
             ui::installAudioTab();
             installTalkbackViews();
             app.createControlWindow();
         }},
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
             MISOAudioManager::shared().followActiveSpeaker(MOSCMeetingManager::shared().activeSpeakerUserID);
             // The meeting's audio-status callback starts and stops the raw audio.
             MeetingNeighbours audio;
             audio.audioIsStarted = [] { return MISOAudioManager::shared().audioIsStarted(); };
             audio.startAudio = [] { MISOAudioManager::shared().startAudio(); };
             audio.stopAudio = [] { MISOAudioManager::shared().stopAudio(); };
             setMeetingNeighbours(audio);
             MOSCMeetingUIManager::create();
             installMeetingSession();
             installInMeetingSettings();
             installCaptureEngine();
             installMeetingMicrophone();
             connectTalkbackRoutingToInputs();
             setMeetingCameraDevices(&meetingCameraDevices());
             installVirtualCamera();
             joinAudioInputsToVideoInputs();
             MOSCMeetingStatusMgr::create().registerMessages();
             installFeatureDelegates();
         }},
        {QStringLiteral("launch banner"), [&app] { writeLaunchBanner(app.sdkVersion()); }},
        {QStringLiteral("import OSC catalogue"), [] { (void)MOSCManager::shared().importOSCCommands(); }},
        {QStringLiteral("OSC startup"), [] { MOSCManager::shared().startup(); }},
        {QStringLiteral("MISOLib logVersions"), [] { MISOLib::sharedManager().logVersions(); }},
        // After the output library: a wake restarts the hardware outputs of the one stream list.
        {QStringLiteral("sleep and wake observers"),
         [] {
             connectAudioInputSleepWake();
             connectCardInputSleepWake();
             MOSCStreamManagerSleepWake::shared().registerSleepWakeObservers([] { return StreamManagerModel::sharedPtr(); });
         }},
    };
}

std::vector<NamedStep> registerMessagesSteps(Application&)
{
    return {
        {QStringLiteral("MOSCManager"), [] { MOSCManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCParticipantManager"), [] { MOSCParticipantManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCChatControlManager"), [] { MOSCChatControlManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCBreakoutRoomManager"), [] { MOSCBreakoutRoomManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCWaitingRoomManager"), [] { MOSCWaitingRoomManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCRecordingManager"),
         [] {
             registerRecordingCommands();
             registerDiskRecordingMessages(RecordingManager::sharedPtr());
         }},
        {QStringLiteral("MOSCReactionManager"), [] { MOSCReactionManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCQAManager"), [] { MOSCQAManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCSignLanguageManager"), [] { MOSCSignLanguageManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCInterpretationManager"), [] {
             auto& interpretation = MOSCInterpretationManager::shared();
             interpretation.registerMessages();
             // Interpretation starting while the engine runs renews the raw audio, so
             // the interpreters reach their channels.
             interpretation.setCaptureEngineRunning(
                 [] { return StreamManagerModel::shared().state.get() == MISOStreamManagerState::RUNNING; });
         }},
        {QStringLiteral("MOSCPollManager"), [] { MOSCPollManager::shared().registerMessages(); }},
        {QStringLiteral("MOSCShareManager"), [] { MOSCShareManager::shared().registerMessages(); }},
        {QStringLiteral("DeviceModel"), [] { installMeetingDevices(); }},
        {QStringLiteral("MeetingService"), [] { MeetingService::registerMessages(); }},
        {QStringLiteral("MOSCStreamManager"), [] { registerStreamCommands(); }},
        {QStringLiteral("MISOAudioManager"), [] { MISOAudioManager::shared().registerMessages(); }},
        {QStringLiteral("TalkbackViewModel"), [] { registerTalkbackMessages(); }},
    };
}

std::vector<NamedStep> shutdownSteps(Application& app)
{
    return {
        // Live camera previews stop before anything else goes down (each within a bounded wait).
        {QStringLiteral("stop camera previews"), [] { stopCameraPreviewsForQuit(); }},
        // No microphone stays open into the meeting while the program goes down; the
        // latches are kept as intents and saved with the settings below.
        {QStringLiteral("end talkback sessions"), [] { endTalkbackForQuit(); }},
        // No command is taken any more; sending goes on until the meeting is left, so peers see it leave.
        {QStringLiteral("stop receiving OSC"), [] { MOSCManager::shared().stopReceiving(); }},
        // Renderers and raw audio stop before the output library goes down. This step changes no
        // stored setting of any stream: the settings are saved after it.
        {QStringLiteral("stop renderers and raw audio"),
         [] {
             stopCaptureEngineForQuit(); // every renderer goes with the engine's teardown
             stopAudioInputsForQuit();
             if (MISOAudioManager::hasShared())
                 MISOAudioManager::shared().appWillTerminate();
             restoreClientAudioProfileForQuit(); // while the meeting still runs
         }},
        // Recordings stop, and the files in flight are finished (bounded wait), while the outputs still run.
        {QStringLiteral("stop recordings"),
         [] {
             if (RecordingManager::hasShared())
                 RecordingManager::shared().stopRecordingSync();
         }},
        {QStringLiteral("MISOLib prepareForShutdown"), [] { MISOLib::sharedManager().prepareForShutdown(); }},
        {QStringLiteral("save settings and stop autosave"), [] { SettingsDocument::saveAtShutDown(); }},
        // Before the leave wait: a join completing after it would never be left.
        {QStringLiteral("cancel pending joins"), [&app] { app.cancelPendingJoins(); }},
        {QStringLiteral("leave meeting"), [&app] { app.leaveMeetingAndWait(); }},
        {QStringLiteral("clean up outputs and inputs"),
         [] {
             if (MOSCStreamManager::hasShared())
                 MOSCStreamManager::shared().appWillTerminate();
             teardownInputBridges();
             MISOLib::sharedManager().teardown();
         }},
        {QStringLiteral("unInitSDK"), [] { MivoSDK::sharedSDK().unInitSDK(); }},
        {QStringLiteral("drain background requests"), [&app] { app.drainBackgroundRequests(); }},
        {QStringLiteral("destroy services"), [&app] { app.destroyServices(); }},
    };
}

} // namespace mivo
