#pragma once
// Screen sharing in the meeting.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKASControllerDelegate {
public:
    virtual ~MivoSDKASControllerDelegate();
};

class MivoSDKASController {
public:
    virtual ~MivoSDKASController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKASControllerDelegate* delegate) = 0;
};
