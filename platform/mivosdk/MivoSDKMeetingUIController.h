#pragma once
// The meeting client's own window: layout of the video wall and what it shows.

#include "mivosdk/MivoSDKDef.h"

class MivoSDKMeetingUIController {
public:
    virtual ~MivoSDKMeetingUIController();
    virtual MivoSDKError switchToVideoWallView() = 0;
    virtual MivoSDKError switchToActiveSpeakerView() = 0;
    // true: previous page, false: next page.
    virtual MivoSDKError showPreOrNextPageWallView(bool previous) = 0;
    virtual MivoSDKError hideOrShowNoVideoUserOnVideoWall(bool hide) = 0;
    virtual MivoSDKError displayUserNameOnVideo(bool display) = 0;
    virtual MivoSDKError enableHideSelfView(bool hide) = 0;
    virtual MivoSDKError showMeetingWindow(bool show) = 0;
    virtual bool isVideoWallView() const = 0;
};
