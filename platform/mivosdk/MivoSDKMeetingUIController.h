#pragma once
// The meeting client's own window: layout of the video wall and what it shows.

#include "mivosdk/MivoSDKDef.h"

#include <QRect>

class MivoSDKWindow;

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
    // Shows or hides one part of the client's own interface (`component`:
    // the client's code, 0 its meeting window, 7 its settings window). When
    // `window` is given, it receives the window of that part, or keeps what
    // it held when the part has none.
    virtual MivoSDKError showMeetingComponent(int component, MivoSDKWindow** window, bool show, bool inPanel, QRect frame)
    {
        (void)component, (void)window, (void)show, (void)inPanel, (void)frame;
        return MivoSDKError_UnSupportedFeature;
    }
};
