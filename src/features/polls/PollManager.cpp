/*
 * Answers OSC requests about the meeting's polls: it starts, relaunches and stops them, and reads
 * the poll list, one poll, its questions and its answers. registerMessages ties the OSC words to
 * the handlers. A handler that cannot find its argument, the controller or the poll sets error;
 * the reads otherwise return reply segments, while the three actions leave just a log line. No
 * poll data is kept between requests, as the SDK is asked each time.
 */
#include "features/polls/PollManager.h"

#include "features/FeatureArgs.h"

#include "core/Logging.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "osc/MOSCManager.h"

namespace mivo {

namespace {

// Null without a meeting service. Callers fetch it per request and do not keep it, as it can go
// away with the meeting.
MivoSDKMeetingPollingController* controller()
{
    auto* ms = features::meetingService();
    return ms ? ms->getMeetingPollingController() : nullptr;
}

const QString kNotString = QStringLiteral("first argument must be a string");
const QString kNoPoll = QStringLiteral("Not poll with sent ID");

MOSCResponseMessageSegments segment(OscValues values)
{
    MOSCResponseMessageSegments s;
    s.arguments = std::move(values);
    return s;
}

// Counts and indexes travel as int32; a list too long for that is cut there.
std::int32_t count32(std::size_t n) { return n > 0x7fffffffu ? 0x7fffffff : std::int32_t(n); }

// One poll action: the OSC word, the controller method it calls and the log texts, to which the
// poll id is appended.
struct ActionRow {
    const char* word;
    MivoSDKError (MivoSDKMeetingPollingController::*call)(const QString&);
    const char* success;
    const char* failure;
};

// Indexed by start, relaunch and stop, so the rows must stay in the order of those constants.
const ActionRow kActions[] = {
    {"startPoll", &MivoSDKMeetingPollingController::startPolling, "Started poll with uid ", "Failed to start poll with uid "},
    {"relaunchPoll", &MivoSDKMeetingPollingController::restartPolling, "Restarted poll with uid ",
     "Failed to restart poll with uid "},
    {"stopPoll", &MivoSDKMeetingPollingController::stopPolling, "Stopped poll with uid ", "Failed to stop poll with uid "},
};

} // namespace

MOSCPollManager::MOSCPollManager() = default;
MOSCPollManager::~MOSCPollManager() = default;

// One body for the three actions, told apart by their table row. error is set for a bad argument
// or an unknown poll; a refusal by the SDK is just logged, so the sender gets no error for it.
MOSCResponse MOSCPollManager::pollAction(int which, const MOSCMessage& message, std::optional<MOSCError>& error)
{
    const ActionRow& row = kActions[which];
    const auto id = features::stringArgument(message.arguments, 0);
    if (!id) {
        error = MOSCError::invalidArgument(kNotString);
        return std::nullopt;
    }
    auto* c = controller();
    if (!c || !c->getPollingItemByID(*id)) {
        error = MOSCError::missingItem(kNoPoll);
        return std::nullopt;
    }
    // Fetched again: the lookup may have ended the meeting.
    c = controller();
    // If the controller is gone by now, the null check yields the unknown-error code, which is
    // logged as a failure.
    const MivoSDKError code = c ? (c->*row.call)(*id) : MivoSDKError_UnKnown;
    if (code == MivoSDKError_Success)
        logMessage(3, QLatin1String(row.success) + *id);
    else
        logMessage(3, QLatin1String(row.failure) + *id + QStringLiteral(" error ") + MivoSDKErrorDescription(code));
    return std::nullopt;
}

MOSCResponse MOSCPollManager::getPollList(std::optional<MOSCError>& error)
{
    auto* c = controller();
    if (!c) {
        error = MOSCError::missingItem(QStringLiteral("No poll list"));
        return std::nullopt;
    }
    std::vector<MOSCResponseMessageSegments> reply;
    const auto polls = c->getPollingItemList();
    // No list from the SDK is answered with an empty reply, unlike a missing controller, which is
    // an error.
    if (!polls)
        return reply;
    const std::int32_t count = count32(polls->size());
    std::int32_t index = 0;
    for (const auto& p : *polls) {
        // Stops where count32 cut the total, so index stays below the count sent with it and
        // cannot overflow.
        if (index == count)
            break;
        // A null entry uses up its index: with the second of three polls null, the reply carries
        // indexes 0 and 2, both with count 3.
        if (!p) {
            ++index;
            continue;
        }
        // The fields carry no names, so their order is part of the protocol. The library flag goes
        // out as int32 1 or 0 here, but as a boolean in getPollInfo.
        reply.push_back(segment({OscValue::int32(index), OscValue::int32(count), OscValue::string(p->pollingID().value_or(QString())),
                                 OscValue::string(p->pollingName().value_or(QString())), OscValue::int64(p->pollingStatus()),
                                 OscValue::int64(p->pollingType()), OscValue::int32(p->isLibraryPolling() ? 1 : 0),
                                 OscValue::int64(p->pollingQuestionCount())}));
        ++index;
    }
    return reply;
}

MOSCResponse MOSCPollManager::getPollInfo(const MOSCMessage& message, std::optional<MOSCError>& error)
{
    const auto id = features::stringArgument(message.arguments, 0);
    if (!id) {
        error = MOSCError::invalidArgument(kNotString);
        return std::nullopt;
    }
    auto* c = controller();
    const auto p = c ? c->getPollingItemByID(*id) : nullptr;
    if (!p) {
        error = MOSCError::missingItem(kNoPoll);
        return std::nullopt;
    }
    std::vector<MOSCResponseMessageSegments> reply;
    // The id is the one asked for, not one read back from the SDK. A poll without a name is sent
    // as "no name", where getPollList sends an empty string.
    reply.push_back(segment({OscValue::string(*id), OscValue::string(p->pollingName().value_or(QStringLiteral("no name"))),
                             OscValue::int64(p->pollingType()), OscValue::int64(p->pollingStatus()),
                             OscValue::boolean(p->isLibraryPolling()), OscValue::int64(p->pollingQuestionCount())}));
    return reply;
}

namespace {

// The two item readers: the poll's id first, then one segment per item of
// the SDK's list with its index and the count (an item the SDK gives as null
// is skipped; no list gives an empty reply).
template <typename Fetch, typename Fields>
MOSCResponse readPollItems(const MOSCMessage& message, std::optional<MOSCError>& error, Fetch fetch, Fields fields)
{
    const auto id = features::stringArgument(message.arguments, 0);
    if (!id) {
        error = MOSCError::invalidArgument(kNotString);
        return std::nullopt;
    }
    auto* c = controller();
    if (!c) {
        error = MOSCError::missingItem(kNoPoll);
        return std::nullopt;
    }
    std::vector<MOSCResponseMessageSegments> reply;
    // An id the SDK has no list for is answered with an empty reply here; getPollInfo reports an
    // error for a poll it cannot find.
    const auto list = fetch(*c, *id);
    if (!list)
        return reply;
    const std::int32_t count = count32(list->size());
    for (std::int32_t index = 0; index < count; ++index) {
        const auto& item = (*list)[std::size_t(index)];
        if (!item)
            continue;
        OscValues values{OscValue::int32(index), OscValue::int32(count)};
        // The caller's function appends its fields after index and count, so those two lead each
        // segment.
        fields(*item, values);
        reply.push_back(segment(std::move(values)));
    }
    return reply;
}

} // namespace

MOSCResponse MOSCPollManager::getPollQuestions(const MOSCMessage& message, std::optional<MOSCError>& error)
{
    return readPollItems(
        message, error, [](auto& c, const QString& id) { return c.getPollingQuestionItemList(id); },
        [](const auto& q, OscValues& v) {
            // A placeholder stands in for a missing text so that the later fields keep their
            // positions.
            v.push_back(OscValue::string(q.pollingID().value_or(QStringLiteral("no ID"))));
            v.push_back(OscValue::string(q.pollingQuestionID().value_or(QStringLiteral("no ID"))));
            v.push_back(OscValue::string(q.pollingQuestionName().value_or(QStringLiteral("no name"))));
            v.push_back(OscValue::int64(q.pollingQuestionType()));
        });
}

// The answers come as one flat list for the whole poll; the question and sub-question ids in a
// segment tell where its answer belongs.
MOSCResponse MOSCPollManager::getPollAnswers(const MOSCMessage& message, std::optional<MOSCError>& error)
{
    return readPollItems(
        message, error, [](auto& c, const QString& id) { return c.getPollingAnswerResultItemList(id); },
        [](const auto& a, OscValues& v) {
            v.push_back(OscValue::string(a.pollingID().value_or(QStringLiteral("no ID"))));
            v.push_back(OscValue::string(a.pollingQuestionID().value_or(QStringLiteral("no ID"))));
            v.push_back(OscValue::string(a.pollingSubQuestionID().value_or(QStringLiteral("no sub id"))));
            v.push_back(OscValue::string(a.pollingAnswerID().value_or(QStringLiteral("no answer Id"))));
            v.push_back(OscValue::string(a.pollingAnswerName().value_or(QStringLiteral("no name"))));
            v.push_back(OscValue::int64(a.selectedCount()));
        });
}

void MOSCPollManager::registerMessages()
{
    auto& osc = MOSCManager::shared();
    // The index is captured by value and the manager is looked up when a message arrives, so the
    // registered lambdas hold no pointer to it.
    for (int which : {start, relaunch, stop})
        osc.addOSCMessageActionForFullMessage(
            QLatin1String(kActions[which].word), MOSCRequireHostMode::hostAlways, 1,
            [which](const MOSCMessage& m, std::optional<MOSCError>& e) { return MOSCPollManager::shared().pollAction(which, m, e); });
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getPollList"), MOSCRequireHostMode::hostAlways, 0,
        [](const MOSCMessage&, std::optional<MOSCError>& e) { return MOSCPollManager::shared().getPollList(e); },
        QStringLiteral("polls"));
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getPollInfo"), MOSCRequireHostMode::hostAlways, 1,
        [](const MOSCMessage& m, std::optional<MOSCError>& e) { return MOSCPollManager::shared().getPollInfo(m, e); },
        QStringLiteral("pollInfo"));
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getPollQuestions"), MOSCRequireHostMode::hostAlways, 1,
        [](const MOSCMessage& m, std::optional<MOSCError>& e) { return MOSCPollManager::shared().getPollQuestions(m, e); },
        QStringLiteral("pollQuestions"));
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getPollAnswers"), MOSCRequireHostMode::hostAlways, 1,
        [](const MOSCMessage& m, std::optional<MOSCError>& e) { return MOSCPollManager::shared().getPollAnswers(m, e); },
        QStringLiteral("pollAnswers"));
}

} // namespace mivo
