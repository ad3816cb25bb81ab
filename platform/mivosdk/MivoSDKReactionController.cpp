/*
 * Defines both reaction interfaces' virtual destructors out of line, which anchors their vtables
 * here.
 */
#include "mivosdk/MivoSDKReactionController.h"

MivoSDKReactionControllerDelegate::~MivoSDKReactionControllerDelegate() = default;
MivoSDKReactionController::~MivoSDKReactionController() = default;
