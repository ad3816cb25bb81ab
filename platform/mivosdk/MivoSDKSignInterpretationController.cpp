/*
 * Keeps the sign-language interfaces' destructors out of line, giving their vtables one home.
 */
#include "mivosdk/MivoSDKSignInterpretationController.h"

MivoSDKSignInterpretationControllerDelegate::~MivoSDKSignInterpretationControllerDelegate() = default;
MivoSDKSignInterpretationController::~MivoSDKSignInterpretationController() = default;
