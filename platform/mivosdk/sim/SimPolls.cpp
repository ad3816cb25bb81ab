// Polls of the simulated meeting (SimFeatures.h).

#include "mivosdk/sim/SimFeatures.h"
#include "mivosdk/sim/SimMeeting.h"

#include <algorithm>

namespace mivosdk::sim {

namespace {

// One answer with the ids of its poll and question. The poll and the result items given to the
// program share it, so a change to the votes shows in both.
struct AnswerState {
    SimPollAnswerSpec spec;
    QString pollID;
    QString questionID;
};

// Holds its own copy of the question, so it stays usable after the poll is replaced or reset.
class QuestionItem final : public MivoSDKPollingQuestionItem {
public:
    QuestionItem(QString pollID, SimPollQuestionSpec q) : pollID_(std::move(pollID)), q_(std::move(q)) {}
    std::optional<QString> pollingID() const override { return pollID_; }
    std::optional<QString> pollingQuestionID() const override { return q_.id; }
    std::optional<QString> pollingQuestionName() const override { return q_.text; }
    std::uint32_t pollingQuestionType() const override { return q_.type; }

private:
    QString pollID_;
    SimPollQuestionSpec q_;
};

// Reads through the shared state: an item fetched at 2 votes reports 3 after the next vote and 0
// after a restart.
class AnswerItem final : public MivoSDKPollingAnswerResultItem {
public:
    explicit AnswerItem(std::shared_ptr<const AnswerState> a) : a_(std::move(a)) {}
    std::optional<QString> pollingID() const override { return a_->pollID; }
    std::optional<QString> pollingQuestionID() const override { return a_->questionID; }
    std::optional<QString> pollingSubQuestionID() const override { return a_->spec.subQuestionId; }
    std::optional<QString> pollingAnswerID() const override { return a_->spec.id; }
    std::optional<QString> pollingAnswerName() const override { return a_->spec.text; }
    std::uint32_t selectedCount() const override { return a_->spec.votes; }

private:
    std::shared_ptr<const AnswerState> a_;
};

} // namespace

// Both the stored state and the item handed to the program, so an item the program keeps follows
// later status changes. Votes are counted in `answers`; the copies inside `spec.questions` keep
// their starting numbers.
struct SimPolls::Poll final : MivoSDKPollingItem {
    SimPollSpec spec;
    std::uint32_t status = kNotStarted;
    std::vector<std::shared_ptr<AnswerState>> answers;

