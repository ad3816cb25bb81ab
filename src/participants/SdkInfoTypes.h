#pragma once
// The SDK info objects that feature managers attach to a participant
// record (last chat message, transcription line, Q&A items). They are held
// by reference; two values are the same when they are the same object.
// The chat and transcription views give what the per-participant messages
// read of them; the meeting client's objects are adapted to these.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace mivo::participants {

class ChatInfo {
public:
    virtual ~ChatInfo() = default;
    virtual std::optional<QString> getMsgContent() const = 0;
    virtual std::optional<QString> getMessageID() const = 0;
    virtual std::uint32_t getChatMessageType() const = 0;
};

class TranscriptionInfo {
public:
    virtual ~TranscriptionInfo() = default;
    virtual std::optional<QString> messageContent() const = 0;
    virtual std::uint32_t speakerID() const = 0;
    virtual std::optional<QString> messageID() const = 0;
    virtual std::uint32_t messageType() const = 0;
};

struct QuestionInfo;
struct AnswerInfo;

using ChatInfoPtr = std::shared_ptr<const ChatInfo>;
using TranscriptionInfoPtr = std::shared_ptr<const TranscriptionInfo>;
using QuestionInfoPtr = std::shared_ptr<const QuestionInfo>;
using AnswerInfoPtr = std::shared_ptr<const AnswerInfo>;

} // namespace mivo::participants
