// The Q&A commands: six queued actions and four readers.

#include "features/qa/QAManager.h"

#include "features/FeatureArgs.h"

#include "osc/MOSCManager.h"

namespace mivo {

namespace {

// Registers the Q&A commands with the OSC engine and builds the replies of the readers. An action
// command checks its arguments at once, then queues one SDK call along with a success and a
// failure text, and returns no reply itself. Readers bypass the queue and ask the SDK directly,
// turning each item into one segment whose values have a fixed order. The controller is fetched
// anew for each use instead of being stored, because it can be absent.
MivoSDKQAController* controller()
{
    auto* ms = features::meetingService();
    return ms ? ms->getQAController() : nullptr;
}

// Sets the arguments alone and leaves the segment's participant at its default, since these
// replies are not tied to a person.
MOSCResponseMessageSegments segment(OscValues values)
{
    MOSCResponseMessageSegments s;
    s.arguments = std::move(values);
    return s;
}

OscValue flag(bool v) { return OscValue::int32(v ? 1 : 0); }
// Saturates instead of wrapping: a size of 3000000000 becomes 2147483647, where a plain cast would
// give a negative count.
std::int32_t count32(std::size_t n) { return n > 0x7fffffffu ? 0x7fffffff : std::int32_t(n); }

// Queues one SDK call with its texts. Without a meeting or a Q&A controller
// when it runs, the action fails as outside the meeting.
void queue(std::function<MivoSDKError(MivoSDKQAController&)> call, const QString& success, const QString& failure,
           std::size_t payloadBytes = 0)
{
    MOSCManager::shared().queueSDKComand(
        [call = std::move(call)]() -> int {
            // Looked up when the queued call runs, not when it is queued, because the meeting may
            // have ended in between and an earlier pointer could be stale.
            auto* c = controller();
            if (!c)
                return MivoSDKError_NotInMeeting;
            return int(call(*c));
        },
        success, failure, payloadBytes);
}

// One row describes a command that takes a single id and forwards it to a controller method. A new
// command of this kind needs only a row, provided its method has this exact signature.
struct IdAction {
    const char* word;
    MivoSDKError (MivoSDKQAController::*call)(const QString&);
    const char* success;
    const char* failure;
    const char* argumentError;
};

// Kept apart from the later rows so that the text answer command can be registered between the two
// groups.
const IdAction kIdActions[] = {
    {"answerQuestionLive", &MivoSDKQAController::startLiving, "Marked Message As Live", "Failed to mark message as live",
     "first argument must be string"},
    {"answerQuestionDone", &MivoSDKQAController::endLiving, "Marked Question Done", "Marked to Question Done",
     "first argument must be a string"},
};

const IdAction kLaterIdActions[] = {
    {"dismissQuestion", &MivoSDKQAController::dismissQuestion, "Dismissed Message", "Failed to dismiss message",
     "first argument must be string"},
    {"deleteQuestion", &MivoSDKQAController::deleteQuestion, "Deleted Question", "Failed to Delete Question",
     "first argument must be string"},
    {"reopenQuestion", &MivoSDKQAController::reopenQuestion, "Reopened Question", "Failed to Reopen Question",
     "first argument must be string"},
};

// The handler captures the row by value, so it does not depend on the caller's reference. The
// row's texts are plain pointers and must outlive the registration, which string literals do.
void registerIdAction(MOSCManager& osc, const IdAction& row)
{
    osc.addOSCMessageActionForFullMessage(
        QLatin1String(row.word), MOSCRequireHostMode::hostAlways, 1,
        [row](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            const auto id = features::stringArgument(m.arguments, 0);
            // A bad id is refused here, before anything is queued, with the row's own wording.
            if (!id) {
                error = MOSCError::invalidArgument(QLatin1String(row.argumentError));
                return std::nullopt;
            }
            // The id is copied into the closure because the call runs later, when the message may
            // be gone. The method pointer is applied to whichever controller exists at that time.
            queue([call = row.call, id = *id](MivoSDKQAController& c) { return (c.*call)(id); }, QLatin1String(row.success),
                  QLatin1String(row.failure));
            return std::nullopt;
        });
}

} // namespace

MOSCQAManager::MOSCQAManager() = default;
MOSCQAManager::~MOSCQAManager() = default;

void MOSCQAManager::registerMessages()
{
    registerCommands();
    registerFeedback();
}

// Table rows and hand-written commands are registered in one sequence: live answers, the text
// answer, the remaining id actions, then the readers.
void MOSCQAManager::registerCommands()
{
    auto& osc = MOSCManager::shared();
    for (const auto& row : kIdActions)
        registerIdAction(osc, row);
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("answerQuestionText"), MOSCRequireHostMode::hostAlways, 2,
        [](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            const auto id = features::stringArgument(m.arguments, 0);
            const auto text = features::stringArgument(m.arguments, 1);
            if (!id || !text) {
                error = MOSCError::invalidArgument(QStringLiteral("first two argument must be string"));
                return std::nullopt;
            }
            // Only the answer text is measured, and an overlong one is refused before it takes up
            // room in the queue.
            if (const auto refusal = features::meetingLimitRefusal(*text, kLongestMeetingMessage, "answer")) {
                error = MOSCError::invalidArgument(*refusal);
                return std::nullopt;
            }
            // A third argument that is a number decides: non-zero answers privately.
            // A flag is no number, but a T meant "private": it is refused
            // rather than taken for a public answer.
            bool isPrivate = false;
            // The third argument is optional. Leaving it out gives a public answer, 0 also gives a
            // public one, 1 a private one, and a flag is refused. A text here is neither a flag
            // nor a number, so it is ignored and the answer stays public.
            if (const QVariant* third = features::argumentAt(m.arguments, 2)) {
                const int type = third->typeId();
                if (type == QMetaType::Bool) {
                    error = MOSCError::invalidArgument(QStringLiteral("third argument must be a number, not a flag"));
                    return std::nullopt;
                }
                const bool isNumber = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::ULongLong ||
                                      type == QMetaType::Float || type == QMetaType::Double;
                if (isNumber) {
                    const auto value = features::integerArgument(m.arguments, 2);
                    // A number that yields no integer, such as an infinite one, is refused.
                    // Falling through would leave isPrivate false and publish an answer whose
                    // sender may have wanted it private.
                    if (!value) {
                        error = MOSCError::invalidArgument(QStringLiteral("third argument must be a finite number"));
                        return std::nullopt;
                    }
                    isPrivate = *value != 0;
                }
            }
            // Counts the bytes of both texts the queued closure will hold. The id actions pass no
            // size and so count as 0.
            const std::size_t carried = features::textBytes(*id) + features::textBytes(*text);
            // Public or private is settled now, while the message is at hand; the queued call
            // carries only the id and the text. Each branch has its own result texts, so the two
            // kinds can be told apart.
            if (isPrivate)
                queue([id = *id, text = *text](MivoSDKQAController& c) { return c.answerQuestionPrivate(id, text); },
                      QStringLiteral("Answered Question Privately"), QStringLiteral("Failed to Answer Question Privately"),
                      carried);
            else
                queue([id = *id, text = *text](MivoSDKQAController& c) { return c.answerQuestionPublic(id, text); },
                      QStringLiteral("Answered Question"), QStringLiteral("Failed to Answer Question"), carried);
            return std::nullopt;
        });
    for (const auto& row : kLaterIdActions)
        registerIdAction(osc, row);

    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getQuestionList"), MOSCRequireHostMode::hostAlways, 0,
        [](const MOSCMessage&, std::optional<MOSCError>&) { return MOSCQAManager::shared().getQuestionList(); },
        QStringLiteral("questionList"));
    // A missing or non-text id is an error, while a well-formed id that the SDK does not know
    // gives no reply and no error.
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getQuestionInfo"), MOSCRequireHostMode::hostAlways, 1,
        [](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            const auto id = features::stringArgument(m.arguments, 0);
            if (!id) {
                error = MOSCError::invalidArgument(QStringLiteral("first argument must be string"));
                return std::nullopt;
            }
            return MOSCQAManager::shared().getQuestionInfo(*id);
        },
        QStringLiteral("questionInfo"));
    // The question id is an optional filter. When the first argument is not a text, no error is
    // raised and the answers to all answered questions are listed.
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getAnswerList"), MOSCRequireHostMode::hostAlways, 0,
        [](const MOSCMessage& m, std::optional<MOSCError>&) {
            return MOSCQAManager::shared().getAnswerList(features::stringArgument(m.arguments, 0));
        },
        QStringLiteral("answerList"));
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getAnswerInfo"), MOSCRequireHostMode::none, 1,
        [](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            const auto id = features::stringArgument(m.arguments, 0);
            if (!id) {
                error = MOSCError::invalidArgument(QStringLiteral("first argument must be string"));
                return std::nullopt;
            }
            return MOSCQAManager::shared().getAnswerInfo(*id);
        },
        QStringLiteral("answerInfo"));
}

