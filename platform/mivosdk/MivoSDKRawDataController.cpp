#include "mivosdk/MivoSDKRawDataController.h"

MivoSDKAudioRawDataHelper::~MivoSDKAudioRawDataHelper() = default;
MivoSDKRawDataController::~MivoSDKRawDataController() = default;
