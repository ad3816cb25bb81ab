#include "AudioInputStartup.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/outputs/AudioManager.h"
#include "core/media/MediaCore.h"
#include "streams/sleepwake/StreamManagerSleepWake.h"

namespace mivo {

void installAudioInputCapture()
{
    // One sound-server connection for outputs and inputs: the backend knows
    // which sinks we play on, so their monitors are never offered as inputs.
    audioin::AudioInputCaptureManager::setShared(std::make_shared<audioin::AudioInputCaptureManager>(
        MISOAudioManager::shared().backend(), media::MediaCore::sharedPtr()));
}

void connectAudioInputSleepWake()
{
    auto& inputs = MOSCStreamManagerSleepWake::shared().inputs;
    inputs.audioPrepareForSleep = [] {
        if (audioin::AudioInputCaptureManager::hasShared())
            audioin::AudioInputCaptureManager::shared().prepareForSleep();
    };
    inputs.reconcileVirtualAudioConnections = [](const QString& reason) {
        if (audioin::AudioInputCaptureManager::hasShared())
            audioin::AudioInputCaptureManager::shared().reconcile(reason);
    };
}

void stopAudioInputsForQuit()
{
    if (audioin::AudioInputCaptureManager::hasShared())
        audioin::AudioInputCaptureManager::shared().stopAllForQuit();
}

} // namespace mivo
