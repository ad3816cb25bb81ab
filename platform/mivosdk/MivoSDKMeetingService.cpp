/*
 * Defines both destructors once; neither one leaves a meeting or detaches a delegate.
 */
#include "mivosdk/MivoSDKMeetingService.h"

MivoSDKMeetingServiceDelegate::~MivoSDKMeetingServiceDelegate() = default;
MivoSDKMeetingService::~MivoSDKMeetingService() = default;
