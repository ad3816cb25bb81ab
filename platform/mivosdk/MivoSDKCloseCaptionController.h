#pragma once
// Closed captions and live transcription.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
// One line of live transcription.
class MivoSDKLiveTranscriptionMessageInfo {
public:
    virtual ~MivoSDKLiveTranscriptionMessageInfo();
    virtual std::optional<QString> getMessageID() const = 0;
    virtual MivoSDKUserID getSpeakerID() const = 0;
    virtual std::optional<QString> getMessageContent() const = 0;
    virtual std::uint32_t getMessageType() const = 0;
};
using MivoSDKLiveTranscriptionMessageInfoPtr = std::shared_ptr<const MivoSDKLiveTranscriptionMessageInfo>;

class MivoSDKCloseCaptionControllerDelegate {
public:
    virtual ~MivoSDKCloseCaptionControllerDelegate();

    // A transcribed line, in the spoken language or translated.
    virtual void onLiveTranscriptionMsgInfoReceived(const MivoSDKLiveTranscriptionMessageInfoPtr& info) { (void)info; }
    virtual void onOriginalLanguageMsgReceived(const MivoSDKLiveTranscriptionMessageInfoPtr& info) { (void)info; }
};

class MivoSDKCloseCaptionController {
public:
    virtual ~MivoSDKCloseCaptionController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKCloseCaptionControllerDelegate* delegate) = 0;
    // Host or co-host; 17 outside a meeting.
    virtual MivoSDKError startLiveTranscription() = 0;
    virtual MivoSDKError stopLiveTranscription() = 0;
};
