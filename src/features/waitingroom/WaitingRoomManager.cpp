/*
 * Serves the waiting-room commands that arrive over OSC and mirrors the SDK's join and leave
 * callbacks into the participant records. registerMessages binds each command to a handler on the
 * shared manager; handlers that change something hand a call to the feature queue, while listing
 * reads the SDK directly and returns its rows. The two directions meet only in the SDK: admitting
 * a user does not touch the record here, the flag follows when the SDK reports the change. Those
 * reports need meetingStarted to have run first, which the constructor ties to the meeting-start
 * notification.
 */
#include "features/waitingroom/WaitingRoomManager.h"

#include "features/FeatureQueue.h"
#include "features/FeatureRecords.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "mivosdk/MivoSDKMeetingChatController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "osc/MOSCManager.h"
#include "participants/ParticipantManager.h"

namespace mivo {

namespace {

// Null when there is no meeting service, so each caller tests the result. The pointer is fetched
// anew for each use rather than kept.
MivoSDKWaitingRoomController* controller()
{
    auto* ms = features::meetingService();
    return ms ? ms->getWaitingRoomController() : nullptr;
}

// Takes the change as a function and passes a getter instead of a controller pointer, so callers
// need no null test of their own. QLatin1String only wraps the pointer it is given, so both texts
// must outlive their use; the callers pass literals.
void queueWaitingRoom(std::function<MivoSDKError(MivoSDKWaitingRoomController&)> call, const char* success, const char* failure)
{
    features::queueControllerAction([](MivoSDKMeetingService& ms) { return ms.getWaitingRoomController(); }, std::move(call),
                                    QLatin1String(success), QLatin1String(failure));
}

// User ids travel as int32; one beyond that range is sent as -1.
std::int32_t userID32(MivoSDKUserID id) { return id > 0x7fffffffu ? -1 : std::int32_t(id); }

} // namespace

MOSCWaitingRoomManager::MOSCWaitingRoomManager()
{
    // The callback captures this, so the subscription is kept in a member and not in a local that
    // would end with the constructor.
    startObserver_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                                              [this](const Notification&) { meetingStarted(); });
}

// Clears the delegate only on the controller it was installed on. If the SDK now returns another
// controller, or none, nothing is touched; delegateOf_ is compared here but never dereferenced.
MOSCWaitingRoomManager::~MOSCWaitingRoomManager()
{
    // The SDK must not call a manager that is gone.
    if (auto* c = controller(); c && c == delegateOf_)
        c->setDelegate(nullptr);
}

// Runs at each meeting start, so a controller that differs from the last meeting's gets the
// delegate too. Without a controller, delegateOf_ keeps its earlier value.
void MOSCWaitingRoomManager::meetingStarted()
{
    if (auto* c = controller()) {
        c->setDelegate(this);
        delegateOf_ = c;
    }
}

void MOSCWaitingRoomManager::registerMessages()
{
    // The actions look up shared() when they run and capture nothing, so a registration holds no
    // pointer to a manager.
    auto& osc = MOSCManager::shared();
    osc.addOSCMessageActionForFullMessage(QStringLiteral("enableWaitingRoom"), MOSCRequireHostMode::fullHost, 0,
                                          [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                              MOSCWaitingRoomManager::shared().onOSCEnableWaitingRoom(true);
                                              return std::nullopt;
                                          });
    osc.addOSCMessageActionForFullMessage(QStringLiteral("disableWaitingRoom"), MOSCRequireHostMode::fullHost, 0,
                                          [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                              MOSCWaitingRoomManager::shared().onOSCEnableWaitingRoom(false);
                                              return std::nullopt;
                                          });
    osc.addOSCMessageActionForFullMessage(QStringLiteral("admitAll"), MOSCRequireHostMode::fullHost, 0,
                                          [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                              MOSCWaitingRoomManager::shared().onOSCAdmitAll();
                                              return std::nullopt;
                                          });
    // This command answers with rows instead of std::nullopt. The rows carry arguments only; the
    // name waitingRoomUserList is supplied here, with the registration.
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("listWaitingRoomUsers"), MOSCRequireHostMode::hostAlways, 0,
        [](const MOSCMessage&, std::optional<MOSCError>&) { return MOSCWaitingRoomManager::shared().onOSCListWaitingRoomUsers(); },
        QStringLiteral("waitingRoomUserList"));
    osc.addOSCMessageActionForFullMessage(QStringLiteral("messageWaitingRoom"), MOSCRequireHostMode::hostAlways, 1,
                                          [](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
                                              MOSCWaitingRoomManager::shared().onOSCMessageWaitingRoom(m);
                                              return std::nullopt;
                                          });
    // The user actions receive a user id instead of reading one from the message, so the handlers
    // below never parse the arguments.
    osc.addOSCMessageUserActionForPart(QStringLiteral("admit"), MOSCRequireHostMode::hostAlways, 0,
                                       [](const MOSCMessage&, std::uint32_t id, const QVariantList&, std::optional<MOSCError>&) {
                                           MOSCWaitingRoomManager::shared().onOSCAdmit(id);
                                       });
    osc.addOSCMessageUserActionForPart(QStringLiteral("sendToWaitingRoom"), MOSCRequireHostMode::none, 0,
                                       [](const MOSCMessage&, std::uint32_t id, const QVariantList&, std::optional<MOSCError>&) {
                                           MOSCWaitingRoomManager::shared().onOSCSendToWaitingRoom(id);
                                       });
}

