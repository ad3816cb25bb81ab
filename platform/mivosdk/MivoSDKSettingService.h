#pragma once
// The meeting client's settings: video and audio options, the client's
// cameras, microphones and speakers with their selection and volumes, and
// its virtual backgrounds and video filters.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One camera, microphone or speaker of the meeting client.
struct SDKDeviceInfo {
    QString deviceId;
    QString deviceName;
    bool isSelectedDevice = false;
};
using MivoSDKMicDevice = SDKDeviceInfo;

// The device volumes the client takes (microphone and speaker alike); a
// volume outside them is refused with MivoSDKError_InvalidParameter.
inline constexpr float kMivoSDKDeviceVolumeMin = 0.0f;
inline constexpr float kMivoSDKDeviceVolumeMax = 100.0f;

// Camera callbacks, on the main thread, while the delegate is installed (the
// contract is in MivoSDK.h).
class MivoSDKSettingVideoDelegate {
public:
    virtual ~MivoSDKSettingVideoDelegate();
    // The client now uses the camera `deviceId`.
    virtual void onSelectedCameraChanged(const QString& deviceId) { (void)deviceId; }
    virtual void onCameraStatusChanged(std::uint32_t status) { (void)status; }
};

// Microphone and speaker callbacks, on the main thread, while installed.
class MivoSDKSettingAudioDeviceDelegate {
public:
    virtual ~MivoSDKSettingAudioDeviceDelegate();
    virtual void onSelectedMicDeviceChanged() {}
    virtual void onSelectedSpeakerDeviceChanged() {}
};

// The client's camera test (a preview before joining); its delegate hears
// when no camera can be tested.
class MivoSDKSettingTestVideoDeviceHelperDelegate {
public:
    virtual ~MivoSDKSettingTestVideoDeviceHelperDelegate();
    virtual void onNoVideoDeviceIsUseful() {}
};
class MivoSDKSettingTestVideoDeviceHelper {
public:
    virtual ~MivoSDKSettingTestVideoDeviceHelper();
    virtual void setDelegate(MivoSDKSettingTestVideoDeviceHelperDelegate* delegate) = 0;
};

class MivoSDKVideoSetting {
public:
    virtual ~MivoSDKVideoSetting();
    // The local user's own video takes part in active-speaker and spotlight
    // views.
    virtual bool isSpotlightMyVideoOn() const = 0;
    virtual MivoSDKError enableSpotlightMyVideo(bool enable) = 0;
    // Names on the videos of the meeting window (true shows them).
    virtual MivoSDKError displayUserNameOnVideo(bool display) = 0;
    // The local user's own video in the meeting window (true hides it).
    virtual MivoSDKError enableHideSelfView(bool hide) = 0;

    // The client's cameras in its order, the one in use flagged; none while
    // the client cannot list them.
    virtual std::optional<std::vector<SDKDeviceInfo>> getCameraList() { return std::nullopt; }
    // Uses the camera `deviceId`; the delegate hears the change.
    virtual MivoSDKError selectCamera(const QString& deviceId)
    {
        (void)deviceId;
        return MivoSDKError_UnSupportedFeature;
    }
    virtual void setDelegate(MivoSDKSettingVideoDelegate* delegate) { (void)delegate; }
    virtual MivoSDKSettingTestVideoDeviceHelper* getSettingVideoTestHelper() { return nullptr; }
    // The local user's own video mirrored, and incoming video in HD.
    virtual MivoSDKError enableMirrorEffect(bool enable)
    {
        (void)enable;
        return MivoSDKError_UnSupportedFeature;
    }
    virtual MivoSDKError enableCatchHDVideo(bool enable)
    {
        (void)enable;
        return MivoSDKError_UnSupportedFeature;
    }
};

