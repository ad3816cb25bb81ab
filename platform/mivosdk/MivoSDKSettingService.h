#pragma once
// The meeting client's settings: video now; devices, backgrounds and filters
// join here.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <vector>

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
};

// One microphone of the meeting client.
struct MivoSDKMicDevice {
    QString deviceId;
    QString deviceName;
    bool isSelectedDevice = false;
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
    // Selects a microphone (`mic` true) by id and name; 5 for one the client lacks.
    virtual MivoSDKError selectAudioDevice(bool mic, const QString& deviceId, const QString& deviceName) = 0;
};

class MivoSDKSettingService {
public:
    virtual ~MivoSDKSettingService();
    virtual MivoSDKVideoSetting* getVideoSetting() = 0;
    // Null before authorisation.
    virtual MivoSDKAudioSetting* getAudioSetting() { return nullptr; }
};
