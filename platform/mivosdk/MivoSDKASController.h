#pragma once
// Screen sharing in the meeting.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread; every one has an empty default.
class MivoSDKASControllerDelegate {
public:
    virtual ~MivoSDKASControllerDelegate();
};

class MivoSDKASController {
public:
    virtual ~MivoSDKASController();
    // Not owned; null removes it. The delegate must outlive its installation.
    virtual void setDelegate(MivoSDKASControllerDelegate* delegate) = 0;
};
