/*
 * Defines the destructors of both webinar interfaces out of line, as defaulted.
 */
#include "mivosdk/MivoSDKWebinarController.h"

MivoSDKWebinarControllerDelegate::~MivoSDKWebinarControllerDelegate() = default;
MivoSDKWebinarController::~MivoSDKWebinarController() = default;