    std::optional<QString> pollingID() const override { return spec.id; }
    std::optional<QString> pollingName() const override { return spec.name; }
    std::uint32_t pollingStatus() const override { return status; }
    std::uint32_t pollingType() const override { return spec.type; }
    bool isLibraryPolling() const override { return spec.library; }
    std::uint32_t pollingQuestionCount() const override { return std::uint32_t(spec.questions.size()); }
};

SimPolls::~SimPolls() = default;

std::shared_ptr<SimPolls::Poll> SimPolls::find(const QString& id) const
{
    for (const auto& p : polls_)
        if (p->spec.id == id)
            return p;
    return nullptr;
}

MivoSDKPollingItemPtr SimPolls::getPollingItemByID(const QString& pollingID)
{
    if (!simInMeeting(m_))
        return nullptr;
    return find(pollingID);
}

// The shared host check comes first, then the id, then the status. A refused call changes nothing
// and schedules no callback; restarting a poll that is still running, for instance, gives
// WrongUsage.
MivoSDKError SimPolls::change(const char* call, const QString& id, std::uint32_t from, std::uint32_t to, bool clearVotes)
{
    if (auto code = simHostActionCheck(m_, injections, call))
        return *code;
    auto poll = find(id);
    if (!poll)
        return MivoSDKError_InvalidParameter;
    if (poll->status != from)
        return MivoSDKError_WrongUsage;
    poll->status = to;
    if (clearVotes)
        for (auto& a : poll->answers)
            a->spec.votes = 0;
    // The status is already new when the delegate hears of it, because delivery waits for a clock
    // task. Id and status are captured by value: a start followed at once by a stop gives one
    // callback for each, though the poll may read as ended in both.
    m_.scheduleScript(mivo::Duration::zero(), [this, id, to]() {
        slot.deliver([&](MivoSDKMeetingPollingControllerDelegate& d) { d.onPollingStatusChanged(id, to); });
    });
    return MivoSDKError_Success;
}

// Starting keeps any votes the spec brought along; only a restart from the ended state sets them
// to zero.
MivoSDKError SimPolls::startPolling(const QString& id) { return change("startPolling", id, kNotStarted, kStarted, false); }
MivoSDKError SimPolls::restartPolling(const QString& id) { return change("restartPolling", id, kEnded, kStarted, true); }
MivoSDKError SimPolls::stopPolling(const QString& id) { return change("stopPolling", id, kStarted, kEnded, false); }

std::optional<std::vector<MivoSDKPollingItemPtr>> SimPolls::getPollingItemList()
{
    if (!simInMeeting(m_))
        return std::nullopt;
    // The vector is a copy, but its items are the live polls.
    return std::vector<MivoSDKPollingItemPtr>(polls_.begin(), polls_.end());
}

std::optional<std::vector<MivoSDKPollingQuestionItemPtr>> SimPolls::getPollingQuestionItemList(const QString& pollingID)
{
    // Being outside a meeting and an unknown id both end in nullopt, whereas a poll without
    // questions gives an empty list.
    const auto poll = simInMeeting(m_) ? find(pollingID) : nullptr;
    if (!poll)
        return std::nullopt;
    std::vector<MivoSDKPollingQuestionItemPtr> list;
    for (const auto& q : poll->spec.questions)
        list.push_back(std::make_shared<QuestionItem>(poll->spec.id, q));
    return list;
}

std::optional<std::vector<MivoSDKPollingAnswerResultItemPtr>> SimPolls::getPollingAnswerResultItemList(const QString& pollingID)
{
    const auto poll = simInMeeting(m_) ? find(pollingID) : nullptr;
    if (!poll)
        return std::nullopt;
    std::vector<MivoSDKPollingAnswerResultItemPtr> list;
    for (const auto& a : poll->answers)
        list.push_back(std::make_shared<AnswerItem>(a));
    return list;
}

bool SimPolls::addPoll(const SimPollSpec& spec)
{
    if (spec.id.isEmpty())
        return false;
    auto poll = std::make_shared<Poll>();
    poll->spec = spec;
    // Flattens the answers in question order: two questions with three answers each become six
    // entries, each carrying its question's id.
    for (const auto& q : spec.questions)
        for (const auto& a : q.answers)
            poll->answers.push_back(std::make_shared<AnswerState>(AnswerState{a, spec.id, q.id}));
    // An id stays unique: adding it again replaces the poll at its old position, not started and
    // with the new spec's votes. Items fetched earlier keep the old poll's state.
    auto it = std::find_if(polls_.begin(), polls_.end(), [&](const auto& p) { return p->spec.id == spec.id; });
    if (it != polls_.end())
        *it = poll;
    else
        polls_.push_back(poll);
    return true;
}

bool SimPolls::vote(const QString& pollID, const QString& questionID, const QString& answerID)
{
    auto poll = find(pollID);
    if (!poll || poll->status != kStarted)
        return false;
    for (auto& a : poll->answers) {
        // Both ids must match, so two questions may use the same answer id. The first match takes
        // the vote.
        if (a->questionID == questionID && a->spec.id == answerID) {
            ++a->spec.votes;
            // The callback carries only the poll id, so counts read in it are those at delivery:
            // two quick votes can both show the final total.
            m_.scheduleScript(mivo::Duration::zero(), [this, pollID]() {
                slot.deliver([&](MivoSDKMeetingPollingControllerDelegate& d) { d.onPollingResultUpdated(pollID); });
            });
            return true;
        }
    }
    return false;
}

std::optional<std::uint32_t> SimPolls::pollStatus(const QString& pollID) const
{
    if (auto p = find(pollID))
        return p->status;
    return std::nullopt;
}

// Items the program still holds stay valid through their shared pointers.
void SimPolls::reset() { polls_.clear(); }

} // namespace mivosdk::sim
