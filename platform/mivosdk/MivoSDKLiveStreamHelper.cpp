/*
 * Holds the out-of-line virtual destructors of the live-stream interfaces.
 */
#include "mivosdk/MivoSDKLiveStreamHelper.h"

MivoSDKLiveStreamHelperDelegate::~MivoSDKLiveStreamHelperDelegate() = default;
MivoSDKLiveStreamHelper::~MivoSDKLiveStreamHelper() = default;
