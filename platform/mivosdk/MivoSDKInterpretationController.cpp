/*
 * Defines the interpretation interfaces' virtual destructors out of line, giving their vtables one
 * home.
 */
#include "mivosdk/MivoSDKInterpretationController.h"

MivoSDKInterpretationLanguageInfo::~MivoSDKInterpretationLanguageInfo() = default;
MivoSDKInterpretationControllerDelegate::~MivoSDKInterpretationControllerDelegate() = default;
MivoSDKInterpretationController::~MivoSDKInterpretationController() = default;
