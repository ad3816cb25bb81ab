/*
 * Defines both interfaces' virtual destructors out of line, in one place.
 */
#include "mivosdk/MivoSDKASController.h"

MivoSDKASControllerDelegate::~MivoSDKASControllerDelegate() = default;
MivoSDKASController::~MivoSDKASController() = default;
