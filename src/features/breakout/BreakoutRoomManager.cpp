/*
 * Carries out the breakout commands that arrive over OSC and mirrors the SDK's room reports onto
 * participant records. A command handler checks its arguments, turns a room name or index into a
 * breakout id, and then, except for listing and creating, hands the SDK call to the feature queue
 * through queueBO. An error returned by a handler means the command was refused before reaching
 * the SDK; later failures only show in the log. In the other direction, the delegate callbacks
 * compare each report with rooms_ and update presence and current room. Delegates have to be
 * registered on the current meeting's controller before those reports arrive, which the start and
 * host-change notifications take care of.
 */
#include "features/breakout/BreakoutRoomManager.h"

#include "features/FeatureQueue.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "osc/MOSCManager.h"
#include "participants/ParticipantManager.h"
#include "participants/ParticipantManagerModel.h"

#include <QDebug>

#include <limits>

namespace mivo {

namespace breakout {

namespace {
// Null outside a meeting, when there is no meeting service to ask. The pointer is looked up on
// each call and not kept, because it belongs to the meeting that is current at that moment.
MivoSDKNewBreakoutRoomController* controller()
{
    auto* ms = features::meetingService();
    return ms ? ms->getNewBreakoutRoomController() : nullptr;
}
} // namespace

namespace {
// Takes a getter of the controller as a member pointer, so the null check on the controller is
// written once for the four breakout objects. The result can still be null when the controller
// exists but its getter returns null, so callers test it.
template <class Object>
Object* boObject(Object* (MivoSDKNewBreakoutRoomController::*get)())
{
    auto* c = controller();
    return c ? (c->*get)() : nullptr;
}
} // namespace

// These four are plain functions without parameters so that their addresses can be given to
// queueBO, which calls them when the action runs.
MivoSDKBOMeetingDataHelp* dataHelp() { return boObject(&MivoSDKNewBreakoutRoomController::getBOMeetingDataHelp); }
MivoSDKBOMeetingCreator* creator() { return boObject(&MivoSDKNewBreakoutRoomController::getBOMeetingCreator); }
MivoSDKBOMeetingAdmin* admin() { return boObject(&MivoSDKNewBreakoutRoomController::getBOMeetingAdmin); }
MivoSDKBOMeetingAssistant* assistant() { return boObject(&MivoSDKNewBreakoutRoomController::getBOMeetingAssistant); }

// No value means the list could not be obtained, either because there is no data helper or because
// the SDK gave none. An empty list means there are no rooms. onOSCListBreakouts logs the two cases
// differently, while the other callers fold both into an empty list.
std::optional<QStringList> idList()
{
    auto* d = dataHelp();
    return d ? d->getBOMeetingIDList() : std::nullopt;
}

// Goes from the local user id to the SDK's user object and reads the persistent id from there.
// Each link may be absent, and an id of zero or below counts as no user, so the lookup is skipped
// and the result is empty.
std::optional<QString> myPersistentID()
{
    auto* ms = features::meetingService();
    auto* ac = ms ? ms->getMeetingActionController() : nullptr;
    const std::int32_t me = MOSCParticipantManager::shared().model().getMyUserID();
    const auto user = ac && me > 0 ? ac->getUserByUserID(MivoSDKUserID(me)) : nullptr;
    return user ? user->getPersistentId() : std::nullopt;
}

} // namespace breakout

namespace {

using namespace breakout;

// Queues one call on a breakout object, fetched when the queue runs it.
template <class Object, class Call>
void queueBO(Object* (*fetch)(), Call call, const char* success, const char* failure, std::size_t payloadBytes = 0)
{
    features::queueControllerAction([fetch](MivoSDKMeetingService&) { return fetch(); }, std::move(call), QLatin1String(success),
                                    QLatin1String(failure), payloadBytes);
}

// Handlers return this to refuse a command; an empty optional means the command was accepted, not
// that the SDK call succeeded.
std::optional<MOSCError> fail(const QString& text) { return MOSCError::other(text); }

// Gives an empty string for a null record or an unset name, so message texts can be formatted
// without a check.
QString userName(const MOSCParticipantPtr& record)
{
    return record ? record->userName.get().value_or(QString()) : QString();
}

} // namespace

// The observers capture this and run the same methods that are public on the class. The end
// observer does nothing unless a distribution run is active, so an ordinary meeting end leaves no
// log line.
MOSCBreakoutRoomManager::MOSCBreakoutRoomManager()
{
    auto& center = NotificationCenter::shared();
    startObserver_ = center.addObserver(QString::fromLatin1(MOSCMeetingStartNotification), [this](const Notification&) { meetingStarted(); });
    hostsObserver_ = center.addObserver(QString::fromLatin1(MOSCHostsChangedNotification), [this](const Notification&) { hostChanged(); });
    // A distribution run belongs to its meeting: rooms created after the
    // meeting ended would be created nowhere.
    endObserver_ = center.addObserver(QString::fromLatin1(MOSCMeetingEndNotification), [this](const Notification&) {
        if (run_) {
            logMessage(2, QStringLiteral("Breakout distribution stopped: the meeting ended"));
            endRun();
        }
    });
}

// The flag lives in a shared_ptr, so a holder of a copy can still read it after the manager is
// destroyed. It is cleared first, before the delegates are withdrawn.
MOSCBreakoutRoomManager::~MOSCBreakoutRoomManager()
{
    *alive_ = false;
    dropDelegates();
}

void MOSCBreakoutRoomManager::dropDelegates()
{
    // The SDK must not call a manager that is gone.
    auto* c = breakout::controller();
    // Delegates are withdrawn only from the controller they were last registered on. delegateOf_
    // may be out of date by now, so it is compared and never dereferenced; the calls below go
    // through the freshly fetched pointer.
    if (!c || c != delegateOf_)
        return;
    if (auto* d = c->getBOMeetingDataHelp())
        d->setDelegate(nullptr);
    if (auto* d = c->getBOMeetingCreator())
        d->setDelegate(nullptr);
    if (auto* d = c->getBOMeetingAdmin())
        d->setDelegate(nullptr);
}

// Registers for room reports and remembers the controller for dropDelegates. Clearing rooms_
// matters because onBOMeetingInfoUpdated treats whatever is stored there as the previous
// occupants: entries left from an earlier meeting would make its users look as if they had just
// left.
void MOSCBreakoutRoomManager::meetingStarted()
{
    if (auto* d = dataHelp())
        d->setDelegate(this);
    if (auto* c = creator())
        c->setDelegate(this);
    delegateOf_ = breakout::controller();
    rooms_.clear();
}

// The admin delegate is registered here and not at meeting start. An object that is null at this
// moment is skipped, and delegateOf_ is refreshed so that dropDelegates recognises the controller.
void MOSCBreakoutRoomManager::hostChanged()
{
    if (auto* a = admin())
        a->setDelegate(this);
    if (auto* d = dataHelp())
        d->setDelegate(this);
    delegateOf_ = breakout::controller();
}

namespace {

// The id of the first room, in the SDK's order, whose details satisfy `match`.
std::optional<QString> firstRoom(const std::function<bool(const MivoSDKBOMeetingInfo&)>& match)
{
    auto* d = dataHelp();
    const auto ids = d ? d->getBOMeetingIDList() : std::nullopt;
    // Without a data helper the list is empty and the loop body never runs, so d is not null where
    // it is used. A room whose details are unavailable is passed over.
    for (const auto& id : ids.value_or(QStringList{})) {
        const auto info = d->getBOMeetingInfoWithBOID(id);
        if (info && match(*info))
            return id;
    }
    return std::nullopt;
}

} // namespace

// The comparison is exact, including case. If two rooms share a name, the first in the SDK's order
// wins, and every command that addresses a room by name acts on that one. A room without a name
// value matches nothing, not even an empty string.
std::optional<QString> MOSCBreakoutRoomManager::getBOIDByBOName(const QString& name) const
{
    return firstRoom([&](const MivoSDKBOMeetingInfo& info) { return info.getBOName() == name; });
}

// userID is the persistent id, not the numeric meeting id. Rooms are asked afresh through the SDK
// instead of being read from rooms_, so the answer does not depend on which reports have come in.
std::optional<QString> MOSCBreakoutRoomManager::getBOForUser(const QString& userID) const
{
    return firstRoom([&](const MivoSDKBOMeetingInfo& info) { return info.getBOUserlist().value_or(QStringList{}).contains(userID); });
}

// ---------------------------------------------------------------- commands

MOSCResponse MOSCBreakoutRoomManager::onOSCListBreakouts()
{
    std::vector<MOSCResponseMessageSegments> reply;
    auto* d = dataHelp();
    const auto ids = d ? d->getBOMeetingIDList() : std::nullopt;
    if (!ids) {
        logMessage(1, QStringLiteral("Failed to get List of Breakouts"));
        return reply;
    }
    if (ids->isEmpty()) {
        logMessage(3, QStringLiteral("No Breakouts exist"));
        return reply;
    }
    logMessage(3, QStringLiteral("Got List of Breakouts"));
    // Index and total are sent as 32-bit OSC integers, so the total is capped before the
    // conversion to keep it from wrapping.
    const auto count = std::int32_t(std::min<qsizetype>(ids->size(), std::numeric_limits<std::int32_t>::max()));
    for (std::int32_t index = 0; index < count; ++index) {
        const QString& id = (*ids)[index];
        const auto info = d->getBOMeetingInfoWithBOID(id);
        // A room the SDK cannot describe goes out with an empty name.
        const QString name = info ? info->getBOName().value_or(QString()) : QString();
        MOSCResponseMessageSegments s;
        s.arguments = OscValues{OscValue::int32(index), OscValue::int32(count), OscValue::string(id), OscValue::string(name)};
        reply.push_back(std::move(s));
    }
    return reply;
}

// The creator is called directly here, not through the queue, so the outcome is known before the
// method returns. A failed creation is still only logged; the returned error is kept for a missing
// or overlong name.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCCreateBreakout(const MOSCMessage& m)
{
    const auto name = features::stringArgument(m.arguments, 0);
    if (!name)
        return fail(QStringLiteral("No Args for Create Breakout"));
    if (const auto refusal = features::meetingLimitRefusal(*name, kLongestMeetingName, "breakout room name"))
        return fail(*refusal);
    auto* c = creator();
    if (c && c->createBreakoutRoom(*name))
        logMessage(3, QStringLiteral("Created Breakout %1").arg(*name));
    else
        logMessage(2, c ? QStringLiteral("Failed to Create Breakout") : QStringLiteral("Failed to Create Breakout: not in a meeting"));
    return std::nullopt;
}

// Accepts a room name or a zero-based index, trying the name first. The id is settled before
// queueing, so deletions that run in the meantime and shift the indexes cannot redirect this one
// to another room.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCDeleteBreakout(const MOSCMessage& m)
{
    QString id;
    if (const auto name = features::stringArgument(m.arguments, 0)) {
        // A name that names no room is refused here: the SDK is never asked to delete nothing.
        const auto found = getBOIDByBOName(*name);
        if (!found)
            return fail(QStringLiteral("No breakout with name %1").arg(*name));
        id = *found;
    } else if (const auto index = features::integerArgument(m.arguments, 0)) {
        const auto ids = idList().value_or(QStringList{});
        // With three rooms, 0 to 2 pass and 3 is refused. Without a meeting the list is empty, so
        // every index is refused. The check also makes the narrowing to qsizetype below harmless.
        if (*index < 0 || *index >= ids.size())
            return fail(QStringLiteral("Breakout index out of bounds"));
        id = ids[qsizetype(*index)];
    } else {
        return fail(QStringLiteral("No Args for Delete Breakout"));
    }
    queueBO(&creator, [id](MivoSDKBOMeetingCreator& c) { return c.removeBO(id); }, "Deleted Breakout", "Failed to Delete Breakout");
    return std::nullopt;
}

// Works from the list as it stands when the command arrives and queues one removal per room. Rooms
// created afterwards are not touched, and an empty list queues nothing.
void MOSCBreakoutRoomManager::onOSCDeleteAllBreakouts()
{
    for (const auto& id : idList().value_or(QStringList{}))
        queueBO(&creator, [id](MivoSDKBOMeetingCreator& c) { return c.removeBO(id); }, "Deleted Breakout", "Failed to Delete Breakout");
}

void MOSCBreakoutRoomManager::onOSCOpenBreakouts(bool open)
{
    if (open)
        queueBO(&admin, [](MivoSDKBOMeetingAdmin& a) { return a.startBO(); }, "Opened Breakouts", "Failed to open breakouts");
    else
        queueBO(&admin, [](MivoSDKBOMeetingAdmin& a) { return a.stopBO(); }, "Closed Breakouts", "Failed to close breakouts");
}

// The length limit is checked before queueing, so an overlong text comes back to the sender as an
// error. The size in bytes goes along because the text is held in the queue until it is sent.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCBroadcastToBreakouts(const MOSCMessage& m)
{
    const auto text = features::stringArgument(m.arguments, 0);
    if (!text)
        return fail(QStringLiteral("No Args for Breakout Broadcast Message"));
    if (const auto refusal = features::meetingLimitRefusal(*text, kLongestMeetingMessage, "breakout broadcast message"))
        return fail(*refusal);
    queueBO(&admin, [t = *text](MivoSDKBOMeetingAdmin& a) { return a.broadcastMessage(t); }, "Broadcast message sent to breakouts",
            "Failed to send broadcast message to breakouts", features::textBytes(*text));
    return std::nullopt;
}

// The name is resolved at once, so an unknown room is reported to the sender; the queued call
// carries only the id.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCJoinBreakout(const MOSCMessage& m)
{
    const auto name = features::stringArgument(m.arguments, 0);
    if (!name)
        return fail(QStringLiteral("No Args for Join Breakout Message"));
    const auto id = getBOIDByBOName(*name);
    if (!id)
        return fail(QStringLiteral("No breakout id for breakout %1").arg(*name));
    queueBO(&assistant, [id = *id](MivoSDKBOMeetingAssistant& a) { return a.joinBO(id); }, "Joined breakout", "Failed to Join breakout");
    return std::nullopt;
}

void MOSCBreakoutRoomManager::onOSCLeaveBreakout()
{
    queueBO(&assistant, [](MivoSDKBOMeetingAssistant& a) { return a.leaveBO(); }, "Left breakout", "Failed to leave breakout");
}

// All seven arguments are read and checked before the option object is filled, so one bad value
// means nothing is applied. The position in the error text counts from zero.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCConfigureBreakouts(const MOSCMessage& m)
{
    if (!m.arguments || m.arguments->size() < 7)
        return fail(QStringLiteral("configureBreakouts needs 7 numeric arguments"));
    std::int32_t v[7];
    for (int i = 0; i < 7; ++i) {
        const auto n = features::integerArgument(m.arguments, i);
        // A number beyond 32 bits is no count or flag this command can pass on.
        if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
            return fail(QStringLiteral("Incorrect Argument for configure breakouts at %1").arg(i));
        v[i] = std::int32_t(*n);
    }
    MivoSDKBOOption option;
    option.setCountDown(v[0]);
    // For the five flags, any value other than zero means on, so 1, 2 and -1 have the same effect.
    option.setIsParticipantCanChooseBO(v[1] != 0);
    option.setIsParticipantCanReturnToMainSessionAtAnyTime(v[2] != 0);
    option.setIsAutoMoveAllAssignedParticipantsEnabled(v[3] != 0);
    option.setIsBOTimerEnabled(v[4] != 0);
    option.setIsTimerAutoStopBOEnabled(v[5] != 0);
    // The argument is divided by 60 to get minutes, and integer division drops the rest: 600 gives
    // 10, 150 gives 2, and 59 gives 0.
    option.setNTimerDurationMinutes(v[6] / 60);
    queueBO(&creator, [option](MivoSDKBOMeetingCreator& c) { return c.setBOOption(option); }, "Set breakout configuration",
            "Failed to set breakout configuration");
    return std::nullopt;
}

// The room is looked up from the user's persistent id, so the command needs no room argument. A
// missing record and a user in no room end in the same error, with an empty name when there is no
// record.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCRemoveFromBreakout(std::int32_t userID)
{
    const auto record = MOSCParticipantManager::shared().participantWithMivoID(userID);
    const auto room = record ? getBOForUser(record->persistentID.get()) : std::nullopt;
    if (!room)
        return fail(QStringLiteral("No breakout information for user {E}%1{/E}").arg(userName(record)));
    // Past the check above the record exists, because room is only filled when it does. The action
    // holds it weakly, so waiting in the queue does not keep a departed participant alive; the id
    // copied now is the fallback if the record is gone. The room stays the one found when the
    // command arrived.
    std::weak_ptr<MOSCParticipant> weak = record;
    const QString pidNow = record->persistentID.get();
    queueBO(
        &creator,
        [weak, pidNow, room = *room](MivoSDKBOMeetingCreator& c) {
            // The persistent id as it is when the action runs.
            const auto r = weak.lock();
            return c.removeUserFromBO(r ? r->persistentID.get() : pidNow, room);
        },
        "Removed user from breakout", "Failed to remove user from breakout");
    return std::nullopt;
}

// Serves both assigning and unassigning, with the flag choosing the SDK call and the wording. An
// unknown room is reported before an unknown user. The persistent id is copied now and not read
// again when the action runs, unlike in onOSCRemoveFromBreakout.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCAssignToBreakout(std::uint32_t userID, const QVariantList& args, bool assign)
{
    const auto name = features::stringArgument(args, 0);
    if (!name)
        return fail(assign ? QStringLiteral("No Args for Assign to Breakout") : QStringLiteral("No Args for Unassign from Breakout"));
    const auto record = MOSCParticipantManager::shared().participantWithMivoID(std::int64_t(userID));
    const auto room = getBOIDByBOName(*name);
    if (!room)
        return fail(QStringLiteral("No breakout with name %1").arg(*name));
    if (!record)
        return fail(QStringLiteral("No breakout information for user {E}%1{/E}").arg(QString()));
    const QString pid = record->persistentID.get();
    if (assign)
        queueBO(&creator, [pid, room = *room](MivoSDKBOMeetingCreator& c) { return c.assignUserToBO(pid, room); },
                "Assigned user to breakout", "Failed to assign user to breakout");
    else
        queueBO(&creator, [pid, room = *room](MivoSDKBOMeetingCreator& c) { return c.removeUserFromBO(pid, room); },
                "Unassigned user from breakout", "Failed to unassign user from breakout");
    return std::nullopt;
}

// Works through the admin object on running rooms, whereas onOSCAssignToBreakout goes through the
// creator. The choice between moving and newly assigning is made here, from the user's status at
// this moment, and is not repeated when the queue runs the action.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCSendToBreakout(std::uint32_t userID, const QVariantList& args)
{
    const auto name = features::stringArgument(args, 0);
    if (!name)
        return fail(QStringLiteral("No Args for Send to Breakout"));
    const auto record = MOSCParticipantManager::shared().participantWithMivoID(std::int64_t(userID));
    const auto room = getBOIDByBOName(*name);
    if (!room)
        return fail(QStringLiteral("No breakout with name %1").arg(*name));
    if (!record)
        return fail(QStringLiteral("No breakout information for user {E}%1{/E}").arg(QString()));
    const QString pid = record->persistentID.get();
    bool move = false;
    if (auto* d = dataHelp(); d && !d->getBOMeetingIDList().value_or(QStringList{}).isEmpty()) {
        const auto info = d->getBOMeetingInfoWithBOID(*room);
        // Only status 2, as reported by the target room for this user, selects the switch call.
        // Any other status, missing room details or an empty room list leave move false and lead
        // to the assign call.
        move = info && info->getBOUserStatusWithUserID(pid) == 2;
    }
    if (move)
        queueBO(&admin, [pid, room = *room](MivoSDKBOMeetingAdmin& a) { return a.switchAssignedUserToRunningBO(pid, room); },
                "Moved user to breakout", "Possibly failed to Move user to breakout with errror");
    else
        queueBO(&admin, [pid, room = *room](MivoSDKBOMeetingAdmin& a) { return a.assignNewUserToRunningBO(pid, room); },
                "Assigned user to running breakout (or maybe didn't, but if I didn't I am tryng another way",
                "Failed to assign user to running breakout with error");
    return std::nullopt;
}

// Ties each command word to a handler, together with its host requirement and minimum argument
// count.
void MOSCBreakoutRoomManager::registerMessages()
{
    auto& osc = MOSCManager::shared();
    using HM = MOSCRequireHostMode;
    // Adapts a handler that returns an optional error to the callback form, which takes the error
    // as an output parameter. Such commands send no reply. The registered callback copies fn, so
    // it does not depend on these local helpers once this method returns.
    auto full = [&osc](const char* word, HM mode, int minArgs, std::function<std::optional<MOSCError>(const MOSCMessage&)> fn) {
        osc.addOSCMessageActionForFullMessage(QLatin1String(word), mode, minArgs,
                                              [fn](const MOSCMessage& m, std::optional<MOSCError>& e) -> MOSCResponse {
                                                  e = fn(m);
                                                  return std::nullopt;
                                              });
    };
    auto user = [&osc](const char* word, HM mode, int minArgs, std::function<std::optional<MOSCError>(std::uint32_t, const QVariantList&)> fn) {
        osc.addOSCMessageUserActionForPart(QLatin1String(word), mode, minArgs,
                                           [fn](const MOSCMessage&, std::uint32_t id, const QVariantList& args, std::optional<MOSCError>& e) {
                                               e = fn(id, args);
                                           });
    };
    // The manager is looked up when a command runs, so no registered callback holds a pointer to
    // it.
    auto mgr = []() -> MOSCBreakoutRoomManager& { return MOSCBreakoutRoomManager::shared(); };

    // Registered without the helper above because it is the one command here that returns a
    // response.
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("listBreakouts"), HM::hostAlways, 0,
        [mgr](const MOSCMessage&, std::optional<MOSCError>&) { return mgr().onOSCListBreakouts(); }, QStringLiteral("listBreakouts"));
    full("createBreakout", HM::hostAlways, 1, [mgr](const MOSCMessage& m) { return mgr().onOSCCreateBreakout(m); });
    full("deleteBreakout", HM::hostAlways, 1, [mgr](const MOSCMessage& m) { return mgr().onOSCDeleteBreakout(m); });
    // Handlers that return nothing are wrapped to give an empty error, which is the return type
    // the helper asks for.
    full("deleteAllBreakouts", HM::hostAlways, 0, [mgr](const MOSCMessage&) {
        mgr().onOSCDeleteAllBreakouts();
        return std::optional<MOSCError>();
    });
    full("openBreakouts", HM::hostAlways, 0, [mgr](const MOSCMessage&) {
        mgr().onOSCOpenBreakouts(true);
        return std::optional<MOSCError>();
    });
    full("closeBreakouts", HM::hostAlways, 0, [mgr](const MOSCMessage&) {
        mgr().onOSCOpenBreakouts(false);
        return std::optional<MOSCError>();
    });
    full("broadcastToBreakouts", HM::hostAlways, 1, [mgr](const MOSCMessage& m) { return mgr().onOSCBroadcastToBreakouts(m); });
    full("joinBreakout", HM::none, 1, [mgr](const MOSCMessage& m) { return mgr().onOSCJoinBreakout(m); });
    full("leaveBreakout", HM::none, 1, [mgr](const MOSCMessage&) {
        mgr().onOSCLeaveBreakout();
        return std::optional<MOSCError>();
    });
    full("configureBreakouts", HM::hostAlways, 7, [mgr](const MOSCMessage& m) { return mgr().onOSCConfigureBreakouts(m); });
    full("distributeBreakoutsOfSize", HM::hostAlways, 1, [mgr](const MOSCMessage& m) { return mgr().onOSCDistributeBreakoutsOfSize(m); });
    full("spreadToBreakouts", HM::hostAlways, 1, [mgr](const MOSCMessage&) { return mgr().onOSCSpreadToBreakouts(); });
    user("removeFromBreakout", HM::hostToActOnOthers, 0,
         [mgr](std::uint32_t id, const QVariantList&) { return mgr().onOSCRemoveFromBreakout(std::int32_t(id)); });
    user("sendToBreakout", HM::hostToActOnOthers, 1,
         [mgr](std::uint32_t id, const QVariantList& a) { return mgr().onOSCSendToBreakout(id, a); });
    user("assignToBreakout", HM::hostToActOnOthers, 1,
         [mgr](std::uint32_t id, const QVariantList& a) { return mgr().onOSCAssignToBreakout(id, a, true); });
    user("unassignFromBreakout", HM::hostToActOnOthers, 1,
         [mgr](std::uint32_t id, const QVariantList& a) { return mgr().onOSCAssignToBreakout(id, a, false); });
    // Runs the same handler as removeFromBreakout: returning to the main meeting means being taken
    // out of the current room.
    user("returnToMainMeeting", HM::hostToActOnOthers, 1,
         [mgr](std::uint32_t id, const QVariantList&) { return mgr().onOSCRemoveFromBreakout(std::int32_t(id)); });
}

