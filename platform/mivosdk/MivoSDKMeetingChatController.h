#pragma once
// In-meeting chat.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread; every one has an empty default.
class MivoSDKMeetingChatControllerDelegate {
public:
    virtual ~MivoSDKMeetingChatControllerDelegate();
};

class MivoSDKMeetingChatController {
public:
    virtual ~MivoSDKMeetingChatController();
    // Not owned; null removes it. The delegate must outlive its installation.
    virtual void setDelegate(MivoSDKMeetingChatControllerDelegate* delegate) = 0;
};
