#pragma once
// The simulated client's audio settings: its echo cancellation, its
// "original sound" option, and its microphones and speakers with their
// volumes (kept by SimDevices). Tests set what the client has and read back
// what the program changed; `SimMeeting::injectResult`
// with "enableEchoCancellation", "enableShowOriginalSoundOptionInMeetingUI"
// or "selectAudioDevice" makes those calls fail. Main thread.

#include "mivosdk/MivoSDKSettingService.h"

#include <QStringList>

#include <vector>

namespace mivosdk::sim {

class SimCore;
class SimDevices;

class SimAudioSetting final : public MivoSDKAudioSetting {
public:
    SimAudioSetting(SimCore& core, SimDevices& devices);

    bool isShowOriginalSoundOptionInMeetingUIOn() const override { return originalSound; }
    bool isSupportShowOriginalSoundOptionInMeetingUI() const override { return supportsOriginalSound; }
    MivoSDKError enableShowOriginalSoundOptionInMeetingUI(bool enable) override;
    bool isEchoCancellationOn() const override { return echoCancellation; }
    bool isSupportEchoCancellation() const override { return supportsEchoCancellation; }
    MivoSDKError enableEchoCancellation(bool enable) override;
    std::vector<MivoSDKMicDevice> getMicList() const override;
    MivoSDKError selectAudioDevice(bool mic, const QString& deviceId, const QString& deviceName) override;
    std::optional<std::vector<SDKDeviceInfo>> getAudioDeviceList(bool mic) override;
    void setDelegate(MivoSDKSettingAudioDeviceDelegate* delegate) override;
    MivoSDKError setAudioDeviceVolume(bool mic, float volume) override;
    float getAudioDeviceVolume(bool mic) override;

    // The client's state, as a user left it.
    bool originalSound = false;
    bool supportsOriginalSound = true;
    bool echoCancellation = true;
    bool supportsEchoCancellation = true;
    // The meeting's original sound (the action controller's switch).
    bool useOriginalSound = false;
    // The changing calls made, in order: "enableEchoCancellation 0",
    // "enableShowOriginalSoundOptionInMeetingUI 1", "selectAudioDevice mic-2",
    // "enableUseOriginalSound 1".
    QStringList calls;

private:
    SimCore& core_;
    SimDevices& devices_;
};

} // namespace mivosdk::sim
