/*
 * Defines the settings interfaces' destructors out of line; each is its class's only virtual that
 * is neither pure nor inline, so key-function ABIs emit the vtable here.
 */
#include "mivosdk/MivoSDKSettingService.h"

MivoSDKVideoSetting::~MivoSDKVideoSetting() = default;
MivoSDKSettingService::~MivoSDKSettingService() = default;
MivoSDKAudioSetting::~MivoSDKAudioSetting() = default;
MivoSDKGeneralSetting::~MivoSDKGeneralSetting() = default;
MivoSDKSettingVideoDelegate::~MivoSDKSettingVideoDelegate() = default;
MivoSDKSettingAudioDeviceDelegate::~MivoSDKSettingAudioDeviceDelegate() = default;
MivoSDKSettingTestVideoDeviceHelperDelegate::~MivoSDKSettingTestVideoDeviceHelperDelegate() = default;
MivoSDKSettingTestVideoDeviceHelper::~MivoSDKSettingTestVideoDeviceHelper() = default;
// Video filter items are destroyed through this too, since their type is an alias of this class.
MivoSDKVirtualBGImageInfo::~MivoSDKVirtualBGImageInfo() = default;
MivoSDKVirtualBGSetting::~MivoSDKVirtualBGSetting() = default;
