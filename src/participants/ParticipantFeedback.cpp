// The participant model's outgoing messages, registered with the OSC
// engine: per-participant feedback on the records of `subscribed`, the
// "list" stream, "listCleared", and the gallery and spotlight orders.

#include "participants/ParticipantMessages.h"

#include "participants/ParticipantManager.h"
#include "participants/ParticipantManagerModel.h"

#include "osc/MOSCManager.h"

namespace mivo {

namespace {

using P = MOSCParticipant;

// The first word when the flag became true, the second when false.
MOSCValidator<bool> onOff()
{
    // The number is an index into the words given at registration, so each pair used with this
    // validator must name the true state first.
    return [](const bool& now, const bool&) { return std::optional<int>(now ? 0 : 1); };
}

// Binds a member, not a record, so one registration can serve any participant the engine passes
// in.
template <class T>
std::function<Observable<T>&(P&)> field(Observable<T> P::*member)
{
    // The written return type is needed: a deduced one would drop the reference and try to return
    // the Observable by value.
    return [member](P& p) -> Observable<T>& { return p.*member; };
}

MOSCUserArgumentMaker<int> unsignedValue()
{
    // The cast turns a negative number into a large one, -1 into 4294967295.
    return [](const int& now, const int&) { return OscValues{OscValue::integer(std::uint32_t(now))}; };
}

// Fills the place of a missing text so that the arguments after it keep their positions.
QString textOrEmpty(const std::optional<QString>& s) { return s.value_or(QString()); }

} // namespace

// Receivers read these values by position, so the order is fixed. For a list of 12, a record with
// role 3 that is online, with video off, audio on and hand down gives 0, 12, 3, 1, 0, 1, 0. The
// count is the model's at the time of the call, not that of a list passed along with a change.
OscValues participantListArguments(const MOSCParticipantManagerModel& model, const MOSCParticipant& record)
{
    return OscValues{
        OscValue::int32(0),
        OscValue::int32(std::int32_t(model.subscribed.get().size())),
        OscValue::integer(std::uint32_t(record.role.get())),
        OscValue::int32(record.isOnline.get() ? 1 : 0),
        OscValue::int32(record.videoIsOn.get() ? 1 : 0),
        OscValue::int32(record.audioIsOn.get() ? 1 : 0),
        OscValue::int32(record.handIsRaised.get() ? 1 : 0),
    };
}

// The model is not needed, as each registration names a field of the record. Flags come as a pair
// of words with onOff; other values have one word and, in place of a validator, a function that
// builds the arguments.
void registerParticipantOutgoingMessages(MOSCParticipantManagerModel&)
{
    auto& osc = MOSCManager::shared();
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("videoOn"), QStringLiteral("videoOff")}, field(&P::videoIsOn),
                                             onOff());
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("isSpeaking"), QStringLiteral("stoppedSpeaking")},
                                             field(&P::isTalking), onOff());
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("handRaised"), QStringLiteral("handLowered")},
                                             field(&P::handIsRaised), onOff());
    // "unMute" stands first because the field is audioIsOn, where true means unmuted.
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("unMute"), QStringLiteral("mute")}, field(&P::audioIsOn),
                                             onOff());
    // Carries the status itself: a step from 2 to 4 is a change here, while audioIsOn stays true
    // and has nothing to report.
    osc.registerOutgoingMessageForUser<int>({QStringLiteral("audioStatus")}, field(&P::audioStatus), {}, unsignedValue());
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("videoShareStarted"), QStringLiteral("videoShareStopped")},
                                             field(&P::amSharing), onOff());
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("audioShareStarted"), QStringLiteral("audioShareStopped")},
                                             field(&P::amAudioSharing), onOff());
    // This field notifies on every assignment, so the same reaction twice running is reported
    // again; an equal role is not.
    osc.registerOutgoingMessageForUser<int>({QStringLiteral("emojiChanged")}, field(&P::lastReactionType), {},
                                            unsignedValue());
    osc.registerOutgoingMessageForUser<std::optional<QString>>(
        {QStringLiteral("userNameChanged")}, field(&P::userName), {},
        [](const std::optional<QString>&, const std::optional<QString>& previous) {
            // The argument is the name before the change. The fixed text stands in only when there
            // was no name at all, as with a record's first one; a previous name that was empty
            // goes out empty.
            return OscValues{OscValue::string(previous.value_or(QStringLiteral("-no old username-")))};
        });
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("online"), QStringLiteral("offline")}, field(&P::isOnline),
                                             onOff());
    osc.registerOutgoingMessageForUser<participants::ChatInfoPtr>(
        {QStringLiteral("chat")}, field(&P::lastChatMessage), {},
        [](const participants::ChatInfoPtr& now, const participants::ChatInfoPtr&) {
            // A cleared message keeps the shape of a real one, two texts and a number, so a
            // receiver can read it the same way.
            if (!now)
                return OscValues{OscValue::string({}), OscValue::string({}), OscValue::int32(0)};
            return OscValues{OscValue::string(textOrEmpty(now->getMsgContent())),
                             OscValue::string(textOrEmpty(now->getMessageID())),
                             OscValue::integer(now->getChatMessageType())};
        });
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("joinedWaitingRoom"), QStringLiteral("leftWaitingRoom")},
                                             field(&P::isInWaitingRoom), onOff());
    osc.registerOutgoingMessageForUser<bool>({QStringLiteral("spotlightOn"), QStringLiteral("spotlightOff")},
                                             field(&P::isSpotlit), onOff());
    osc.registerOutgoingMessageForUser<int>({QStringLiteral("roleChanged")}, field(&P::role), {}, unsignedValue());
    osc.registerOutgoingMessageForUser<participants::TranscriptionInfoPtr>(
        {QStringLiteral("transcriptMessage")}, field(&P::lastTranscriptionInfo), {},
        [](const participants::TranscriptionInfoPtr& now, const participants::TranscriptionInfoPtr&) {
            // Unlike a cleared chat message, a missing transcription gives no arguments at all,
            // and `now` must not be read past this point when null.
            if (!now)
                return OscValues{};
            // The speaker id travels as int32; one beyond that range is sent as -1.
            const std::uint32_t speaker = now->speakerID();
            // The limit is 2147483647: that id goes out as it is, 2147483648 as -1. The test is
            // made on the unsigned value, before the cast.
            return OscValues{OscValue::string(textOrEmpty(now->messageContent())),
                             OscValue::int32(speaker > 0x7fffffffu ? -1 : std::int32_t(speaker)),
                             OscValue::string(textOrEmpty(now->messageID())),
                             OscValue::integer(now->messageType())};
        });
}

