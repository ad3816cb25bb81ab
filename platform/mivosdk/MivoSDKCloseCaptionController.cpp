/*
 * Defines the virtual destructors of the three caption interfaces out of line, in one place.
 */
#include "mivosdk/MivoSDKCloseCaptionController.h"

MivoSDKCloseCaptionControllerDelegate::~MivoSDKCloseCaptionControllerDelegate() = default;
MivoSDKCloseCaptionController::~MivoSDKCloseCaptionController() = default;
MivoSDKLiveTranscriptionMessageInfo::~MivoSDKLiveTranscriptionMessageInfo() = default;
