#pragma once
// Sign-language interpretation.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKSignInterpretationControllerDelegate {
public:
    virtual ~MivoSDKSignInterpretationControllerDelegate();
};

class MivoSDKSignInterpretationController {
public:
    virtual ~MivoSDKSignInterpretationController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKSignInterpretationControllerDelegate* delegate) = 0;
};
