#pragma once
// The SDK info objects that feature managers attach to a participant
// record (last chat message, transcription line, Q&A items). They are held
// by reference; two values are the same when they are the same object.

#include <memory>

namespace mivo::participants {

struct ChatInfo;
struct TranscriptionInfo;
struct QuestionInfo;
struct AnswerInfo;

using ChatInfoPtr = std::shared_ptr<const ChatInfo>;
using TranscriptionInfoPtr = std::shared_ptr<const TranscriptionInfo>;
using QuestionInfoPtr = std::shared_ptr<const QuestionInfo>;
using AnswerInfoPtr = std::shared_ptr<const AnswerInfo>;

} // namespace mivo::participants
