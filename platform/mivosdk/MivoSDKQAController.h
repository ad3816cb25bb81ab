#pragma once
// Questions and answers.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKQAControllerDelegate {
public:
    virtual ~MivoSDKQAControllerDelegate();
};

class MivoSDKQAController {
public:
    virtual ~MivoSDKQAController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKQAControllerDelegate* delegate) = 0;
};
