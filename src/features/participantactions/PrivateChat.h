#pragma once
// Private chat messages from the output views: one one-to-one message
// (type 4) to each recipient in turn, straight through the meeting's chat
// controller. A send the meeting refuses is tried again after 250, 500,
// 1000 and 2000 ms (five attempts, 3.75 s at most), waiting on the
// program's clock; a recipient still refused after that, a recipient whose
// id is no meeting user id, and a send without a meeting are logged at
// level 2 with the recipient's name, and the outcome tells the caller to
// keep its text. Main thread only.

#include "mivosdk/MivoSDKDef.h"

#include "core/Clock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

struct ChatRecipient {
    std::int64_t mivoID = 0;
    std::optional<QString> userName;
};

enum class PrivateChatOutcome {
    delivered,    // every recipient's message was accepted
    refused,      // at least one recipient's message was refused to the end (or could not be addressed)
    noMeeting,    // no meeting: nothing sent
    nothingToSend // empty text or no recipient
};

class PrivateChatSend;

class PrivateChat {
public:
    static constexpr int kRetries = 4;
    static constexpr Duration kFirstRetryDelay = std::chrono::milliseconds(250);
    static constexpr int kMessageType = 4; // one participant

    using Done = std::function<void(PrivateChatOutcome)>;
    // Starts sending `text`; `done` runs once, when every recipient has had
    // its attempts (at once when there is nothing to do). The returned
    // handle may be dropped: the send goes on without it.
    static std::shared_ptr<PrivateChatSend> send(const QString& text, std::vector<ChatRecipient> recipients, Done done);
};

class PrivateChatSend : public std::enable_shared_from_this<PrivateChatSend> {
public:
    // Stops before the next attempt; `done` then reports `refused`.
    void cancel() { cancelled_ = true; }
    bool finished() const { return finished_; }
    // Attempts made so far, over all recipients.
    int attempts() const { return attempts_; }

private:
    friend class PrivateChat;
    PrivateChatSend(QString text, std::vector<ChatRecipient> recipients, PrivateChat::Done done);
    void nextRecipient();
    void attempt(int retriesLeft, Duration delay);
    void finish(PrivateChatOutcome outcome);

    QString text_;
    std::vector<ChatRecipient> recipients_;
    PrivateChat::Done done_;
    std::size_t index_ = 0;
    bool anyRefused_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    int attempts_ = 0;
};

} // namespace mivo
