// Outgoing state messages: choosing the word, routing to the sender or to
// the participant registry, getters, the participant subscription, and the
// engine's own "oscErrors" stream.

#include "osc/MOSCOutgoing.h"

#include "core/Logging.h"

#include <vector>

namespace mivo {

MOSCOutgoing::MOSCOutgoing(MOSCRegistry& registry, Send send, std::function<void(const QString&)> standardOutput)
    : registry_(registry),
      send_(std::move(send)),
      stdout_(std::move(standardOutput)),
      participants_(std::make_shared<MOSCNoMeetingParticipants>())
{
}

MOSCCommandInfoPtr MOSCOutgoing::makeOutgoingInfo(MOSCCOmmandType type, QStringList messages)
{
    return std::make_shared<MOSCCommandInfo>(type, std::move(messages), std::nullopt);
}

// The two tables are kept apart because a change of the participant list walks only the
// per-participant records.
void MOSCOutgoing::fileOutgoing(const MOSCOutgoingMessagePtr& record, bool perParticipant)
{
    (perParticipant ? participantOutgoingMessages_ : outgoingMessages_).insert(record->info->id, record);
    registry_.registerCommandInfo(record->info);
}

// With two words, index 1 picks the second, while 2 or -1 is logged and falls back to the first.
// The switch is tested after that, so a bad index sends the first word only if that word is
// enabled.
std::optional<QString> MOSCOutgoing::chooseOutgoingWord(const MOSCCommandInfo& info, int index, bool notesZeroed)
{
    if (info.messages.isEmpty())
        return std::nullopt; // a registration without words cannot send
    if (index < 0 || index >= info.messages.size()) {
        logMessage(2, QStringLiteral("message index %1 is greater than the number of messages for message %2 - forcing to zero")
                          .arg(QString::number(index), info.titles.value(0)));
        if (notesZeroed)
            stdout_(QStringLiteral("zerod"));
        index = 0;
    }
    // A word with no entry in the enables counts as switched off.
    const auto k = static_cast<std::size_t>(index);
    if (k >= info.enables.size() || !info.enables[k])
        return std::nullopt;
    return info.messages[index];
}

void MOSCOutgoing::routeOutgoing(const QString& word, const std::optional<MOSCResponseMessageSegments>& segments)
{
    // A message that names a participant is left to the participant services; the others go
    // straight to the sender. Missing arguments become an empty list on both paths.
    if (segments && segments->participant) {
        participants_->sendUserMessage(segments->participant, word, segments->arguments.value_or(OscValues{}));
        return;
    }
    send_(word, segments ? segments->arguments.value_or(OscValues{}) : OscValues{});
}

void MOSCOutgoing::registerGetter(const MOSCCommandInfoPtr& info, const QString& word, std::function<void()> resend)
{
    // A stored mode that matches no known value counts as no host requirement.
    const auto mode = requireHostModeFromRaw(info->requireCoHost).value_or(MOSCRequireHostMode::none);
    registry_.addOSCMessageActionForFullMessage(word, mode, 0,
                                                [resend](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                    // resend() does the sending itself, so the handler
                                                    // returns no reply.
                                                    resend();
                                                    return std::nullopt;
                                                });
    // The entry just made is picked up as the last in the registry, so nothing may be registered
    // between the call above and this line.
    const MOSCCommandInfoPtr getterInfo = registry_.allMessages().back();
    info->getter = getterInfo;
    getterInfo->parent = info;
}

void MOSCOutgoing::subscribeForUsers()
{
    // Set before the early return below, so that services without a list can be replaced later by
    // some that have one, and those are then followed.
    subscribedForUsers_ = true;
    userSubscribeToken_.reset();
    auto* list = participants_->participantsProperty();
    if (!list)
        return;
    using List = std::vector<MOSCParticipantPtr>;
    // If the list goes from A, B to B, C, each token gets C added and A removed, while B keeps its
    // observation untouched.
    userSubscribeToken_ = ObservationToken<List>::make(participants_, *list, [this](const List& now, const List& previous) {
        // One indexed lookup per participant; the tokens are gathered once per change.
        const MOSCListIndex<MOSCParticipantPtr> inNow(now), inPrevious(previous);
        std::vector<const AnyParticipantObservationToken<MOSCParticipant>*> tokens;
        tokens.reserve(static_cast<std::size_t>(participantOutgoingMessages_.size()));
        // The records are read at the time of the change, so registrations made after the
        // subscription are included.
        for (const auto& record : participantOutgoingMessages_)
            if (record->participantToken)
                tokens.push_back(record->participantToken.get());
        for (const auto& p : now)
            if (!inPrevious.contains(p))
                for (const auto* token : tokens)
                    token->addParticipant(p);
        for (const auto& p : previous)
            if (!inNow.contains(p))
                for (const auto* token : tokens)
                    token->removeParticipant(p);
    });
}

void MOSCOutgoing::setParticipantServices(std::shared_ptr<MOSCParticipantServices> services)
{
    // Must come before the new subscription, which takes its list from this member.
    participants_ = services ? std::move(services) : std::make_shared<MOSCNoMeetingParticipants>();
    // A registry that arrives after the engine's registration is followed from now on.
    if (subscribedForUsers_)
        subscribeForUsers();
}

void MOSCOutgoing::registerOscErrors()
{
    // An outgoing list message on the log's lines that passes added lines
    // only; built as a hook on appends, so each new line is looked at once.
    auto info = makeOutgoingInfo(MOSCCOmmandType::outgoingArrayCommand, {QStringLiteral("oscErrors")});
    // Filed like any other registration, so the stream has a catalogue entry and its word can be
    // switched off.
    fileOutgoing(std::make_shared<MOSCOutgoingMessage>(info, false, true), false);
    oscErrorsHook_ = MOSCLogging::sharedManager().model().onAppend([this, info](const MOSCLoggingMessage& line) {
        // Only level 1 passes: a host lookup that fails is logged at level 2 and is not streamed.
        if (line.level != 1 || line.group != MOSCLogGroup::OSC)
            return;
        // The word is chosen anew for each line, so a changed switch takes effect from the next
        // line.
        if (const auto word = chooseOutgoingWord(*info, 0, false))
            send_(*word, {OscValue::int32(line.level), OscValue::string(line.message)});
    });
}

} // namespace mivo
