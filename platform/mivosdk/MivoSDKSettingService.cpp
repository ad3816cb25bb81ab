#include "mivosdk/MivoSDKSettingService.h"

MivoSDKVideoSetting::~MivoSDKVideoSetting() = default;
MivoSDKSettingService::~MivoSDKSettingService() = default;
MivoSDKAudioSetting::~MivoSDKAudioSetting() = default;
