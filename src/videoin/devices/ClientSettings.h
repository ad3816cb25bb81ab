#pragma once
// The meeting client's settings objects, each none while the client offers
// none (before authorisation, say). Main thread.

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKSettingService.h"

namespace mivo::devices {

inline MivoSDKSettingService* clientSettings() { return MivoSDK::sharedSDK().getSettingService(); }
inline MivoSDKVideoSetting* videoSettings()
{
    auto* s = clientSettings();
    return s ? s->getVideoSetting() : nullptr;
}
inline MivoSDKAudioSetting* audioSettings()
{
    auto* s = clientSettings();
    return s ? s->getAudioSetting() : nullptr;
}
inline MivoSDKVirtualBGSetting* backgroundSettings()
{
    auto* s = clientSettings();
    return s ? s->getVirtualBGSetting() : nullptr;
}

} // namespace mivo::devices
