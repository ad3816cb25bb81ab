/*
 * Holds the out-of-line virtual destructors of the meeting-action interfaces.
 */
#include "mivosdk/MivoSDKMeetingActionController.h"

MivoSDKMeetingActionControllerDelegate::~MivoSDKMeetingActionControllerDelegate() = default;
MivoSDKMeetingActionController::~MivoSDKMeetingActionController() = default;
