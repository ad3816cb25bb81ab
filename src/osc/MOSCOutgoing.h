#pragma once
// Outgoing state messages: the records of a registration, element states of
// list changes, and the registration templates of MOSCManager (included by
// MOSCManager.h; the per-participant form needs the participant record's
// full type where it is used).

#include "osc/ObservationToken.h"
#include "osc/OscTypes.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <vector>

namespace mivo {

// The state of a list element between two values of the list.
enum class ElementState { remaining, added, removed };

// A set of element states, as bits: 1 remaining, 2 added, 4 removed.
struct ElementStateFilter {
    int bits = 0;
    static constexpr int remaining = 1, added = 2, removed = 4;
    bool contains(ElementState s) const
    {
        switch (s) {
        case ElementState::remaining:
            return bits & remaining;
        case ElementState::added:
            return bits & added;
        case ElementState::removed:
            return bits & removed;
        }
        return false;
    }
};

// One outgoing registration.
struct MOSCOutgoingMessage {
    MOSCOutgoingMessage(MOSCCommandInfoPtr i, bool user, bool on) : info(std::move(i)), isUserMessage(user), enabled(on) {}
    MOSCCommandInfoPtr info;
    bool isUserMessage;
    bool enabled;
    std::shared_ptr<void> token;
    std::shared_ptr<AnyParticipantObservationToken<MOSCParticipant>> participantToken;
};
using MOSCOutgoingMessagePtr = std::shared_ptr<MOSCOutgoingMessage>;

template <class T>
using MOSCValidator = std::function<std::optional<int>(const T& newValue, const T& previousValue)>;
template <class T>
using MOSCArgumentMaker = std::function<std::optional<MOSCResponseMessageSegments>(const T& newValue, const T& previousValue)>;
template <class E>
using MOSCListValidator = std::function<std::optional<int>(const E& element, int index, std::optional<ElementState> state,
                                                           const std::vector<E>& newList, const std::vector<E>& previousList)>;
template <class E>
using MOSCListArgumentMaker =
    std::function<std::optional<MOSCResponseMessageSegments>(const E& element, int index, std::optional<ElementState> state,
                                                             const std::vector<E>& newList, const std::vector<E>& previousList)>;
// Sends one element of a list registration exactly as a change does.
template <class E>
using MOSCElementSender = std::function<void(const E& element, int index, std::optional<ElementState> state,
                                             const std::vector<E>& newList, const std::vector<E>& previousList)>;
template <class T>
using MOSCUserArgumentMaker = std::function<OscValues(const T& newValue, const T& previousValue)>;

} // namespace mivo
