/*
 * Defines the user interface's destructor, its only virtual neither pure nor inline.
 */
#include "mivosdk/MivoSDKUserInfo.h"

MivoSDKUserInfo::~MivoSDKUserInfo() = default;
