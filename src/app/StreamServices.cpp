#include "StreamServices.h"

#include "audio/outputs/AudioDefaults.h"
#include "audio/outputs/AudioDevice.h"
#include "audio/outputs/AudioManager.h"
#include "features/share/ShareManager.h"
#include "recording/RecordingManager.h"
#include "recording/RecordingSettings.h"
#include "streams/StreamManagerModel.h"
#include "streams/autoassign/ParticipantOfferRules.h"
#include "streams/capture/CaptureEngineController.h"
#include "streams/capture/CaptureNeighbours.h"
#include "streams/capture/RecordingManager.h"
#include "streams/capture/StreamManager.h"
#include "streams/following/StreamBehaviours.h"
#include "streams/osc/EngineCaptureControls.h"
#include "streams/osc/MOSCRecordingCommands.h"
#include "streams/osc/MOSCStreamCommands.h"
#include "ui/capture/CaptureSettingsRows.h"

#include "mivosdk/MivoSDKDef.h"

#include "core/SharedInstance.h"

namespace mivo {

namespace {

// Keeps the list's behaviours (video loss, auto-assign, following) for the
// life of the program's services.
struct StreamBehavioursService : SharedInstance<StreamBehavioursService> {
    StreamBehaviours behaviours;
};

FollowServices followServices()
{
    FollowServices services = FollowServices::defaults();
    services.activeShare = [](int slot) -> std::uint32_t {
        if (!MOSCShareManager::hasShared())
            return 0;
        auto& share = MOSCShareManager::shared();
        return slot == 0 ? share.activeShare1() : share.activeShare2();
    };
    services.audioRenderNodeParticipants = [] {
        return MISOAudioManager::hasShared() ? MISOAudioManager::shared().renderedParticipantIDs()
                                             : std::vector<std::int64_t>{};
    };
    return services;
}

// The stream commands' view of the engine: the stream manager's own operations.
StreamEngineSeam engineSeam(const std::shared_ptr<StreamManagerModel>& model)
{
    StreamEngineSeam seam = defaultStreamEngineSeam(model);
    seam.setState = [](MISOStreamManagerState state) { MOSCStreamManager::shared().setState(state); };
    seam.updateStreamCountTo = [](int count) { MOSCStreamManager::shared().updateStreamCountTo(count); };
    seam.addStream = [] { return MOSCStreamManager::shared().addStreamWithStreamItem(); };
    seam.deleteStream = [](MISOStreamPtr stream) { // by value: the caller's may live in the list being replaced
        if (stream)
            MOSCStreamManager::shared().deleteStream(stream);
    };
    seam.pinUser = [](std::int32_t userId, const MISOStreamPtr& stream) { MOSCStreamManager::shared().pinUser(userId, stream); };
    seam.receiveStatus = [](const MISOStream& stream) { return stream.recieveStatus(); };
    seam.sendStatus = [](const MISOStream& stream) { return stream.sendStatus(); };
    // The same rules as the selection pickers', so OSC numbers count their list.
    seam.offlineMatchingOn = [] { return liveParticipantOfferRules().offlineMatchingOn; };
    seam.isWebinar = [] { return liveParticipantOfferRules().webinar; };
    return seam;
}

} // namespace

void connectStreamServices()
{
    const auto model = StreamManagerModel::sharedPtr();

    // The capture rights open the renderers' gate.
    model->canCaptureProvider = [] { return MOSCRecordingManager::shared().model().canCapture.get(); };
    model->captureModeProvider = [] { return int(MOSCRecordingManager::shared().model().captureMode()); };
    model->embeddedAudioDefaultModeProvider = [] { return EmbeddedAudioSettingsViewModel::shared().defaultMode.get(); };

    // Leaving RUNNING and entering it again, stream by stream.
    auto& neighbours = CaptureNeighbours::shared();
    neighbours.destroyRenderer = [](MISOStream& stream) { stream.destroyRenderer(); };
    neighbours.userUpdated = [](MISOStream& stream) { stream.userUpdated(); };
    neighbours.enterExpectedVideoLoss = [](MISOStream& stream, const QString& reason) { stream.enterExpectedVideoLoss(reason); };
    neighbours.clearOfflineTracking = [](MISOStream& stream) { stream.manuallyAssignedOfflinePersistentID.reset(); };
    neighbours.clearProfilePictureCache = [] {
        if (auto& loss = StreamBehavioursService::shared().behaviours.videoLoss)
            loss->clearProfilePictureCache();
    };
    neighbours.stopAudio = [] { MISOAudioManager::shared().stopAudio(); };

    // Video loss, auto-assign and source following for every stream of the list.
    StreamBehavioursService::shared().behaviours = StreamBehaviours::install(model, followServices());

    // Disk recording follows the list (a new size and the enabled flag reach it through the output itself).
    RecordingSettings::shared().setStreamModel(model);
    model->recordingOutputTypeChanged = [](const MISOStreamPtr& stream) {
        RecordingManager::shared().handleOutputTypeChange(*stream);
    };

    // Embedded audio and Output-mode channels read the list.
    MISOAudioManager::shared().setStreamModel(model);
    MISOAudioDevice::setStreamModelResolver([] { return &StreamManagerModel::shared(); });
}

void registerStreamCommands()
{
    const auto model = StreamManagerModel::sharedPtr();
    auto& commands = MOSCStreamCommands::create();
    commands.attach(model, engineSeam(model));
    commands.registerMessages();
}

void registerRecordingCommands()
{
    auto& commands = MOSCRecordingCommands::create();
    commands.requestStreamPermission = [] { MOSCRecordingManager::shared().requestStreamPermission(); };
    commands.registerMessages();
}

void installCaptureViews()
{
    auto model = StreamManagerModel::sharedPtr();
    ui::installCaptureViews(model, std::make_shared<EngineCaptureControls>());
}

} // namespace mivo
