#include "CaptureCleaningStartup.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/outputs/AudioManager.h"
#include "talkback/TalkbackCaptureSettings.h"
#include "talkback/TalkbackModel.h"

#include <memory>

namespace mivo {

namespace {
std::vector<audioproc::OutputDeviceRecord> soundServerOutputs()
{
    std::vector<audioproc::OutputDeviceRecord> out;
    for (const auto& d : MISOAudioManager::shared().backend()->outputDevices())
        out.push_back({d->uid(), d->name(), d->audioDeviceID()});
    return out;
}

// The simulated meeting has no loudspeaker of its own: it counts as playing
// on the sound server's first output (none: no speaker, so no far end).
TalkbackCaptureSettings::Speaker simulatedMeetingSpeaker()
{
    const auto outputs = soundServerOutputs();
    if (outputs.empty())
        return {};
    return {outputs.front().uid, outputs.front().name};
}
} // namespace

void installCaptureCleaning()
{
    auto model = TalkbackModel::current();
    if (!model || !audioin::AudioInputCaptureManager::hasShared())
        return;
    auto& cleaning = audioin::AudioInputCaptureManager::shared().cleaning();
    cleaning.setFarEndSource(MISOAudioManager::shared().source(AudioPath::Mix));
    TalkbackCaptureSettings::Target target;
    target.setNoiseSuppression = [](bool enabled, float level) {
        if (audioin::AudioInputCaptureManager::hasShared())
            audioin::AudioInputCaptureManager::shared().cleaning().setNoiseSuppression(enabled, level);
    };
    target.setEchoCancellation = [](bool enabled) {
        if (audioin::AudioInputCaptureManager::hasShared())
            audioin::AudioInputCaptureManager::shared().cleaning().setEchoCancellation(enabled);
    };
    target.setReferenceDevice = [](std::uint32_t) {
        if (audioin::AudioInputCaptureManager::hasShared())
            audioin::AudioInputCaptureManager::shared().cleaning().setReferenceAvailable(true);
    };
    target.speaker = simulatedMeetingSpeaker;
    target.outputs = soundServerOutputs;
    // The model holds the settings object for as long as it lives: a settings
    // object that outlived it would end its observations on a freed model.
    model->settings().adoptCaptureSettings(std::make_unique<TalkbackCaptureSettings>(*model, std::move(target)));
}

} // namespace mivo
