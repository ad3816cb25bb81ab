// Questions and answers of the simulated meeting (SimFeatures.h).

#include "mivosdk/sim/SimFeatures.h"
#include "mivosdk/sim/SimMeeting.h"

#include "core/TextLimits.h"

#include <algorithm>

namespace mivosdk::sim {

namespace {
// Answers the local user may give one question (a controller can send them
// without end): further ones are refused as a full meeting would.
constexpr std::size_t kAnswersPerQuestion = 256;
} // namespace

struct SimQA::Answer final : MivoSDKAnswerInfo {
    QString id;
    QString questionID;
    QString content;
    std::optional<QString> sender;
    bool mine = false;
    std::int64_t time = 0;
    bool live = false;
    bool priv = false;

    std::optional<QString> getAnswerID() const override { return id; }
    std::optional<QString> getQuestionId() const override { return questionID; }
    std::optional<QString> getAnswerContent() const override { return content; }
    std::optional<QString> getSendName() const override { return sender; }
    bool isSenderMyself() const override { return mine; }
    std::int64_t getTimeStamp() const override { return time; }
    bool isLiveAnswer() const override { return live; }
    bool isPrivate() const override { return priv; }
};

struct SimQA::Question final : MivoSDKQuestionInfo {
    QString id;
    QString content;
    std::optional<QString> sender;
    bool mine = false;
    std::int64_t time = 0;
    bool anonymous = false;
    bool answered = false;
    bool dismissed = false;
    std::int32_t votes = 0;
    bool liveAnswered = false;
    bool living = false;
    std::vector<std::shared_ptr<Answer>> answers;

