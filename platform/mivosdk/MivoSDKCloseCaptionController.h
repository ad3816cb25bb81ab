#pragma once
// Closed captions and live transcription.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread; every one has an empty default.
class MivoSDKCloseCaptionControllerDelegate {
public:
    virtual ~MivoSDKCloseCaptionControllerDelegate();
};

class MivoSDKCloseCaptionController {
public:
    virtual ~MivoSDKCloseCaptionController();
    // Not owned; null removes it. The delegate must outlive its installation.
    virtual void setDelegate(MivoSDKCloseCaptionControllerDelegate* delegate) = 0;
};
