/*
 * Answers the audio setting calls from plain fields and from the device store it shares by
 * reference. Each of the two switches logs its call, asks SimCore for an error, checks that the
 * client supports the feature, and only then changes its field, so a refused call leaves the
 * setting as it was. Device lists, selection, volumes and the delegate go straight to SimDevices,
 * which keeps that state.
 */
#include "mivosdk/sim/SimAudioSetting.h"

#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimDevices.h"

namespace mivosdk::sim {

SimAudioSetting::SimAudioSetting(SimCore& core, SimDevices& devices) : core_(core), devices_(devices) {}

MivoSDKError SimAudioSetting::enableShowOriginalSoundOptionInMeetingUI(bool enable)
{
    // Logged before the checks, so `calls` also holds the attempts that were refused.
    calls << QStringLiteral("enableShowOriginalSoundOptionInMeetingUI %1").arg(int(enable));
    if (auto err = core_.precheck("enableShowOriginalSoundOptionInMeetingUI", false, false))
        return *err;
    if (!supportsOriginalSound)
        return MivoSDKError_UnSupportedFeature;
    originalSound = enable;
    return MivoSDKError_Success;
}

MivoSDKError SimAudioSetting::enableEchoCancellation(bool enable)
{
    calls << QStringLiteral("enableEchoCancellation %1").arg(int(enable));
    if (auto err = core_.precheck("enableEchoCancellation", false, false))
        return *err;
    if (!supportsEchoCancellation)
        return MivoSDKError_UnSupportedFeature;
    echoCancellation = enable;
    return MivoSDKError_Success;
}

std::vector<MivoSDKMicDevice> SimAudioSetting::getMicList() const { return devices_.list(SimDevices::Kind::Mic); }

MivoSDKError SimAudioSetting::selectAudioDevice(bool mic, const QString& deviceId, const QString& deviceName)
{
    // Only the id is logged; the entry does not tell a microphone from a speaker.
    calls << QStringLiteral("selectAudioDevice %1").arg(deviceId);
    return devices_.select(mic ? SimDevices::Kind::Mic : SimDevices::Kind::Speaker, deviceId, deviceName);
}

std::optional<std::vector<SDKDeviceInfo>> SimAudioSetting::getAudioDeviceList(bool mic)
{
    return devices_.report(mic ? SimDevices::Kind::Mic : SimDevices::Kind::Speaker);
}

void SimAudioSetting::setDelegate(MivoSDKSettingAudioDeviceDelegate* delegate) { devices_.audioSlot.set(delegate); }

MivoSDKError SimAudioSetting::setAudioDeviceVolume(bool mic, float volume) { return devices_.setVolume(mic, volume); }

float SimAudioSetting::getAudioDeviceVolume(bool mic) { return devices_.volume(mic); }

} // namespace mivosdk::sim
