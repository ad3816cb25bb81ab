// The meeting service's OSC commands: "joinMeeting", "jmakjoin", "makJoin",
// "startMeeting" and "makStart".

#include "MeetingService.h"

#include "MeetingUIManager.h"

#include "osc/MOSCManager.h"

#include "core/Logging.h"

namespace mivo {

namespace {

// The same wording exists in MeetingService.cpp, where it is private to that file; keep the two
// alike so that early and late failures carry the same title.
const QString kJoinFailedTitle = QStringLiteral("Failed to join meeting");
const QString kStartFailedTitle = QStringLiteral("Failed to start meeting");

// A missing argument counts as not being a string, so callers need no separate length check. A
// number fails too, even though it could be converted to text.
bool isString(const QVariantList& args, int index)
{
    return index < args.size() && args[index].metaType().id() == QMetaType::QString;
}

// Does not check the range; call it only after isString has accepted the index.
QString stringAt(const QVariantList& args, int index) { return args[index].toString(); }

MOSCResponse joinMeetingCommand(const MOSCMessage& m, std::optional<MOSCError>& error)
{
    const QVariantList args = m.arguments.value_or(QVariantList{});
    if (args.size() < 2 || !isString(args, 0) || !isString(args, 1)) {
        error = MOSCError::invalidArgument(QStringLiteral("first two arguments must be string"));
        return std::nullopt;
    }
    // A separate check gives the missing name its own message: two strings alone end here, while a
    // number in second place is caught above. An empty name passes, and joinNow replaces it with
    // the profile's.
    if (args.size() == 2 || !isString(args, 2)) {
        error = MOSCError::invalidArgument(QStringLiteral("no username sent"));
        return std::nullopt;
    }
    JoinRequest r;
    r.meetingNumber = stringAt(args, 0);
    r.password = stringAt(args, 1);
    r.displayName = stringAt(args, 2);
    r.failureSource = JoinFailureSource::meetingNumber;
    // Returns before the join has run. The error argument therefore covers only malformed
    // commands, and join failures appear in the alert.
    MeetingService::joinPresentingFailures(std::move(r), kJoinFailedTitle);
    return std::nullopt;
}

MOSCResponse jmakjoinCommand(const MOSCMessage& m, std::optional<MOSCError>& error)
{
    const QVariantList args = m.arguments.value_or(QVariantList{});
    // Absent arguments were turned into an empty list, which fails here as well.
    if (!isString(args, 0)) {
        error = MOSCError::invalidArgument(QStringLiteral("first argument must be string"));
        return std::nullopt;
    }
    MeetingService::joinWithJoinKey(stringAt(args, 0));
    return std::nullopt;
}

// "makJoin" and "makStart": a caller-supplied access key, a number, a third
// string, and an optional passcode.
MOSCResponse makCommand(const MOSCMessage& m, std::optional<MOSCError>& error, bool start)
{
    const QVariantList args = m.arguments.value_or(QVariantList{});
    if (!isString(args, 0) || !isString(args, 1) || !isString(args, 2)) {
        error = MOSCError::invalidArgument(QStringLiteral("first three arguments must be string"));
        return std::nullopt;
    }
    JoinRequest r;
    // With the key set, joinNow does not fetch the signed-in user's.
    r.makToken = stringAt(args, 0);
    r.meetingNumber = stringAt(args, 1);
    // A start must still carry the third string to pass the check above, but its display name is
    // left empty, so joinNow picks one.
    r.displayName = start ? QString() : stringAt(args, 2);
    // A fourth argument that is missing or not a string leaves the password unset and is no error.
    if (isString(args, 3))
        r.password = stringAt(args, 3);
    // Both commands run through joinNow. The flag changes the source, the title and the name, and
    // the source decides how a late failure is titled.
    r.failureSource = start ? JoinFailureSource::start : JoinFailureSource::mak;
    MeetingService::joinPresentingFailures(std::move(r), start ? kStartFailedTitle : kJoinFailedTitle);
    return std::nullopt;
}

MOSCResponse startMeetingCommand(const MOSCMessage& m, std::optional<MOSCError>&)
{
    logMessage(4, QStringLiteral("Processing start meeting"));
    const QVariantList args = m.arguments.value_or(QVariantList{});
    // A string number goes through the join path with the start source. With no arguments, or a
    // first one that is not a string, number 0 is started instead.
    if (isString(args, 0)) {
        JoinRequest r;
        r.meetingNumber = stringAt(args, 0);
        r.failureSource = JoinFailureSource::start;
        MeetingService::joinPresentingFailures(std::move(r), kStartFailedTitle);
        return std::nullopt;
    }
    // startMeeting hands failures only to its completion, so the alert is raised here;
    // joinPresentingFailures above does that itself.
    MeetingService::startMeeting(0, [](const std::optional<MeetingFailure>& failure) {
        if (failure)
            MOSCMeetingUIManager::shared().presentMeetingFailure(kStartFailedTitle, *failure, JoinFailureSource::start);
    });
    return std::nullopt;
}

} // namespace

void MeetingService::registerMessages()
{
    auto& osc = MOSCManager::shared();
    // Passcodes and access keys never reach the log.
    osc.addOSCMessageActionForFullMessage(QStringLiteral("joinMeeting"), MOSCRequireHostMode::none, 2,
                                          joinMeetingCommand, std::nullopt, {1});
    // The last list gives the argument positions kept out of the log: here the join key at 0, for
    // joinMeeting the passcode at 1. It has to follow the order in which the handler reads its
    // arguments.
    osc.addOSCMessageActionForFullMessage(QStringLiteral("jmakjoin"), MOSCRequireHostMode::none, 1, jmakjoinCommand,
                                          std::nullopt, {0});
    // The lambda supplies makCommand's extra flag. Position 3 is the optional passcode, hidden
    // along with the key at 0.
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("makJoin"), MOSCRequireHostMode::none, 3,
        [](const MOSCMessage& m, std::optional<MOSCError>& e) { return makCommand(m, e, false); }, std::nullopt,
        {0, 3});
    osc.addOSCMessageActionForFullMessage(QStringLiteral("startMeeting"), MOSCRequireHostMode::none, 0,
                                          startMeetingCommand);
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("makStart"), MOSCRequireHostMode::none, 3,
        [](const MOSCMessage& m, std::optional<MOSCError>& e) { return makCommand(m, e, true); }, std::nullopt,
        {0, 3});
}

} // namespace mivo
