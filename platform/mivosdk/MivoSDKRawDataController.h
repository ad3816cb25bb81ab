#pragma once
// Raw meeting audio: the helper that delivers it once subscribed.
//
// The helper keeps its delegate and its interpreter-audio setting across
// unSubscribe and subscribe; whoever subscribes first sets them.

#include "mivosdk/MivoSDKDef.h"

class MivoSDKAudioRawDataHelper {
public:
    virtual ~MivoSDKAudioRawDataHelper();
    virtual MivoSDKError subscribe() = 0;
    // Returns once no audio callback runs and none will start (MivoSDK.h).
    virtual MivoSDKError unSubscribe() = 0;
};

class MivoSDKRawDataController {
public:
    virtual ~MivoSDKRawDataController();
    // Hands back the client's raw-audio helper in `helper` (null when it has none).
    virtual MivoSDKError getAudioRawDataHelper(MivoSDKAudioRawDataHelper** helper) = 0;
};