void MOSCWaitingRoomManager::onOSCEnableWaitingRoom(bool enable)
{
    // Both branches set the same on-entry switch. Users who are already waiting are not admitted
    // by turning it off here.
    if (enable)
        queueWaitingRoom([](auto& c) { return c.enableWaitingRoomOnEntry(true); }, "Enabled Waiting Room for Meeting",
                         "Failed to Enable Waiting Room for Meeting");
    else
        queueWaitingRoom([](auto& c) { return c.enableWaitingRoomOnEntry(false); }, "su", "fail");
}

void MOSCWaitingRoomManager::onOSCAdmitAll()
{
    // Works on the list as it is now: three waiting users give three separate queued admissions,
    // each with its own success or failure text, and someone who arrives later is not included. No
    // controller, no list and an empty list all end without queuing anything.
    auto* c = controller();
    const auto list = c ? c->getWaitRoomUserList() : std::nullopt;
    if (!list)
        return;
    for (MivoSDKUserID id : *list)
        onOSCAdmit(id);
}

MOSCResponse MOSCWaitingRoomManager::onOSCListWaitingRoomUsers()
{
    std::vector<MOSCResponseMessageSegments> reply;
    auto* c = controller();
    const auto list = c ? c->getWaitRoomUserList() : std::nullopt;
    // Nobody waiting gives an empty vector, not std::nullopt. Past this test c is not null,
    // because the list is std::nullopt without a controller, so the loop uses it without asking
    // again.
    if (!list || list->empty())
        return reply;
    // Index and count travel as int32, so the count is capped at the largest value that type
    // holds.
    const auto count = std::int32_t(std::min<std::size_t>(list->size(), 0x7fffffff));
    for (std::int32_t index = 0; index < count; ++index) {
        const MivoSDKUserID id = (*list)[std::size_t(index)];
        // A user without info still gets a row, with empty name and persistent id, so the indexes
        // stay without gaps and agree with the count. Two waiting users with ids 16 and 20 give
        // rows starting 0, 2, 16 and 1, 2, 20.
        const auto info = c->getWaitingRoomUserInfo(id);
        MOSCResponseMessageSegments s;
        s.arguments = OscValues{OscValue::int32(index), OscValue::int32(count), OscValue::int32(userID32(id)),
                                OscValue::string(info ? info->getUserName().value_or(QString()) : QString()),
                                OscValue::string(info ? info->getPersistentId().value_or(QString()) : QString())};
        reply.push_back(std::move(s));
    }
    return reply;
}

void MOSCWaitingRoomManager::onOSCMessageWaitingRoom(const MOSCMessage& message)
{
    const auto text = features::stringArgument(message.arguments, 0);
    if (!text) {
        logOSCMessage(1, QStringLiteral("Incorrect argument sent for message waiting room"));
        return;
    }
    // Checked before the message is built, so a text beyond the limit is never queued.
    if (!features::withinMeetingLimit(*text, kLongestMeetingMessage, "waiting room message"))
        return;
    const auto msg = MivoSDKChatMsgInfoBuilder().setContent(*text).setMessageType(5).build();
    // Chat has its own controller, so this bypasses queueWaitingRoom. The built message is
    // captured by value because the text is local to this handler.
    features::queueControllerAction([](MivoSDKMeetingService& ms) { return ms.getMeetingChatController(); },
                                    [msg](MivoSDKMeetingChatController& c) { return c.sendChatMsgTo(msg); },
                                    QStringLiteral("Send waiting room chat"), QStringLiteral("Failed to send waiting room chat"),
                                    features::textBytes(*text));
}

void MOSCWaitingRoomManager::onOSCAdmit(std::uint32_t userID)
{
    // The id is captured by value, as the parameter is gone once this handler returns. The waiting
    // flag is left alone until onUserLeftWaitingRoom reports the change.
    queueWaitingRoom([userID](auto& c) { return c.admitToMeeting(userID); }, "Admitted User to Meeting",
                     "Failed to Admit User to Meeting");
}

void MOSCWaitingRoomManager::onOSCSendToWaitingRoom(std::uint32_t userID)
{
    queueWaitingRoom([userID](auto& c) { return c.putIntoWaitingRoom(userID); }, "Sent User to Waiting Room",
                     "Failed to Send User to Waiting Room");
}

void MOSCWaitingRoomManager::setWaiting(MivoSDKUserID userID, bool waiting)
{
    features::writeOnRecord(std::int64_t(userID), [waiting](MOSCParticipant& record) { record.isInWaitingRoom = waiting; });
}

// Both callbacks only move the flag. Leaving clears it whether the user was admitted or went away,
// since the callback carries nothing but the id.
void MOSCWaitingRoomManager::onUserJoinWaitingRoom(MivoSDKUserID userID) { setWaiting(userID, true); }
void MOSCWaitingRoomManager::onUserLeftWaitingRoom(MivoSDKUserID userID) { setWaiting(userID, false); }

} // namespace mivo
