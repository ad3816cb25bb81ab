/*
 * Anchors the raw-media interfaces' virtual destructors in one unit; they only end the objects and
 * release no subscription or registration.
 */
#include "mivosdk/MivoSDKRawDataController.h"

// Does not detach the delegate: setDelegate(nullptr) or destroyRender must return first, or a
// media thread could call a destroyed object.
MivoSDKRendererDelegate::~MivoSDKRendererDelegate() = default;
MivoSDKRenderer::~MivoSDKRenderer() = default;
MivoSDKAudioRawDataDelegate::~MivoSDKAudioRawDataDelegate() = default;
MivoSDKAudioRawDataHelper::~MivoSDKAudioRawDataHelper() = default;
MivoSDKRawDataController::~MivoSDKRawDataController() = default;
MivoSDKAudioRawDataSender::~MivoSDKAudioRawDataSender() = default;
MivoSDKVirtualAudioMicDelegate::~MivoSDKVirtualAudioMicDelegate() = default;
MivoSDKRawDataAudioSourceHelper::~MivoSDKRawDataAudioSourceHelper() = default;
MivoSDKRawDataSender::~MivoSDKRawDataSender() = default;
MivoSDKVirtualVideoSourceDelegate::~MivoSDKVirtualVideoSourceDelegate() = default;
MivoSDKRawDataVideoSourceHelper::~MivoSDKRawDataVideoSourceHelper() = default;
