// Chat of the simulated meeting (SimCollaboration.h).

#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimControllers.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"

#include "core/Logging.h"
#include "core/TextLimits.h"

namespace mivosdk::sim {

namespace {

// How much of a sent message its log line shows.
constexpr qsizetype kLoggedChatCharacters = 256;

// Filled in by receive() before it is shared. The receiver is not set there and stays 0.
class ChatInfo final : public MivoSDKChatInfo {
public:
    MivoSDKUserID getSenderUserID() const override { return sender; }
    std::optional<QString> getSenderDisplayName() const override { return senderName; }
    MivoSDKUserID getReceiverUserID() const override { return receiver; }
    std::optional<QString> getMsgContent() const override { return content; }
    std::optional<QString> getMessageID() const override { return messageID; }
    MivoSDKChatMessageType getChatMessageType() const override { return type; }

    MivoSDKUserID sender = 0;
    std::optional<QString> senderName;
    MivoSDKUserID receiver = 0;
    QString content;
    QString messageID;
    MivoSDKChatMessageType type = 1;
};

} // namespace

MivoSDKError SimChat::sendChatMsgTo(const MivoSDKChatMsgInfo& message)
{
    // Taken before any other check, so an injected error is answered and used up even outside a
    // meeting.
    if (auto code = injections.take("sendChatMsgTo"))
        return *code;
    if (!simInMeeting(m_))
        return MivoSDKError_NotInMeeting;
    // A message of exactly the longest length still passes. Whatever is refused from here on is
    // neither stored nor logged.
    if (message.content.isEmpty() || message.content.size() > mivo::kLongestMeetingMessage || message.messageType < 1 ||
        message.messageType > 5)
        return MivoSDKError_InvalidParameter;
    if (message.messageType == 3 || message.messageType == 4) {
        const auto u = m_.user(message.receiver);
        if (!u || u->inWaitingRoom || message.receiver == m_.myUserID())
            return MivoSDKError_InvalidParameter;
    }
    // The role is read at each send, so a change of host counts from the next message.
    if (message.messageType == 5) {
        const auto me = m_.user(m_.myUserID());
        if (!me || (me->role != UserRole_Host && me->role != UserRole_CoHost))
            return MivoSDKError_NoPermission;
    }
    // Makes room first, so the queue never exceeds its limit: with 256 stored, the next message
    // drops the oldest.
    if (sent_.size() >= kSentKept)
        sent_.pop_front();
    sent_.push_back(message);
    // Only the log line is cut; the stored message keeps its full text.
    simLog(4, QStringLiteral("chat sent, type %1 to %2: %3")
                  .arg(QString::number(message.messageType), QString::number(message.receiver),
                       mivo::cutForLog(message.content, kLoggedChatCharacters)));
    return MivoSDKError_Success;
}

// Returns false for an unknown sender or outside a meeting, with nothing queued. True means the
// callback is queued, not yet delivered. The text is passed on without the length check that
// sending has.
bool SimChat::receive(MivoSDKUserID sender, const QString& text, MivoSDKChatMessageType type)
{
    const auto u = m_.user(sender);
    if (!u || !simInMeeting(m_))
        return false;
    auto info = std::make_shared<ChatInfo>();
    info->sender = sender;
    // Copied now, so the message keeps this name if the roster changes before delivery.
    info->senderName = u->name;
    info->content = text;
    info->type = type;
    info->messageID = QStringLiteral("sim-chat-%1").arg(++lastMessageID_);
    MivoSDKChatInfoPtr shared = info;
    // The task's copy of `shared` keeps the message alive after this function returns, until the
    // clock runs it.
    m_.scheduleScript(mivo::Duration::zero(),
                      [this, shared] { slot.deliver([&](auto& d) { d.onChatMessageNotification(shared); }); });
    return true;
}

SimCollaboration& SimMeeting::collaboration() { return *controllers_->collaboration; }

// Chat and share have one slot each; the breakout rooms clear their own three. Sent messages and
// rooms are kept.
void SimCollaboration::dropDelegates()
{
    chat.slot.set(nullptr);
    share.slot.set(nullptr);
    breakouts.dropDelegates();
}

} // namespace mivosdk::sim
