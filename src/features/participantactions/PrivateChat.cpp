/*
 * Sends a text to several recipients one after another and reports one outcome for the lot. send
 * checks the preconditions, then nextRecipient skips ids that cannot be addressed and starts
 * attempt, which retries on a timer and returns to nextRecipient once the recipient is settled.
 * index_ marks the current recipient and anyRefused_ remembers a failure until the end, when
 * finish hands the outcome to the caller.
 */
#include "features/participantactions/PrivateChat.h"

#include "features/participantactions/ParticipantActions.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingChatController.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include "core/Logging.h"

namespace mivo {

namespace {

// The chat controller while the program is in a meeting; none before the
// meeting starts or after it ends (the service outlives the meeting).
MivoSDKMeetingChatController* chatController()
{
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    if (!service || service->getMeetingStatus() != MivoSDKMeetingStatus_InMeeting)
        return nullptr;
    return service->getMeetingChatController();
}

QString recipientText(const ChatRecipient& r)
{
    return QStringLiteral("{E}") + r.userName.value_or(QString()) + QStringLiteral("{/E} (") +
           QString::number(r.mivoID) + QLatin1Char(')');
}

} // namespace

std::shared_ptr<PrivateChatSend> PrivateChat::send(const QString& text, std::vector<ChatRecipient> recipients, Done done)
{
    // The constructor is private, so std::make_shared cannot reach it; a shared owner must exist
    // before attempt calls shared_from_this.
    auto s = std::shared_ptr<PrivateChatSend>(new PrivateChatSend(text, std::move(recipients), std::move(done)));
    if (text.isEmpty() || s->recipients_.empty()) {
        s->finish(PrivateChatOutcome::nothingToSend);
        return s;
    }
    if (!chatController()) {
        for (const auto& r : s->recipients_)
            logMessage(2, QStringLiteral("[Chat] Private message to %1 not sent: not in a meeting; the text is kept")
                              .arg(recipientText(r)));
        s->finish(PrivateChatOutcome::noMeeting);
        return s;
    }
    // When the meeting accepts at once, or no id can be addressed, done runs inside this call,
    // before the caller has the handle.
    s->nextRecipient();
    return s;
}

PrivateChatSend::PrivateChatSend(QString text, std::vector<ChatRecipient> recipients, PrivateChat::Done done)
    : text_(std::move(text)), recipients_(std::move(recipients)), done_(std::move(done))
{
}

void PrivateChatSend::nextRecipient()
{
    while (index_ < recipients_.size() && !ParticipantActions::isMeetingUserID(recipients_[index_].mivoID)) {
        logMessage(2, QStringLiteral("[Chat] Private message to %1 not sent: no meeting user id; the text is kept")
                          .arg(recipientText(recipients_[index_])));
        anyRefused_ = true;
        ++index_;
    }
    if (index_ >= recipients_.size()) {
        // One refused recipient among three gives refused, though the other two have their
        // message.
        finish(anyRefused_ ? PrivateChatOutcome::refused : PrivateChatOutcome::delivered);
        return;
    }
    attempt(PrivateChat::kRetries, PrivateChat::kFirstRetryDelay);
}

void PrivateChatSend::attempt(int retriesLeft, Duration delay)
{
    // cancel just sets a flag, so a send waiting for a retry reports its outcome when that timer
    // fires, up to 2 s later.
    if (cancelled_) {
        finish(PrivateChatOutcome::refused);
        return;
    }
    const ChatRecipient& r = recipients_[index_];
    auto* chat = chatController();
    if (!chat) {
        // The meeting ended while the message waited for a retry.
        logMessage(2, QStringLiteral("[Chat] Private message to %1 not sent: not in a meeting; the text is kept")
                          .arg(recipientText(r)));
        // Ends the whole send: recipients further down the list are not tried.
        finish(PrivateChatOutcome::noMeeting);
        return;
    }
    const auto message = MivoSDKChatMsgInfoBuilder()
                             .setContent(text_)
                             .setReceiver(MivoSDKUserID(r.mivoID))
                             .setMessageType(PrivateChat::kMessageType)
                             .build();
    ++attempts_;
    const MivoSDKError result = chat->sendChatMsgTo(message);
    if (result == MivoSDKError_Success) {
        ++index_;
        nextRecipient();
        return;
    }
    if (retriesLeft > 0) {
        // The captured shared pointer keeps the send alive while it waits, even if the caller
        // dropped the handle.
        singleShot(delay, [self = shared_from_this(), retriesLeft, delay] { self->attempt(retriesLeft - 1, delay * 2); });
        return;
    }
    logMessage(2, QStringLiteral("[Chat] Private message to %1 refused by the meeting (error %2) after %3 attempts; "
                                 "the text is kept")
                      .arg(recipientText(r), QString::number(int(result)), QString::number(PrivateChat::kRetries + 1)));
    anyRefused_ = true;
    ++index_;
    nextRecipient();
}

void PrivateChatSend::finish(PrivateChatOutcome outcome)
{
    if (finished_)
        return;
    finished_ = true;
    // done_ is emptied before the call, so whatever the callback captured is released afterwards,
    // even if the handle lives on.
    if (auto done = std::exchange(done_, nullptr))
        done(outcome);
}

} // namespace mivo
