#include "mivosdk/MivoSDKMeetingPollingController.h"

MivoSDKMeetingPollingControllerDelegate::~MivoSDKMeetingPollingControllerDelegate() = default;
MivoSDKMeetingPollingController::~MivoSDKMeetingPollingController() = default;
