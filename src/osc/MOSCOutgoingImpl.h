/*
 * Turns changes of observed values into outgoing OSC messages. Each registration makes a catalogue
 * entry, binds validator and argument maker into a change handler, and files a record that holds
 * the observation token. On a change the handler has validatedWord pick the address word, then
 * hands word and arguments to routeOutgoing, or to the participant services for per-participant
 * messages. A getter, where one is given, runs the same handler with the current value as both now
 * and previous. The handlers capture this, so the MOSCOutgoing object must outlive them.
 */
#pragma once
// Registration templates of the outgoing messages (included at the end of
// MOSCOutgoing.h).

namespace mivo {

// The validator answers with an index into the entry's words, or none to cancel the message.
// Without a validator the first word, index 0, is taken. The arguments pass through untouched, so
// one helper serves both the two-value validators and the five-argument list validators.
template <class Validator, class... Args>
std::optional<QString> MOSCOutgoing::validatedWord(const MOSCCommandInfo& info, bool notesZeroed, const Validator& validator,
                                                  const Args&... args)
{
    int index = 0;
    if (validator) {
        const auto chosen = validator(args...);
        if (!chosen)
            return std::nullopt;
        index = *chosen;
    }
    return chooseOutgoingWord(info, index, notesZeroed);
}

// The property is kept by address and the owner only weakly, so the property must live at least as
// long as its owner.
template <class T>
void MOSCOutgoing::registerOutgoingMessage(std::weak_ptr<const void> owner, Observable<T>& property, QStringList messages,
                                          MOSCValidator<T> validator, MOSCArgumentMaker<T> argumentMaker,
                                          std::optional<QString> getter, std::function<void()> postSendAction)
{
    auto info = makeOutgoingInfo(MOSCCOmmandType::outgoingCommand, std::move(messages));
    // The token and the getter each hold a copy of this handler. A validator that answers none
    // skips postSendAction as well as the message.
    auto change = [this, info, validator, argumentMaker, postSendAction](const T& now, const T& previous) {
        const auto word = validatedWord(*info, true, validator, now, previous);
        if (!word)
            return;
        routeOutgoing(*word, argumentMaker ? argumentMaker(now, previous) : std::nullopt);
        if (postSendAction)
            postSendAction();
    };
    auto record = std::make_shared<MOSCOutgoingMessage>(info, false, true);
    record->token = ObservationToken<T>::make(owner, property, change);
    fileOutgoing(record, false);
    if (getter) {
        Observable<T>* p = &property;
        registerGetter(info, *getter, [owner, p, change]() {
            // This test must come before p is read, because the property may be gone once the
            // owner is.
            if (owner.expired())
                return;
            const T current = p->get();
            // Both arguments are equal here, so a validator that answers none for an unchanged
            // value also silences the getter.
            change(current, current);
        });
    }
}

template <class E>
MOSCElementSender<E> MOSCOutgoing::registerOutgoingArrayMessage(std::weak_ptr<const void> owner,
                                                               Observable<std::vector<E>>& property, QStringList messages,
                                                               std::optional<ElementStateFilter> filter,
                                                               MOSCListValidator<E> validator,
                                                               MOSCListArgumentMaker<E> argumentMaker,
                                                               std::optional<QString> getter,
                                                               std::function<void()> postSendAction)
{
    auto info = makeOutgoingInfo(MOSCCOmmandType::outgoingArrayCommand, std::move(messages));
    // Sends one element. It is separate from the change handler because it is also returned to the
    // caller, and it neither checks the owner nor runs postSendAction.
    MOSCElementSender<E> iterate = [this, info, validator, argumentMaker](const E& element, int index,
                                                                         std::optional<ElementState> state,
                                                                         const std::vector<E>& now,
                                                                         const std::vector<E>& previous) {
        const auto word = validatedWord(*info, false, validator, element, index, state, now, previous);
        if (!word)
            return;
        routeOutgoing(*word, argumentMaker ? argumentMaker(element, index, state, now, previous) : std::nullopt);
    };
    auto change = [iterate, filter, postSendAction](const std::vector<E>& now, const std::vector<E>& previous) {
        // Equal lists, as the getter passes them, have no differences to report, so the filter is
        // bypassed and each position is sent without a state, duplicates included.
        if (!filter || now == previous) {
            for (std::size_t k = 0; k < now.size(); ++k)
                iterate(now[k], static_cast<int>(k), std::nullopt, now, previous);
        } else {
            // Distinct elements, each at its first position; one lookup per element.
            const MOSCListIndex<E> inNow(now), inPrevious(previous);
            // With previous {A, B} and now {B, C, B}, added holds position 1 (C) and remaining
            // holds position 0 (B); the second B is skipped. The messages go out as added,
            // remaining, removed.
            std::vector<std::size_t> added, remaining;
            for (std::size_t k = 0; k < now.size(); ++k) {
                if (!inNow.isFirst(now[k], k))
                    continue;
                (inPrevious.contains(now[k]) ? remaining : added).push_back(k);
            }
            if (filter->contains(ElementState::added))
                for (const std::size_t k : added)
                    iterate(now[k], static_cast<int>(k), ElementState::added, now, previous);
            if (filter->contains(ElementState::remaining))
                for (const std::size_t k : remaining)
                    iterate(now[k], static_cast<int>(k), ElementState::remaining, now, previous);
            // Removed elements are read from previous and have no position in now, hence index -1.
            // In the example above this sends A.
            if (filter->contains(ElementState::removed))
                for (std::size_t k = 0; k < previous.size(); ++k)
                    if (inPrevious.isFirst(previous[k], k) && !inNow.contains(previous[k]))
                        iterate(previous[k], -1, ElementState::removed, now, previous);
        }
        // Runs once per pass over the list, not once per element, and even when the validator
        // cancelled every element.
        if (postSendAction)
            postSendAction();
    };
    auto record = std::make_shared<MOSCOutgoingMessage>(info, false, true);
    record->token = ObservationToken<std::vector<E>>::make(owner, property, change);
    fileOutgoing(record, false);
    if (getter) {
        Observable<std::vector<E>>* p = &property;
        registerGetter(info, *getter, [owner, p, change]() {
            if (owner.expired())
                return;
            const std::vector<E> current = p->get();
            change(current, current);
        });
    }
    return iterate;
}

// Participant appears only inside type_identity_t, which blocks deduction, so callers must name T
// and Participant explicitly; a plain lambda then converts to keyPath.
template <class T, class Participant>
void MOSCOutgoing::registerOutgoingMessageForUser(QStringList messages, std::type_identity_t<std::function<Observable<T>&(Participant&)>> keyPath,
                                                 MOSCValidator<T> validator, MOSCUserArgumentMaker<T> argumentMaker,
                                                 std::function<void()> postSendAction)
{
    static_assert(std::is_same_v<Participant, MOSCParticipant>, "per-participant messages watch MOSCParticipant");
    auto info = makeOutgoingInfo(MOSCCOmmandType::outgoingUserCommand, std::move(messages));
    auto action = [this, info, validator, argumentMaker, postSendAction](const T& now, const T& previous,
                                                                        const std::shared_ptr<Participant>& participant) {
        const auto word = validatedWord(*info, true, validator, now, previous);
        if (!word)
            return;
        // participants_ is read at send time, so a services object installed after registration is
        // the one used. Without an argument maker an empty list is passed.
        participants_->sendUserMessage(participant, *word, argumentMaker ? argumentMaker(now, previous) : OscValues{});
        if (postSendAction)
            postSendAction();
    };
    auto token = ParticipantObservationToken<Participant, T>::make(std::move(keyPath), action);
    auto record = std::make_shared<MOSCOutgoingMessage>(info, false, true);
    record->participantToken = std::make_shared<AnyParticipantObservationToken<Participant>>(token);
    fileOutgoing(record, true);
}

} // namespace mivo
