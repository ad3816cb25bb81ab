#include "mivosdk/sim/SimAudioSetting.h"

#include "mivosdk/sim/SimCore.h"

namespace mivosdk::sim {

SimAudioSetting::SimAudioSetting(SimCore& core) : core_(core)
{
    mics = {{QStringLiteral("sim-mic-1"), QStringLiteral("Built-in Microphone"), true},
            {QStringLiteral("sim-mic-2"), QStringLiteral("USB Headset"), false}};
}

MivoSDKError SimAudioSetting::enableShowOriginalSoundOptionInMeetingUI(bool enable)
{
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

std::vector<MivoSDKMicDevice> SimAudioSetting::getMicList() const { return mics; }

MivoSDKError SimAudioSetting::selectAudioDevice(bool mic, const QString& deviceId, const QString& deviceName)
{
    calls << QStringLiteral("selectAudioDevice %1").arg(deviceId);
    if (auto err = core_.precheck("selectAudioDevice", false, false))
        return *err;
    if (!mic)
        return MivoSDKError_InvalidParameter;
    bool found = false;
    for (const auto& m : mics)
        found |= m.deviceId == deviceId && m.deviceName == deviceName;
    if (!found)
        return MivoSDKError_InvalidParameter;
    for (auto& m : mics)
        m.isSelectedDevice = m.deviceId == deviceId;
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim
