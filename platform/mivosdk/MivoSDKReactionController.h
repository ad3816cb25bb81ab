#pragma once
// Emoji reactions and feedback.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

// Callbacks on the main thread; every one has an empty default.
class MivoSDKReactionControllerDelegate {
public:
    virtual ~MivoSDKReactionControllerDelegate();
};

class MivoSDKReactionController {
public:
    virtual ~MivoSDKReactionController();
    // Not owned; null removes it. The delegate must outlive its installation.
    virtual void setDelegate(MivoSDKReactionControllerDelegate* delegate) = 0;
};
