#include "MeetingMicStartup.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MISOAudioInputManager.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "audio/meetingmic/MivoClientAudioProfile.h"
#include "audio/outputs/AudioManager.h"
#include "core/settings/SettingsStores.h"
#include "core/Notifications.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKSettingService.h"
#include "streams/capture/CaptureNeighbours.h"
#include "talkback/TalkbackModel.h"
#include "videoin/models/CardInputViewModels.h"
#include "videoin/models/NDIInputViewModel.h"
#include "videoin/pickers/MicrophoneFeed.h"
#include "videoin/pickers/MicrophoneSelectionViewModel.h"

namespace mivo {

void installMeetingMicrophone()
{
    using meetingmic::MISOAudioInputManager;
    MISOAudioInputManager::create();
    // The meeting side keeps the microphone's copy of the operator's mute state.
    MeetingNeighbours mute;
    mute.setMeetingMicMuted = [](bool muted) { MISOAudioInputManager::shared().setMeetingMicMuted(muted); };
    mute.resyncMeetingMicMuteFromSDK = [] { MISOAudioInputManager::shared().resyncMeetingMicMuteFromSDK(); };
    setMeetingNeighbours(mute);
    // The capture engine's bracket holds the close for its settle time; the
    // microphone suspends its sends while it is open and re-arms after.
    auto& bracket = CaptureNeighbours::shared().audioInputs;
    bracket.onBegin = [] { MISOAudioInputManager::shared().beginRawDataTeardown(); };
    bracket.onEnd = [] { MISOAudioInputManager::shared().endRawDataTeardown(); };
    // Settings a crashed run left switched are put back first.
    meetingmic::MivoClientAudioProfile::create().recoverAtStart();
    installAudioInputsModel();
}

namespace {
// The meeting client's microphone named `name`, selected when it is not already.
void selectClientMicByName(const QString& name)
{
    auto* settings = MivoSDK::sharedSDK().getSettingService();
    auto* audio = settings ? settings->getAudioSetting() : nullptr;
    if (!audio)
        return;
    for (const auto& mic : audio->getMicList())
        if (mic.deviceName == name) {
            if (!mic.isSelectedDevice)
                audio->selectAudioDevice(true, mic.deviceId, mic.deviceName);
            return;
        }
}
} // namespace

void installAudioInputsModel()
{
    using meetingmic::AudioInputsViewModel;
    using meetingmic::MISOAudioInputManager;
    using meetingmic::MivoClientAudioProfile;
    AudioInputsViewModel::Neighbours n;
    n.setMicEnabled = [](bool on) { MISOAudioInputManager::shared().setEnabled(on); };
    n.setActiveAudioSource = [](std::uint64_t s) { MISOAudioInputManager::shared().setActiveAudioSource(s); };
    n.activeAudioSource = [] { return MISOAudioInputManager::shared().activeAudioSource(); };
    n.verifyRegistration = [] { MISOAudioInputManager::shared().verifyRegistration(); };
    n.reopenMicUplinkForRawSource = [] { MISOAudioInputManager::shared().reopenMicUplinkForRawSource(); };
    n.applyClientProfile = [] { MivoClientAudioProfile::shared().apply(); };
    n.restoreClientProfile = [] { MivoClientAudioProfile::shared().restore(); };
    n.inMeeting = [] { return MOSCMeetingUIManager::shared().inMeeting.get(); };
    n.selectClientMicByName = selectClientMicByName;
    // Chosen inputs are captured by the program's capture manager, on the
    // sound-server connection the outputs use.
    using audioin::AudioInputCaptureManager;
    n.startCapture = [](const AudioInputsViewModel::Device::Ptr& d) {
        if (AudioInputCaptureManager::hasShared())
            AudioInputCaptureManager::shared().startCapture(d);
    };
    n.stopCapture = [](const AudioInputsViewModel::Device::Ptr& d) {
        if (AudioInputCaptureManager::hasShared())
            AudioInputCaptureManager::shared().stopCapture(d);
    };
    n.channelCount = [](const AudioInputsViewModel::DeviceID& id) -> std::int64_t {
        return AudioInputCaptureManager::hasShared() ? AudioInputCaptureManager::shared().channelCount(id) : 0;
    };
    n.inputDevices = [] {
        const auto backend = MISOAudioManager::shared().backend();
        return backend ? backend->inputDevices() : std::vector<MISOLibAudioDevicePtr>{};
    };
    // Who feeds the microphone when no input is routed: the camera source's own sound or the hardware microphone.
    n.micSourceMode = [] {
        using Mic = AudioInputsViewModel::MicSourceMode;
        if (!videoin::NDIInputViewModel::hasShared())
            return Mic::hardwareMic;
        return videoin::NDIInputViewModel::shared().micSourceMode.get() == videoin::MicSourceMode::HardwareMic ? Mic::hardwareMic
                                                                                                        : Mic::sourceAudio;
    };
    n.inputSourceMode = [] {
        using Source = AudioInputsViewModel::InputSourceMode;
        if (!videoin::NDIInputViewModel::hasShared())
            return Source::hardware;
        switch (videoin::NDIInputViewModel::shared().inputSourceMode.get()) {
        case videoin::InputSourceMode::NDI:
            return Source::ndi;
        case videoin::InputSourceMode::SDI:
            return Source::sdi;
        case videoin::InputSourceMode::AJA:
            return Source::aja;
        case videoin::InputSourceMode::Hardware:
            break;
        }
        return Source::hardware;
    };
    n.ajaVideoSelection = []() -> std::optional<AudioInputsViewModel::AJAVideoSelection> {
        if (!videoin::AJAInputViewModel::hasShared() || !videoin::NDIInputViewModel::hasShared())
            return std::nullopt;
        const auto& aja = videoin::AJAInputViewModel::shared();
        const auto& camera = videoin::NDIInputViewModel::shared();
        // At start the stored camera source waits for the meeting's devices; it is the camera all the same.
        const auto mode = camera.pendingInputSourceMode().value_or(camera.inputSourceMode.get());
        return AudioInputsViewModel::AJAVideoSelection{mode == videoin::InputSourceMode::AJA, aja.selectedDevicePersistentID(),
                                                       aja.selectedChannelIndex(), aja.selectedDeviceName(),
                                                       aja.availableInputDevices.get()};
    };
    // The talkback channels that are talking keep the microphone suppressed whatever its source.
    n.reapplyTalkbackSuppression = [] {
        if (const auto talkback = TalkbackModel::current())
            talkback->applySuppressState(talkback->activeChannelIDs.get());
    };
    auto& inputs = AudioInputsViewModel::create(); // the store may have made it already
    inputs.setNeighbours(std::move(n));
    // The microphone's route starts at the running capture of the selected input.
    meetingmic::MeetingMicrophoneRoutingManager::Neighbours routes;
    routes.inputEndpoint = [](const AudioInputsViewModel::DeviceID& id) {
        const auto* port = AudioInputCaptureManager::hasShared() ? AudioInputCaptureManager::shared().port(id) : nullptr;
        return port ? port->endpoint() : media::EndpointId{};
    };
    // The input the operator routes says where the microphone's sound comes from while a raw input is the camera.
    routes.setMicSourceMode = [](meetingmic::MicSourceMode mode) {
        if (videoin::NDIInputViewModel::hasShared())
            videoin::NDIInputViewModel::shared().setMicSourceMode(mode == meetingmic::MicSourceMode::hardwareMic
                                                                      ? videoin::MicSourceMode::HardwareMic
                                                                      : videoin::MicSourceMode::SourceAudio);
    };
    inputs.connectRouting(std::move(routes));
    // The stored inputs are bound to the sound server's sources (by name) and their captures start.
    inputs.refreshAllInputDevices();
    // A stored "MivoISO managed" mode takes effect now that the microphone exists.
    inputs.syncRawAudioInputState();
    // The meeting's microphone picker follows the mode.
    static Subscription relay;
    const auto fed = [](audioin::AudioManagementMode mode) {
        videoin::meetingMicFedByProgram() = mode == audioin::AudioManagementMode::mivoIsoManaged;
    };
    relay = inputs.audioManagementMode.observe([fed](audioin::AudioManagementMode now, audioin::AudioManagementMode) { fed(now); });
    fed(inputs.audioManagementMode.get());
}

void joinAudioInputsToVideoInputs()
{
    auto& inputs = meetingmic::AudioInputsViewModel::shared();
    inputs.migrateAJAVideoChannelIntoAudioTableIfNeeded();
    inputs.syncRawAudioInputState();
    // Talkback has the microphone's source decided again whenever what feeds it changes.
    if (const auto talkback = TalkbackModel::current())
        talkback->followMeetingMicChoice([](std::function<void()> changed) {
            return videoin::MicrophoneSelectionViewModel::shared().observeSelection(std::move(changed));
        });
}

void restoreClientAudioProfileForQuit()
{
    if (meetingmic::MivoClientAudioProfile::hasShared())
        meetingmic::MivoClientAudioProfile::shared().restore();
}

void registerMeetingMicStore()
{
    using meetingmic::MeetingMicrophoneRoutingManager;
    SettingsStoreRegistry::shared().registerOwner(settingsStoreKey(MyKeys::meetingMicrophoneRoutingStore),
                                                  [] { return &MeetingMicrophoneRoutingManager::shared(); });
    SettingsStoreRegistry::shared().registerOwner(settingsStoreKey(MyKeys::audioInputStore),
                                                  [] { return &meetingmic::AudioInputsViewModel::shared(); });
}

} // namespace mivo
