#pragma once
// Emoji reactions and feedback.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <optional>

// Reaction types as the meeting numbers them: 1 and up (1 clap, 2 thumbs up,
// 3 heart, 4 joy, 5 open mouth, 6 tada); a newer client may send more.
using MivoSDKEmojiReactionType = std::int32_t;

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKReactionControllerDelegate {
public:
    virtual ~MivoSDKReactionControllerDelegate();

    // A meeting participant sent a reaction (sender 0: the local user).
    virtual void onEmojiReactionReceived(MivoSDKUserID sender, MivoSDKEmojiReactionType type, std::int32_t skinTone)
    {
        (void)sender; (void)type; (void)skinTone;
    }
    // A webinar attendee sent a reaction; the sender is not named.
    virtual void onEmojiReactionReceivedInWebinar(MivoSDKEmojiReactionType type) { (void)type; }
    virtual void onEmojiFeedbackReceived(MivoSDKUserID sender, std::int32_t feedbackType) { (void)sender; (void)feedbackType; }
    virtual void onEmojiFeedbackCanceled(MivoSDKUserID sender) { (void)sender; }
};

class MivoSDKReactionController {
public:
    virtual ~MivoSDKReactionController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKReactionControllerDelegate* delegate) = 0;
};
