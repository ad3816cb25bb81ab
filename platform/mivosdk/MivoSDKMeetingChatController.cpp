/*
 * Holds the chat interfaces' virtual destructors out of line, giving each one definition.
 */
#include "mivosdk/MivoSDKMeetingChatController.h"

MivoSDKChatInfo::~MivoSDKChatInfo() = default;
MivoSDKMeetingChatControllerDelegate::~MivoSDKMeetingChatControllerDelegate() = default;
MivoSDKMeetingChatController::~MivoSDKMeetingChatController() = default;
