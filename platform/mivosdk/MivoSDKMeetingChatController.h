#pragma once
// In-meeting chat.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Message types: 1 everybody, 2 the panelists of a webinar, 3 one
// attendee, 4 one participant, 5 everybody in the waiting room.
using MivoSDKChatMessageType = std::int32_t;

// One chat message as the meeting reports it.
class MivoSDKChatInfo {
public:
    virtual ~MivoSDKChatInfo();
    virtual MivoSDKUserID getSenderUserID() const = 0;
    virtual std::optional<QString> getSenderDisplayName() const = 0;
    virtual MivoSDKUserID getReceiverUserID() const = 0;
    virtual std::optional<QString> getMsgContent() const = 0;
    virtual std::optional<QString> getMessageID() const = 0;
    virtual MivoSDKChatMessageType getChatMessageType() const = 0;
};
using MivoSDKChatInfoPtr = std::shared_ptr<const MivoSDKChatInfo>;

// A message to send, as the builder makes it.
struct MivoSDKChatMsgInfo {
    QString content;
    MivoSDKUserID receiver = 0;
    MivoSDKChatMessageType messageType = 0;
};

class MivoSDKChatMsgInfoBuilder {
public:
    MivoSDKChatMsgInfoBuilder& setContent(const QString& content)
    {
        info_.content = content;
        return *this;
    }
    MivoSDKChatMsgInfoBuilder& setReceiver(MivoSDKUserID receiver)
    {
        info_.receiver = receiver;
        return *this;
    }
    MivoSDKChatMsgInfoBuilder& setMessageType(MivoSDKChatMessageType type)
    {
        info_.messageType = type;
        return *this;
    }
    MivoSDKChatMsgInfo build() const { return info_; }

private:
    MivoSDKChatMsgInfo info_;
};

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKMeetingChatControllerDelegate {
public:
    virtual ~MivoSDKMeetingChatControllerDelegate();
    virtual void onChatMessageNotification(const MivoSDKChatInfoPtr& info) { (void)info; }
    virtual void onChatMessageEditNotification(const MivoSDKChatInfoPtr& info) { (void)info; }
};

class MivoSDKMeetingChatController {
public:
    virtual ~MivoSDKMeetingChatController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKMeetingChatControllerDelegate* delegate) = 0;
    // Sends a message built with MivoSDKChatMsgInfoBuilder.
    virtual MivoSDKError sendChatMsgTo(const MivoSDKChatMsgInfo& message)
    {
        (void)message;
        return MivoSDKError_UnSupportedFeature;
    }
};
