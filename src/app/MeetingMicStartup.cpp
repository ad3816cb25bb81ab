#include "MeetingMicStartup.h"

#include "audio/meetingmic/MISOAudioInputManager.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "audio/meetingmic/MivoClientAudioProfile.h"
#include "core/settings/SettingsStores.h"
#include "meeting/session/Neighbours.h"
#include "streams/capture/CaptureNeighbours.h"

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
}

} // namespace mivo
