/*
 * Gives the talkback interfaces out-of-line destructors; the delegate's callbacks stay inline
 * defaults.
 */
#include "mivosdk/MivoSDKTalkbackController.h"

MivoSDKTalkbackControllerDelegate::~MivoSDKTalkbackControllerDelegate() = default;
MivoSDKTalkbackController::~MivoSDKTalkbackController() = default;
