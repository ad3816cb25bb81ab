#include "mivosdk/MivoSDKMeetingChatController.h"

MivoSDKMeetingChatControllerDelegate::~MivoSDKMeetingChatControllerDelegate() = default;
MivoSDKMeetingChatController::~MivoSDKMeetingChatController() = default;
