#pragma once
// Outgoing state messages: a feature declares once, at start-up, that a
// property it owns is reported over OSC, and every change of it then sends a
// message, built by the feature's validator (which word, or none) and
// argument maker. Three forms: one property of one object, one list property
// (a message per element added, kept or removed), and one property of every
// participant in the registry's list. Each registration makes a catalogue
// entry, an observation token and a record; the object and list forms may
// name a getter word that re-sends the current value. The engine's own
// "oscErrors" stream (log lines of level 1 in the OSC group) is one of them.
// Main thread only. The per-participant form needs the participant record's
// full type where it is used.

#include "osc/MOSCParticipantServices.h"
#include "osc/MOSCRegistry.h"
#include "osc/ObservationToken.h"
#include "osc/OscTypes.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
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

// The first position of each element of a list, for the element states of
// a list change. Hashable elements are indexed once in an open-addressing
// table of list positions, kept on the stack for lists of up to about 1300
// elements (no allocation per change), so a lookup costs the same at any list
// length; other element types are searched in the list. The index refers to
// the list, which must outlive it unchanged.
template <class E>
concept MOSCHashableElement = requires(const E& e) {
    { std::hash<E>{}(e) } -> std::convertible_to<std::size_t>;
};

template <class E>
class MOSCListIndex {
public:
    explicit MOSCListIndex(const std::vector<E>& list) : list_(list)
    {
        if constexpr (MOSCHashableElement<E>) {
            if (list.size() >= kEmpty)
                return; // beyond positions the table holds: searched instead
            // At least one free slot in three keeps probe runs short.
            while ((std::size_t{1} << bits_) < list.size() + list.size() / 2 + 1)
                ++bits_;
            slots_.assign(std::size_t{1} << bits_, kEmpty);
            for (std::size_t k = 0; k < list.size(); ++k) {
                std::uint32_t& slot = slots_[probe(list[k])];
                if (slot == kEmpty)
                    slot = static_cast<std::uint32_t>(k); // a repeated element keeps its first position
            }
        }
    }
    MOSCListIndex(const MOSCListIndex&) = delete;
    MOSCListIndex& operator=(const MOSCListIndex&) = delete;

    bool contains(const E& e) const { return firstIndex(e).has_value(); }
    // True when position `k` holds the first occurrence of `e`.
    bool isFirst(const E& e, std::size_t k) const { return firstIndex(e) == k; }

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;

    std::optional<std::size_t> firstIndex(const E& e) const
    {
        if constexpr (MOSCHashableElement<E>) {
            if (!slots_.empty()) {
                const std::uint32_t k = slots_[probe(e)];
                if (k == kEmpty)
                    return std::nullopt;
                return k;
            }
        }
        const auto it = std::find(list_.begin(), list_.end(), e);
        if (it == list_.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - list_.begin());
    }
    // The slot holding `e`'s position, or the empty slot where it belongs.
    std::size_t probe(const E& e) const
    {
        // Pointer hashes are the address itself: spread the bits before masking.
        const std::uint64_t h = static_cast<std::uint64_t>(std::hash<E>{}(e)) * 0x9E3779B97F4A7C15ull;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h >> (64 - bits_));; i = (i + 1) & mask)
            if (slots_[i] == kEmpty || list_[slots_[i]] == e)
                return i;
    }

    const std::vector<E>& list_;
    int bits_ = 3;
    std::array<std::byte, 8192> buffer_;
    std::pmr::monotonic_buffer_resource storage_{buffer_.data(), buffer_.size()};
    std::pmr::vector<std::uint32_t> slots_{&storage_};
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

class MOSCOutgoing {
public:
    // `send` sends "/mivoosc/" + word with the values (the paced sender's `sendNewMessage`).
    using Send = std::function<void(const QString& word, const OscValues& values)>;

    MOSCOutgoing(MOSCRegistry& registry, Send send, std::function<void(const QString&)> standardOutput);
    MOSCOutgoing(const MOSCOutgoing&) = delete;
    MOSCOutgoing& operator=(const MOSCOutgoing&) = delete;

    // One property of one object: every change sends one message. `owner`
    // is the object that holds the property (the registration never keeps it alive).
    template <class T>
    void registerOutgoingMessage(std::weak_ptr<const void> owner, Observable<T>& property, QStringList messages,
                                 MOSCValidator<T> validator = {}, MOSCArgumentMaker<T> argumentMaker = {},
                                 std::optional<QString> getter = std::nullopt, std::function<void()> postSendAction = {});
    // One list property: a change sends one message per element (all of
    // them, or those of the states the filter holds). Returns the element sender.
    template <class E>
    MOSCElementSender<E> registerOutgoingArrayMessage(std::weak_ptr<const void> owner, Observable<std::vector<E>>& property,
                                                      QStringList messages, std::optional<ElementStateFilter> filter = std::nullopt,
                                                      MOSCListValidator<E> validator = {},
                                                      MOSCListArgumentMaker<E> argumentMaker = {},
                                                      std::optional<QString> getter = std::nullopt,
                                                      std::function<void()> postSendAction = {});
    // One property of every participant in the registry's list.
    template <class T, class Participant = MOSCParticipant>
    void registerOutgoingMessageForUser(QStringList messages,
                                        std::type_identity_t<std::function<Observable<T>&(Participant&)>> keyPath,
                                        MOSCValidator<T> validator = {}, MOSCUserArgumentMaker<T> argumentMaker = {},
                                        std::function<void()> postSendAction = {});

    // The engine's own "oscErrors" stream, then the participant subscription.
    void registerOscErrors();
    void subscribeForUsers();
    void setParticipantServices(std::shared_ptr<MOSCParticipantServices> services);

    const QHash<QUuid, MOSCOutgoingMessagePtr>& outgoingMessages() const { return outgoingMessages_; }
    const QHash<QUuid, MOSCOutgoingMessagePtr>& participantOutgoingMessages() const { return participantOutgoingMessages_; }

private:
    MOSCCommandInfoPtr makeOutgoingInfo(MOSCCOmmandType type, QStringList messages);
    void fileOutgoing(const MOSCOutgoingMessagePtr& record, bool perParticipant);
    std::optional<QString> chooseOutgoingWord(const MOSCCommandInfo& info, int index, bool notesZeroed);
    // The validator's index (0 without one) turned into the word; none when nothing is to be sent.
    template <class Validator, class... Args>
    std::optional<QString> validatedWord(const MOSCCommandInfo& info, bool notesZeroed, const Validator& validator,
                                         const Args&... args);
    void routeOutgoing(const QString& word, const std::optional<MOSCResponseMessageSegments>& segments);
    void registerGetter(const MOSCCommandInfoPtr& info, const QString& word, std::function<void()> resend);

    MOSCRegistry& registry_;
    Send send_;
    std::function<void(const QString&)> stdout_;
    std::shared_ptr<MOSCParticipantServices> participants_;
    QHash<QUuid, MOSCOutgoingMessagePtr> outgoingMessages_;
    QHash<QUuid, MOSCOutgoingMessagePtr> participantOutgoingMessages_;
    std::shared_ptr<void> userSubscribeToken_;
    bool subscribedForUsers_ = false;
    Subscription oscErrorsHook_;
};

} // namespace mivo

#include "osc/MOSCOutgoingImpl.h"
