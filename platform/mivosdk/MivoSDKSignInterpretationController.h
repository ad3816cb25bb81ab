#pragma once
// Sign-language interpretation.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread; every one has an empty default.
class MivoSDKSignInterpretationControllerDelegate {
public:
    virtual ~MivoSDKSignInterpretationControllerDelegate();
};

class MivoSDKSignInterpretationController {
public:
    virtual ~MivoSDKSignInterpretationController();
    // Not owned; null removes it. The delegate must outlive its installation.
    virtual void setDelegate(MivoSDKSignInterpretationControllerDelegate* delegate) = 0;
};