// ---------------------------------------------------------------- SDK callbacks

void MOSCBreakoutRoomManager::onBOMeetingInfoUpdated(const QString& boID)
{
    auto* d = dataHelp();
    const auto info = d ? d->getBOMeetingInfoWithBOID(boID) : nullptr;
    const QStringList current = info ? info->getBOUserlist().value_or(QStringList{}) : QStringList{};
    // The old list must be copied before the entry is cleared, since both refer to the same key.
    // The second lookup creates the entry for a room seen for the first time.
    QStringList before = rooms_.value(boID);
    QStringList& now = rooms_[boID];
    now.clear();
    auto& registry = MOSCParticipantManager::shared();
    for (const auto& uid : current) {
        now.append(uid);
        before.removeOne(uid);
        if (auto record = registry.participantWithPersistentID(uid)) {
            record->setIsOnline(true);
            record->currentBreakout = boID;
        }
    }
    for (const auto& uid : before) {
        const auto record = registry.participantWithPersistentID(uid);
        // A record listed in another room meanwhile stays where it is.
        if (!record || record->currentBreakout.get() != boID)
            continue;
        logMessage(3, QStringLiteral("User from breakout appears to have gone offline {E}%1{/E}").arg(userName(record)));
        record->currentBreakout = std::nullopt;
        record->setIsOnline(false);
    }
}

