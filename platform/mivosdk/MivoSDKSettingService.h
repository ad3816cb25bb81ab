#pragma once
// The meeting client's settings: video now; devices, backgrounds and filters
// join here.

#include "mivosdk/MivoSDKDef.h"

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

class MivoSDKSettingService {
public:
    virtual ~MivoSDKSettingService();
    virtual MivoSDKVideoSetting* getVideoSetting() = 0;
};