// Each question becomes one segment: index, count, id, content, sender name. Missing texts are
// replaced by fixed words, so every position stays filled. Without a controller or a list the
// reply is an empty vector.
MOSCResponse MOSCQAManager::getQuestionList()
{
    std::vector<MOSCResponseMessageSegments> reply;
    auto* c = controller();
    const auto list = c ? c->getAllQuestionList() : std::nullopt;
    if (!list)
        return reply;
    const std::int32_t count = count32(list->size());
    std::int32_t index = 0;
    for (const auto& q : *list) {
        if (!q)
            continue;
        reply.push_back(segment({OscValue::int32(index++), OscValue::int32(count),
                                 OscValue::string(q->getQuestionId().value_or(QStringLiteral("NO QUESTION ID"))),
                                 OscValue::string(q->getQuestionContent().value_or(QStringLiteral("NO CONTENT"))),
                                 OscValue::string(q->getSendName().value_or(QStringLiteral("NO SEND NAME")))}));
        // Stops before the signed index could overflow. The check follows the increment, so the
        // last index sent is 2147483646.
        if (index == 0x7fffffff)
            break;
    }
    return reply;
}

// Returns a single segment of thirteen values. Receivers can tell them apart only by position, so
// a new value belongs at the end. Yes-or-no values are sent as 1 or 0.
MOSCResponse MOSCQAManager::getQuestionInfo(const QString& questionID)
{
    auto* c = controller();
    const auto q = c ? c->getQuestionByQuestionID(questionID) : nullptr;
    if (!q)
        return std::nullopt;
    std::vector<MOSCResponseMessageSegments> reply;
    reply.push_back(segment({OscValue::string(q->getQuestionId().value_or(QStringLiteral("NO QUESTION ID"))),
                             OscValue::string(q->getSendName().value_or(QStringLiteral(" NO SEND NAME"))),
                             OscValue::string(q->getQuestionContent().value_or(QStringLiteral("NO QUESTION CONTENT"))),
                             flag(q->isSenderMyself()), OscValue::integer(q->getTimeStamp()), flag(q->isAnonymous()),
                             flag(q->isMarkedAsAnswered()), flag(q->isMarkedAsDismissed()), OscValue::int32(q->upVoteNum()),
                             flag(q->hasLiveAnswers()), flag(q->hasTextAnswers()), flag(q->isMySelfUpvoted()),
                             flag(q->amILiveAnswering())}));
    return reply;
}