// Unassigned users are present but in no room, so they are marked online and their room is
// cleared. Users without a record are skipped, and rooms_ is left as it is.
void MOSCBreakoutRoomManager::onUnAssignedUserUpdated()
{
    auto* d = dataHelp();
    const auto list = d ? d->getUnassignedUserList() : std::nullopt;
    auto& registry = MOSCParticipantManager::shared();
    for (const auto& uid : list.value_or(QStringList{})) {
        if (auto record = registry.participantWithPersistentID(uid)) {
            record->setIsOnline(true);
            record->currentBreakout = std::nullopt;
        }
    }
}

// Only logs the code; no state changes, and nothing is sent back to the OSC sender.
void MOSCBreakoutRoomManager::onStartBOError(std::int32_t errorCode)
{
    logMessage(1, QStringLiteral("Got Breakout Room Error %1").arg(errorCode));
}

// System-log lines only.
void MOSCBreakoutRoomManager::onBOListInfoUpdated() { qDebug("bo boListInfoUpdated"); }
void MOSCBreakoutRoomManager::onCreateBOResponse(bool, const QString&) { qDebug("bo create bo respomse"); }
void MOSCBreakoutRoomManager::onRemoveBOResponse(bool, const QString&) { qDebug("bo remove bo response"); }
void MOSCBreakoutRoomManager::onUpdateBONameResponse(bool, const QString&) { qDebug("bo update bo name response"); }

} // namespace mivo