void registerParticipantListMessages(MOSCParticipantManagerModel& model)
{
    auto& osc = MOSCManager::shared();
    // Empty unless a shared_ptr already owns the model, so this cannot be called from the model's
    // constructor.
    const std::weak_ptr<const void> owner = model.weak_from_this();
    // Does not keep the model alive, so the function capturing it must not run once the model is
    // gone; `owner` travels with the registration as the weak handle to that lifetime.
    MOSCParticipantManagerModel* m = &model;
    ElementStateFilter addedOrRemoved;
    // A record that merely stays in the list is not asked for here; changes to its fields have
    // their own messages.
    addedOrRemoved.bits = ElementStateFilter::added | ElementStateFilter::removed;
    const auto sender = osc.registerOutgoingArrayMessage<MOSCParticipantPtr>(
        owner, model.subscribed, {QStringLiteral("list")}, addedOrRemoved, {},
        [m](const MOSCParticipantPtr& record, int, std::optional<ElementState>, const ParticipantList&,
            const ParticipantList&) -> std::optional<MOSCResponseMessageSegments> {
            if (!record)
                return std::nullopt;
            MOSCResponseMessageSegments segment;
            segment.participant = record;
            segment.arguments = participantListArguments(*m, *record);
            return segment;
        },
        QStringLiteral("list"));
    // Lets the model send a "list" message itself through the sender the registration returned.
    // The sender is captured by value because this function has returned by then.
    model.listAction = [sender](const MOSCParticipantPtr& record, std::int64_t index,
                                std::optional<ParticipantElementState> state, const ParticipantList& now,
                                const ParticipantList& previous) {
        std::optional<ElementState> s;
        // Converted by number, so both enums must keep the same values for the same states. A
        // missing state stays missing.
        if (state)
            s = static_cast<ElementState>(static_cast<int>(*state));
        sender(record, int(index), s, now, previous);
    };
    osc.registerOutgoingMessage<ParticipantList>(
        owner, model.subscribed, {QStringLiteral("listCleared")},
        [](const ParticipantList& now, const ParticipantList& previous) -> std::optional<int> {
            // Reports only the step to empty: from 3 records to 0 it answers with the first word,
            // from 3 to 1 or from 0 to 0 with nothing.
            if (now.empty() && !previous.empty())
                return 0;
            return std::nullopt;
        });
}

void registerParticipantOrderMessages(MOSCParticipantManagerModel& model)
{
    auto& osc = MOSCManager::shared();
    const std::weak_ptr<const void> owner = model.weak_from_this();
    MOSCParticipantManagerModel* m = &model;
    // Shared by both orders: the ids passed in decide which list is described, despite the gallery
    // name of the call. An empty list still gives a segment, so the end of the last spotlight is
    // reported too.
    auto order = [m](const UserIDList& now, const UserIDList&) -> std::optional<MOSCResponseMessageSegments> {
        MOSCResponseMessageSegments segment;
        segment.arguments = participantMessageValues(m->getGalleryTrackingInfo(now));
        return segment;
    };
    osc.registerOutgoingMessage<UserIDList>(owner, model.galleryOrder, {QStringLiteral("galleryOrder")}, {}, order,
                                            QStringLiteral("getGalleryOrder"));
    osc.registerOutgoingMessage<UserIDList>(owner, model.spotlitUsers, {QStringLiteral("spotOrder")}, {}, order,
                                            QStringLiteral("getSpotOrder"));
}

} // namespace mivo
