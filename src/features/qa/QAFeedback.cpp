// The SDK's Q&A events: questions and answers attached to their people's
// participant records (sent as per-participant messages by the OSC engine),
// and deleted questions and answers sent as array messages.

#include "features/qa/QAManager.h"

#include "features/FeatureRecords.h"
#include "features/FeatureArgs.h"

#include "osc/MOSCManager.h"
#include "participants/NameMatching.h"
#include "participants/ParticipantManager.h"

namespace mivo {

namespace {

// Turns the SDK's Q&A events into outgoing OSC messages. Events carry ids, not items, so each
// handler first fetches the question or answer from the SDK. A live event then finds the sender by
// name and writes a view of the item into one of that person's observable fields; the
// registrations at the end tie those fields to message words. Deletions pile up in two lists
// instead, which are emptied once sent. Live events look for the owner among the SDK's current
// users, deletions among the stored participant records, and both fall back to the anonymous
// participant.
MivoSDKQAController* qaController()
{
    auto* ms = features::meetingService();
    return ms ? ms->getQAController() : nullptr;
}

using P = MOSCParticipant;

// Wraps a pointer to member as an accessor that can be called on a record. The lambda spells out
// its reference return type because a deduced one would drop the reference and yield a copy
// instead of the record's own observable.
template <class T>
std::function<Observable<T>&(P&)> field(Observable<T> P::*member)
{
    return [member](P& p) -> Observable<T>& { return p.*member; };
}

// The SDK user id of the first meeting participant, then waiting-room user,
// whose name is this one; -1 when nobody has it.
std::int64_t userIDWithName(const QString& name)
{
    // The meeting is searched before the waiting room, so a person in the meeting wins a shared
    // name, and within one list the first match wins. Ids are unsigned 32-bit values, so widening
    // to 64 bits keeps -1 apart from even the largest id, 4294967295.
    for (std::uint32_t id : participants::sdk::participantsList()) {
        const auto u = participants::sdk::userByID(id);
        if (u && u->name && MOSCQAManager::sameName(*u->name, name))
            return id;
    }
    for (std::uint32_t id : participants::sdk::waitingRoomUsers()) {
        const auto n = participants::sdk::waitingRoomUserName(id);
        if (n && MOSCQAManager::sameName(*n, name))
            return id;
    }
    return -1;
}

} // namespace

// Both sides go through the same fold before the comparison. The live and the deletion lookups
// share this test, so they agree on when two names are equal.
bool MOSCQAManager::sameName(const QString& a, const QString& b)
{
    return mosc_asciiFoldedForNameMatch(a).compare(mosc_asciiFoldedForNameMatch(b), Qt::CaseInsensitive) == 0;
}

// Resolves in two steps: sender name to SDK user id, then id to record. A hidden item skips both
// and goes straight to the anonymous participant, so its sender is not revealed. An absent name is
// searched as a placeholder text rather than an empty one, which keeps it from matching a user
// whose name is empty.
MOSCParticipantPtr MOSCQAManager::ownerBySDKName(bool hidden, const std::optional<QString>& sendName, bool* madeNow)
{
    auto& registry = MOSCParticipantManager::shared();
    if (madeNow)
        *madeNow = false;
    if (!hidden) {
        const auto id = userIDWithName(sendName.value_or(QStringLiteral("--no name")));
        // This lookup must come before the one below, which may create the record. Asked
        // afterwards, it would find the new record and madeNow would wrongly be false.
        const bool known = id >= 0 && registry.participantWithMivoID(id, false) != nullptr;
        if (id >= 0)
            if (auto record = registry.participantWithMivoID(id)) {
                if (madeNow)
                    *madeNow = !known;
                return record;
            }
    }
    return registry.model().getAnonymousParticipant();
}

// Searches the stored records, so a person who has left can still be found, and creates none. An
// online match wins at once; otherwise the last offline match is kept. Offline A then offline B
// gives B, while offline A, online C, offline B gives C. A missing sender name compares as an
// empty one.
MOSCParticipantPtr MOSCQAManager::ownerByRecordName(const MivoSDKQuestionInfoPtr& question)
{
    auto& registry = MOSCParticipantManager::shared();
    if (question && !question->isAnonymous()) {
        const QString name = question->getSendName().value_or(QString());
        MOSCParticipantPtr offline;
        for (const auto& p : registry.model().participants.get()) {
            const auto& n = p->userName.get();
            if (!n || !sameName(*n, name))
                continue;
            if (p->isOnline.get())
                return p;
            offline = p;
        }
        if (offline)
            return offline;
    }
    return registry.model().getAnonymousParticipant();
}

participants::QuestionInfoPtr MOSCQAManager::questionView(const MivoSDKQuestionInfoPtr& q)
{
    // The map holds weak references, so it does not keep a view alive; whoever holds the view
    // does. A slot is reused only while its view still exists and wraps this same SDK pointer,
    // otherwise it is overwritten below.
    auto& slot = questionViews_[q.get()];
    if (auto view = slot.lock(); view && view->sdk == q)
        return view;
    auto view = std::make_shared<const participants::QuestionInfo>(participants::QuestionInfo{q});
    slot = view;
    // Forget views nobody holds any more, now and then.
    if (questionViews_.size() > 256)
        std::erase_if(questionViews_, [](const auto& e) { return e.second.expired(); });
    // The local pointer keeps the new view from counting as expired in the sweep above. With more
    // than 256 views still held nothing is dropped for them, and the map simply grows.
    return view;
}

// Works as questionView does, with its own map and its own threshold of 256 entries.
participants::AnswerInfoPtr MOSCQAManager::answerView(const MivoSDKAnswerInfoPtr& a)
{
    auto& slot = answerViews_[a.get()];
    if (auto view = slot.lock(); view && view->sdk == a)
        return view;
    auto view = std::make_shared<const participants::AnswerInfo>(participants::AnswerInfo{a});
    slot = view;
    if (answerViews_.size() > 256)
        std::erase_if(answerViews_, [](const auto& e) { return e.second.expired(); });
    return view;
}

// Common path of the five question events, which differ only in the field they pass. A missing id,
// no Q&A controller or an id the SDK cannot resolve leaves the records untouched.
void MOSCQAManager::attachQuestion(const std::optional<QString>& questionID, QuestionField fieldOf)
{
    if (!questionID)
        return;
    auto* c = qaController();
    const auto q = c ? c->getQuestionByQuestionID(*questionID) : nullptr;
    if (!q)
        return;
    bool madeNow = false;
    const auto owner = ownerBySDKName(q->isAnonymous(), q->getSendName(), &madeNow);
    // The lambda owns the view through its capture, and madeNow goes along so that a record
    // created by this lookup can be told from one that was already there.
    features::writeOnRecord(owner, madeNow, [fieldOf, view = questionView(q)](MOSCParticipant& p) { (p.*fieldOf) = view; });
}

void MOSCQAManager::onReceiveQuestion(const std::optional<QString>& id) { attachQuestion(id, &P::lastAskedQuestion); }
void MOSCQAManager::onUserLivingReply(const QString& id) { attachQuestion(id, &P::lastLiveQuestionReply); }
// Two message words are registered on this field, so ending a live answer feeds both.
void MOSCQAManager::onUserEndLiving(const QString& id) { attachQuestion(id, &P::lastLiveQuestionReplyDone); }
void MOSCQAManager::onQuestionMarkedAsDismissed(const QString& id) { attachQuestion(id, &P::lastDismissedQuestion); }
void MOSCQAManager::onReopenQuestion(const QString& id) { attachQuestion(id, &P::lastReopenedQuestion); }

// Follows the same path as attachQuestion, but privacy takes the place of anonymity: a private
// answer is attached to the anonymous participant, not to the person who wrote it.
void MOSCQAManager::onReceiveAnswer(const std::optional<QString>& answerID)
{
    if (!answerID)
        return;
    auto* c = qaController();
    const auto a = c ? c->getAnswerByAnswerID(*answerID) : nullptr;
    if (!a)
        return;
    bool madeNow = false;
    const auto owner = ownerBySDKName(a->isPrivate(), a->getSendName(), &madeNow);
    features::writeOnRecord(owner, madeNow, [view = answerView(a)](MOSCParticipant& p) { p.lastQuestionAnswer = view; });
}

void MOSCQAManager::onDeleteQuestions(const MivoSDKQAIdList& ids)
{
    // Starts from the current list so that deletions not yet sent are kept, and assigns once at
    // the end, so a batch of ids makes one change rather than one per id.
    auto list = deletedQuestions.get();
    for (const auto& id : ids) {
        auto* c = qaController();
        if (!id || !c)
            continue;
        if (auto q = c->getQuestionByQuestionID(*id))
            list.push_back(q);
    }
    deletedQuestions = std::move(list);
}

// Mirrors onDeleteQuestions. Null ids and answers the SDK no longer returns are skipped without
// stopping the rest of the batch.
void MOSCQAManager::onDeleteAnswers(const MivoSDKQAIdList& ids)
{
    auto list = deletedAnswers.get();
    for (const auto& id : ids) {
        auto* c = qaController();
        if (!id || !c)
            continue;
        if (auto a = c->getAnswerByAnswerID(*id))
            list.push_back(a);
    }
    deletedAnswers = std::move(list);
}

OscValues MOSCQAManager::questionValues(const participants::QuestionInfoPtr& question)
{
    if (!question || !question->sdk)
        return {};
    const auto& q = *question->sdk;
    return {OscValue::string(q.getQuestionContent().value_or(QString())), OscValue::int32(q.upVoteNum()),
            OscValue::string(q.getQuestionId().value_or(QString()))};
}

// The vote count and the id are those of the question, not of the answer, so the question must
// still be found; without it there are no values at all.
OscValues MOSCQAManager::answerValues(const participants::AnswerInfoPtr& answer)
{
    if (!answer || !answer->sdk)
        return {};
    const auto& a = *answer->sdk;
    auto* c = qaController();
    const auto q = c ? c->getQuestionByQuestionID(a.getQuestionId().value_or(QString())) : nullptr;
    if (!q)
        return {};
    return {OscValue::string(a.getAnswerContent().value_or(QString())), OscValue::int32(q->upVoteNum()),
            OscValue::string(a.getQuestionId().value_or(QString()))};
}

void MOSCQAManager::registerFeedback()
{
    auto& osc = MOSCManager::shared();
    using Q = participants::QuestionInfoPtr;
    auto question = [](const Q& now, const Q&) { return questionValues(now); };
    // Each row pairs a message word with the field that triggers it. A field may appear in several
    // rows, and then one write serves several words.
    const std::pair<const char*, Observable<Q> P::*> questionRows[] = {
        {"questionAnsweredLive", &P::lastLiveQuestionReply},  {"questionAnsweredDone", &P::lastLiveQuestionReplyDone},
        {"questionDismissed", &P::lastDismissedQuestion},     {"questionDone", &P::lastLiveQuestionReplyDone},
    };
    for (const auto& [word, member] : questionRows)
        osc.registerOutgoingMessageForUser<Q>({QLatin1String(word)}, field(member), {}, question);
    osc.registerOutgoingMessageForUser<participants::AnswerInfoPtr>(
        {QStringLiteral("answeredQuestionText")}, field(&P::lastQuestionAnswer), {},
        [](const participants::AnswerInfoPtr& now, const participants::AnswerInfoPtr&) { return answerValues(now); });
    osc.registerOutgoingMessageForUser<Q>({QStringLiteral("questionReopened")}, field(&P::lastReopenedQuestion), {}, question);
    osc.registerOutgoingMessageForUser<Q>({QStringLiteral("askedQuestion")}, field(&P::lastAskedQuestion), {}, question);

    // The person is looked up when the message is built, not when the deletion arrives. The last
    // callback empties the list after sending; without it, the next deletion would be appended to
    // questions already sent.
    osc.registerOutgoingArrayMessage<MivoSDKQuestionInfoPtr>(
        life_, deletedQuestions, {QStringLiteral("deletedQuestion")}, std::nullopt, {},
        [](const MivoSDKQuestionInfoPtr& q, int, std::optional<ElementState>, const auto&, const auto&)
            -> std::optional<MOSCResponseMessageSegments> {
            MOSCResponseMessageSegments s;
            s.participant = ownerByRecordName(q);
            s.arguments = OscValues{OscValue::string(q ? q->getQuestionId().value_or(QString()) : QString())};
            return s;
        },
        std::nullopt, [this]() { deletedQuestions.set({}); });
    osc.registerOutgoingArrayMessage<MivoSDKAnswerInfoPtr>(
        life_, deletedAnswers, {QStringLiteral("deletedAnswer")}, std::nullopt,
        // An answer whose question is gone has nobody to go to: nothing is sent for it.
        [](const MivoSDKAnswerInfoPtr& a, int, std::optional<ElementState>, const auto&, const auto&) -> std::optional<int> {
            auto* c = qaController();
            // Also screens out null answers, which the segment callback below relies on when it
            // dereferences the answer unchecked.
            if (!a || !c || !c->getQuestionByQuestionID(a->getQuestionId().value_or(QString())))
                return std::nullopt;
            return 0;
        },
        [](const MivoSDKAnswerInfoPtr& a, int, std::optional<ElementState>, const auto&, const auto&)
            -> std::optional<MOSCResponseMessageSegments> {
            auto* c = qaController();
            const auto q = c ? c->getQuestionByQuestionID(a->getQuestionId().value_or(QString())) : nullptr;
            MOSCResponseMessageSegments s;
            // The message goes to the asker of the question, not to the author of the answer. Its
            // arguments are the question id, then the answer id.
            s.participant = ownerByRecordName(q);
            s.arguments = OscValues{OscValue::string(q ? q->getQuestionId().value_or(QString()) : QString()),
                                    OscValue::string(a->getAnswerID().value_or(QString()))};
            return s;
        },
        std::nullopt, [this]() { deletedAnswers.set({}); });
}

} // namespace mivo
