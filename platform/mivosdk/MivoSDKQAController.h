#pragma once
// Questions and answers.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread; every one has an empty default.
class MivoSDKQAControllerDelegate {
public:
    virtual ~MivoSDKQAControllerDelegate();
};

class MivoSDKQAController {
public:
    virtual ~MivoSDKQAController();
    // Not owned; null removes it. The delegate must outlive its installation.
    virtual void setDelegate(MivoSDKQAControllerDelegate* delegate) = 0;
};
