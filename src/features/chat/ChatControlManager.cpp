/*
 * Sends chat messages on OSC commands and keeps the last message received from each participant.
 * Every command ends in sendChatTo, which differs only by receiver and message type, and which
 * builds the message and queues it for the SDK's chat controller. In the other direction,
 * meetingStarted registers the manager as the controller's delegate, and gotChatMessage stores an
 * incoming message on the sender's record.
 */
#include "features/chat/ChatControlManager.h"

#include "features/FeatureQueue.h"
#include "features/FeatureRecords.h"

#include "core/Logging.h"
#include "core/TextLimits.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "osc/MOSCManager.h"
#include "participants/ParticipantManager.h"
#include "participants/ParticipantManagerModel.h"

namespace mivo {

namespace {

// Null outside a meeting; looked up on each call because the controller belongs to the current
// meeting.
MivoSDKMeetingChatController* controller()
{
    auto* ms = features::meetingService();
    return ms ? ms->getMeetingChatController() : nullptr;
}

// The SDK's message as the participant record keeps it.
class RecordChatInfo final : public participants::ChatInfo {
public:
    explicit RecordChatInfo(MivoSDKChatInfoPtr info) : info_(std::move(info)) {}
    std::optional<QString> getMsgContent() const override { return info_->getMsgContent(); }
    std::optional<QString> getMessageID() const override { return info_->getMessageID(); }
    std::uint32_t getChatMessageType() const override { return std::uint32_t(info_->getChatMessageType()); }

private:
    MivoSDKChatInfoPtr info_;
};

// Pairs a command word with the message type handed to the SDK. These commands address a group, so
// they are sent with receiver 0.
struct GroupRow {
    const char* word;
    std::int32_t type;
};
const GroupRow kGroups[] = {{"chatAll", 1}, {"chatWaitingRoom", 5}, {"chatPanelists", 2}};

} // namespace

MOSCChatControlManager::MOSCChatControlManager()
{
    startObserver_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                                              [this](const Notification&) { meetingStarted(); });
}

// The delegate is withdrawn only if the current controller is the one registered on. delegateOf_
// is compared but never dereferenced, so it may be out of date.
MOSCChatControlManager::~MOSCChatControlManager()
{
    // The SDK must not call a manager that is gone.
    if (auto* c = controller(); c && c == delegateOf_)
        c->setDelegate(nullptr);
}

void MOSCChatControlManager::meetingStarted()
{
    if (auto* c = controller()) {
        c->setDelegate(this);
        delegateOf_ = c;
    }
}

void MOSCChatControlManager::registerMessages()
{
    auto& osc = MOSCManager::shared();
    for (const auto& row : kGroups) {
        // Copied into a local so that each callback captures its own value.
        const std::int32_t type = row.type;
        osc.addOSCMessageActionForFullMessage(QLatin1String(row.word), MOSCRequireHostMode::none, 1,
                                              [type](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
                                                  MOSCChatControlManager::shared().sendChatTo(0, m.arguments.value_or(QVariantList{}), type);
                                                  return std::nullopt;
                                              });
    }
    osc.addOSCMessageUserActionForPart(QStringLiteral("chat"), MOSCRequireHostMode::none, 1,
                                       [](const MOSCMessage&, std::uint32_t id, const QVariantList& args, std::optional<MOSCError>&) {
                                           MOSCChatControlManager::shared().sendChatTo(std::int32_t(id), args, 4);
                                       });
    osc.addOSCMessageUserActionForPart(QStringLiteral("chatAttendee"), MOSCRequireHostMode::none, 1,
                                       [](const MOSCMessage&, std::uint32_t id, const QVariantList& args, std::optional<MOSCError>&) {
                                           MOSCChatControlManager::shared().sendChatTo(std::int32_t(id), args, 3);
                                       });
}

// Joins the arguments into one text, checks its length and queues the sending. Nothing is returned
// to the sender of the command; a refusal only shows in the log.
void MOSCChatControlManager::sendChatTo(std::int32_t receiver, const QVariantList& message, std::int32_t type)
{
    // Only type 4, used by the chat command, needs a single other person as receiver. The group
    // commands pass 0 on purpose, so the check must not cover them.
    if (type == 4) {
        const std::int32_t me = MOSCParticipantManager::shared().model().getMyUserID();
        if (receiver == 0 || receiver == me) {
            logMessage(1, QStringLiteral("cannot send chat message to self"));
            return;
        }
    }
    const auto first = features::stringArgument(message, 0);
    if (!first) {
        logMessage(2, QStringLiteral("NO CHAT MESSAGE SENT"));
        return;
    }
    // Further arguments are appended without a separator: "Hello " and "all" become "Hello all".
    // Later arguments that yield no string are skipped, but the first must yield one. The limit
    // below applies to the joined text.
    QString text = *first;
    for (qsizetype i = 1; i < message.size(); ++i)
        if (const auto more = features::stringArgument(message, i))
            text += *more;
    if (!features::withinMeetingLimit(text, kLongestMeetingMessage, "chat message"))
        return;
    const auto msg = MivoSDKChatMsgInfoBuilder()
                         .setReceiver(MivoSDKUserID(receiver))
                         .setMessageType(type)
                         .setContent(text)
                         .build();
    // The controller is fetched when the action runs, while the message is built beforehand and
    // captured by value. Both placeholders of the log text are filled in one arg call, so a "%2"
    // typed in the chat message is not replaced by the receiver.
    features::queueControllerAction([](MivoSDKMeetingService& ms) { return ms.getMeetingChatController(); },
                                    [msg](MivoSDKMeetingChatController& c) { return c.sendChatMsgTo(msg); },
                                    QStringLiteral("sent chat message %1 to user %2")
                                        .arg(cutForLog(text, kLoggedArgumentCharacters), QString::number(receiver)),
                                    QStringLiteral("failed to send chat message with error"), features::textBytes(text));
}

// Messages from the local user are ignored, so a participant's lastChatMessage always comes from
// someone else. Each new message replaces the one before; no history is kept here.
void MOSCChatControlManager::gotChatMessage(const MivoSDKChatInfoPtr& info)
{
    if (!info)
        return;
    const auto sender = std::int32_t(info->getSenderUserID());
    if (sender == MOSCParticipantManager::shared().model().getMyUserID())
        return;
    participants::ChatInfoPtr stored = std::make_shared<RecordChatInfo>(info);
    features::writeOnRecord(std::int64_t(info->getSenderUserID()),
                            [stored](MOSCParticipant& record) { record.lastChatMessage = stored; });
}

} // namespace mivo
