#pragma once
// Polls.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread; every one has an empty default.
class MivoSDKMeetingPollingControllerDelegate {
public:
    virtual ~MivoSDKMeetingPollingControllerDelegate();
};

class MivoSDKMeetingPollingController {
public:
    virtual ~MivoSDKMeetingPollingController();
    // Not owned; null removes it. The delegate must outlive its installation.
    virtual void setDelegate(MivoSDKMeetingPollingControllerDelegate* delegate) = 0;
};