// Flattens the answers of all matching questions into one numbered list. The total is unknown
// until the walk ends, so each segment first gets 0 as its count and a second pass fills it in.
// Two questions with 2 and 1 answers give indexes 0, 1 and 2, each with count 3.
MOSCResponse MOSCQAManager::getAnswerList(const std::optional<QString>& questionID)
{
    std::vector<MOSCResponseMessageSegments> reply;
    auto* c = controller();
    const auto answered = c ? c->getAnsweredQuestionList() : std::nullopt;
    if (!answered)
        return reply;
    for (const auto& q : *answered) {
        if (!q)
            continue;
        // Compares two optionals: with a filter set, a question that has no id never matches and
        // is left out.
        if (questionID && q->getQuestionId() != questionID)
            continue;
        const auto answers = q->getAnswerList();
        if (!answers)
            continue;
        for (const auto& a : *answers) {
            // The size limit keeps the index below within 32 bits; further answers are passed
            // over.
            if (!a || reply.size() >= 0x7fffffffu)
                continue;
            // The reply's size serves as the index. It is read before push_back adds the segment,
            // so the first answer gets 0 and numbering runs on across questions.
            reply.push_back(segment({OscValue::int32(std::int32_t(reply.size())), OscValue::int32(0),
                                     OscValue::string(a->getAnswerID().value_or(QStringLiteral("NO ANSWER ID"))),
                                     OscValue::string(a->getQuestionId().value_or(QStringLiteral("NO QUESTION ID"))),
                                     OscValue::string(a->getAnswerContent().value_or(QStringLiteral("NO CONTENT"))),
                                     OscValue::string(a->getSendName().value_or(QStringLiteral("NO SEND NAME")))}));
        }
    }
    const std::int32_t count = count32(reply.size());
    // Position 1 must remain the count's place in the segment built above, and dereferencing is
    // valid because segment() always sets the arguments.
    for (auto& s : reply)
        (*s.arguments)[1] = OscValue::int32(count);
    return reply;
}

// Returns one segment of eight values in fixed order, or no reply when the controller or the
// answer cannot be found. Unlike getAnswerList, it asks for the answer directly by id and does not
// walk the answered questions.
MOSCResponse MOSCQAManager::getAnswerInfo(const QString& answerID)
{
    auto* c = controller();
    const auto a = c ? c->getAnswerByAnswerID(answerID) : nullptr;
    if (!a)
        return std::nullopt;
    std::vector<MOSCResponseMessageSegments> reply;
    reply.push_back(segment({OscValue::string(a->getAnswerID().value_or(QStringLiteral("NO ANSWER ID"))),
                             OscValue::string(a->getQuestionId().value_or(QStringLiteral("NO QUESTION ID"))),
                             OscValue::string(a->getSendName().value_or(QStringLiteral(" NO SEND NAME"))),
                             OscValue::string(a->getAnswerContent().value_or(QStringLiteral("NO CONTENT"))),
                             flag(a->isSenderMyself()), OscValue::integer(a->getTimeStamp()), flag(a->isLiveAnswer()),
                             flag(a->isPrivate())}));
    return reply;
}

} // namespace mivo
