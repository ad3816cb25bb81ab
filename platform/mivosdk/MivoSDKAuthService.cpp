/*
 * Defines both interfaces' virtual destructors out of line, in one place.
 */
#include "mivosdk/MivoSDKAuthService.h"

MivoSDKAuthDelegate::~MivoSDKAuthDelegate() = default;
MivoSDKAuthService::~MivoSDKAuthService() = default;