    std::optional<QString> getQuestionId() const override { return id; }
    std::optional<QString> getQuestionContent() const override { return content; }
    // An anonymous asker's name is not given out.
    std::optional<QString> getSendName() const override { return anonymous ? std::nullopt : sender; }
    bool isSenderMyself() const override { return mine; }
    std::int64_t getTimeStamp() const override { return time; }
    bool isAnonymous() const override { return anonymous; }
    bool isMarkedAsAnswered() const override { return answered; }
    bool isMarkedAsDismissed() const override { return dismissed; }
    std::int32_t upVoteNum() const override { return votes; }
    bool hasLiveAnswers() const override { return liveAnswered; }
    bool hasTextAnswers() const override
    {
        return std::any_of(answers.begin(), answers.end(), [](const auto& a) { return !a->live; });
    }
    bool isMySelfUpvoted() const override { return false; }
    bool amILiveAnswering() const override { return living; }
    std::optional<std::vector<MivoSDKAnswerInfoPtr>> getAnswerList() const override
    {
        if (answers.empty())
            return std::nullopt;
        return std::vector<MivoSDKAnswerInfoPtr>(answers.begin(), answers.end());
    }
};

SimQA::~SimQA() = default;

std::shared_ptr<SimQA::Question> SimQA::find(const QString& id) const
{
    for (const auto& q : questions_)
        if (q->id == id)
            return q;
    return nullptr;
}

std::shared_ptr<SimQA::Answer> SimQA::findAnswer(const QString& id) const
{
    for (const auto& q : questions_)
        for (const auto& a : q->answers)
            if (a->id == id)
                return a;
    return nullptr;
}

void SimQA::tell(std::function<void(MivoSDKQAControllerDelegate&)> fn, std::function<void()> after)
{
    m_.scheduleScript(mivo::Duration::zero(), [this, fn = std::move(fn), after = std::move(after)]() {
        slot.deliver(fn);
        if (after)
            after();
    });
}

QString SimQA::localName() const
{
    const auto me = m_.user(m_.myUserID());
    return me && me->name ? *me->name : QString();
}

std::int64_t SimQA::now() const { return mivo::Clock::shared().currentDateTime().toSecsSinceEpoch(); }

MivoSDKError SimQA::startLiving(const QString& questionID)
{
    if (auto code = simHostActionCheck(m_, injections, "startLiving"))
        return *code;
    auto q = find(questionID);
    if (!q)
        return MivoSDKError_InvalidParameter;
    q->living = true;
    q->liveAnswered = true;
    tell([questionID](auto& d) { d.onUserLivingReply(questionID); });
    return MivoSDKError_Success;
}

MivoSDKError SimQA::endLiving(const QString& questionID)
{
    if (auto code = simHostActionCheck(m_, injections, "endLiving"))
        return *code;
    auto q = find(questionID);
    if (!q)
        return MivoSDKError_InvalidParameter;
    if (!q->living)
        return MivoSDKError_WrongUsage;
    q->living = false;
    q->answered = true;
    tell([questionID](auto& d) { d.onUserEndLiving(questionID); });
    return MivoSDKError_Success;
}

MivoSDKError SimQA::answer(const char* call, const QString& questionID, const QString& content, bool isPrivate)
{
    if (auto code = simHostActionCheck(m_, injections, call))
        return *code;
    auto q = find(questionID);
    if (!q || content.size() > mivo::kLongestMeetingMessage || q->answers.size() >= kAnswersPerQuestion)
        return MivoSDKError_InvalidParameter;
    auto a = std::make_shared<Answer>();
    a->id = QStringLiteral("A-%1").arg(nextAnswer_++);
    a->questionID = questionID;
    a->content = content;
    a->sender = localName();
    a->mine = true;
    a->time = now();
    a->priv = isPrivate;
    q->answers.push_back(a);
    q->answered = true;
    tell([id = a->id](auto& d) { d.onReceiveAnswer(id); });
    return MivoSDKError_Success;
}

MivoSDKError SimQA::answerQuestionPublic(const QString& id, const QString& content)
{
    return answer("answerQuestionPublic", id, content, false);
}

MivoSDKError SimQA::answerQuestionPrivate(const QString& id, const QString& content)
{
    return answer("answerQuestionPrivate", id, content, true);
}

MivoSDKError SimQA::dismissQuestion(const QString& questionID)
{
    if (auto code = simHostActionCheck(m_, injections, "dismissQuestion"))
        return *code;
    auto q = find(questionID);
    if (!q)
        return MivoSDKError_InvalidParameter;
    if (q->dismissed)
        return MivoSDKError_WrongUsage;
    q->dismissed = true;
    tell([questionID](auto& d) { d.onQuestionMarkedAsDismissed(questionID); });
    return MivoSDKError_Success;
}

MivoSDKError SimQA::reopenQuestion(const QString& questionID)
{
    if (auto code = simHostActionCheck(m_, injections, "reopenQuestion"))
        return *code;
    auto q = find(questionID);
    if (!q)
        return MivoSDKError_InvalidParameter;
    if (!q->dismissed)
        return MivoSDKError_WrongUsage;
    q->dismissed = false;
    tell([questionID](auto& d) { d.onReopenQuestion(questionID); });
    return MivoSDKError_Success;
}

MivoSDKError SimQA::deleteQuestion(const QString& questionID)
{
    if (auto code = simHostActionCheck(m_, injections, "deleteQuestion"))
        return *code;
    if (!find(questionID))
        return MivoSDKError_InvalidParameter;
    deleteQuestions({questionID});
    return MivoSDKError_Success;
}

std::optional<MivoSDKQuestionList> SimQA::getAllQuestionList()
{
    if (!simInMeeting(m_))
        return std::nullopt;
    return MivoSDKQuestionList(questions_.begin(), questions_.end());
}

std::optional<MivoSDKQuestionList> SimQA::getAnsweredQuestionList()
{
    if (!simInMeeting(m_))
        return std::nullopt;
    MivoSDKQuestionList list;
    for (const auto& q : questions_)
        if (!q->answers.empty())
            list.push_back(q);
    return list;
}

MivoSDKQuestionInfoPtr SimQA::getQuestionByQuestionID(const QString& questionID)
{
    return simInMeeting(m_) ? find(questionID) : nullptr;
}

MivoSDKAnswerInfoPtr SimQA::getAnswerByAnswerID(const QString& answerID)
{
    return simInMeeting(m_) ? findAnswer(answerID) : nullptr;
}

std::optional<QString> SimQA::ask(const SimQuestionSpec& spec)
{
    const QString id = spec.id.value_or(QStringLiteral("Q-%1").arg(nextQuestion_++));
    if (id.isEmpty() || find(id))
        return std::nullopt;
    auto q = std::make_shared<Question>();
    q->id = id;
    q->content = spec.text;
    q->sender = spec.senderName;
    q->mine = spec.senderIsMyself;
    q->anonymous = spec.anonymous;
    q->time = spec.timeStamp ? spec.timeStamp : now();
    questions_.push_back(q);
    tell([id](auto& d) { d.onReceiveQuestion(id); });
    return id;
}

std::optional<QString> SimQA::answerAs(const QString& questionID, const QString& senderName, const QString& text,
                                       bool isPrivate, std::optional<QString> answerID)
{
    auto q = find(questionID);
    const QString id = answerID.value_or(QStringLiteral("A-%1").arg(nextAnswer_++));
    if (!q || id.isEmpty() || findAnswer(id))
        return std::nullopt;
    auto a = std::make_shared<Answer>();
    a->id = id;
    a->questionID = questionID;
    a->content = text;
    a->sender = senderName;
    a->time = now();
    a->priv = isPrivate;
    q->answers.push_back(a);
    q->answered = true;
    tell([id](auto& d) { d.onReceiveAnswer(id); });
    return id;
}

bool SimQA::upvote(const QString& questionID)
{
    auto q = find(questionID);
    if (!q)
        return false;
    ++q->votes;
    tell([questionID](auto& d) { d.onVoteupQuestion(questionID, false); });
    return true;
}

// The deleted items stay readable while the report is delivered (the
// program looks them up then) and are forgotten right after.
bool SimQA::deleteAnswers(const QStringList& answerIDs)
{
    MivoSDKQAIdList ids;
    for (const auto& id : answerIDs)
        if (findAnswer(id))
            ids.push_back(id);
    if (ids.empty())
        return false;
    tell([ids](auto& d) { d.onDeleteAnswers(ids); },
         [this, answerIDs]() {
             for (auto& q : questions_)
                 q->answers.erase(std::remove_if(q->answers.begin(), q->answers.end(),
                                                 [&](const auto& a) { return answerIDs.contains(a->id); }),
                                  q->answers.end());
         });
    return true;
}

bool SimQA::deleteQuestions(const QStringList& questionIDs)
{
    MivoSDKQAIdList ids;
    for (const auto& id : questionIDs)
        if (find(id))
            ids.push_back(id);
    if (ids.empty())
        return false;
    tell([ids](auto& d) { d.onDeleteQuestions(ids); },
         [this, questionIDs]() {
             questions_.erase(std::remove_if(questions_.begin(), questions_.end(),
                                             [&](const auto& q) { return questionIDs.contains(q->id); }),
                              questions_.end());
         });
    return true;
}

void SimQA::reset()
{
    questions_.clear();
    nextQuestion_ = 1;
    nextAnswer_ = 1;
}

} // namespace mivosdk::sim