// The meeting client's own audio processing and microphone.
class MivoSDKAudioSetting {
public:
    virtual ~MivoSDKAudioSetting();
    // The "original sound" option offered in the meeting window (no
    // processing of the microphone's sound), and whether the client has it.
    virtual bool isShowOriginalSoundOptionInMeetingUIOn() const = 0;
    virtual bool isSupportShowOriginalSoundOptionInMeetingUI() const = 0;
    virtual MivoSDKError enableShowOriginalSoundOptionInMeetingUI(bool enable) = 0;
    // The client's echo cancellation, and whether the client has it.
    virtual bool isEchoCancellationOn() const = 0;
    virtual bool isSupportEchoCancellation() const = 0;
    virtual MivoSDKError enableEchoCancellation(bool enable) = 0;
    // The client's microphones, the selected one marked.
    virtual std::vector<MivoSDKMicDevice> getMicList() const = 0;
    // Selects a microphone (`mic` true) or speaker by id and name; 5 for one the client lacks.
    virtual MivoSDKError selectAudioDevice(bool mic, const QString& deviceId, const QString& deviceName) = 0;

    // The client's microphones (`mic` true) or speakers, the one in use
    // flagged; none while the client cannot list them.
    virtual std::optional<std::vector<SDKDeviceInfo>> getAudioDeviceList(bool mic)
    {
        if (mic)
            return getMicList();
        return std::nullopt;
    }
    virtual void setDelegate(MivoSDKSettingAudioDeviceDelegate* delegate) { (void)delegate; }
    // The microphone's or speaker's volume, kMivoSDKDeviceVolumeMin to kMivoSDKDeviceVolumeMax.
    virtual MivoSDKError setAudioDeviceVolume(bool mic, float volume)
    {
        (void)mic;
        (void)volume;
        return MivoSDKError_UnSupportedFeature;
    }
    virtual float getAudioDeviceVolume(bool mic)
    {
        (void)mic;
        return 0.0f;
    }
};

// One virtual background or video filter of the client.
class MivoSDKVirtualBGImageInfo {
public:
    virtual ~MivoSDKVirtualBGImageInfo();
    // None for an item without a name.
    virtual std::optional<QString> getImageName() const = 0;
    virtual bool isSelected() const = 0;
};
using MivoSDKVirtualBGImageInfoPtr = std::shared_ptr<MivoSDKVirtualBGImageInfo>;
using MivoSDKVideoFilterItemInfo = MivoSDKVirtualBGImageInfo;
using MivoSDKVideoFilterItemInfoPtr = MivoSDKVirtualBGImageInfoPtr;

// The client's virtual backgrounds and video filters.
class MivoSDKVirtualBGSetting {
public:
    virtual ~MivoSDKVirtualBGSetting();
    // None while the client cannot list them.
    virtual std::optional<std::vector<MivoSDKVirtualBGImageInfoPtr>> getBGItemList() = 0;
    virtual std::optional<std::vector<MivoSDKVideoFilterItemInfoPtr>> getVideoFilterItemList() = 0;
    // Uses the item (one of the lists above); 5 for another object.
    virtual MivoSDKError useBGItem(const MivoSDKVirtualBGImageInfoPtr& item) = 0;
    virtual MivoSDKError useVideoFilterItem(const MivoSDKVideoFilterItemInfoPtr& item) = 0;
};

// The client's general settings.
class MivoSDKGeneralSetting {
public:
    virtual ~MivoSDKGeneralSetting();
    // Hides (or shows again) one component of the client's settings window.
    virtual MivoSDKError hideSettingComponent(int component, bool hide) = 0;
};

class MivoSDKSettingService {
public:
    virtual ~MivoSDKSettingService();
    virtual MivoSDKVideoSetting* getVideoSetting() = 0;
    // Null before authorisation.
    virtual MivoSDKAudioSetting* getAudioSetting() { return nullptr; }
    virtual MivoSDKVirtualBGSetting* getVirtualBGSetting() { return nullptr; }
    virtual MivoSDKGeneralSetting* getGeneralSetting() { return nullptr; }
};
