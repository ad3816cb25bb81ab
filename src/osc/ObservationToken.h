#pragma once
// Re-arming observation of observable properties.
//
// A token watches one `Observable<T>`. The first assignment that the
// property reports schedules one main-thread task and spends the watch; the
// task reads the current value, runs the action with (new value, value when
// the watch was armed) and only then arms again. A burst of assignments
// before the task runs therefore gives one action, with the latest value and
// the value from before the burst; an assignment made by the action itself
// is not reported. Whether an assignment of an equal value reports is the
// property's policy (NotifyPolicy).
//
// `ParticipantObservationToken` does the same for one property of every
// participant record added to it, each tracked under its SDK user id
// (1 to 4294967295); a removed participant's chain ends at its next change.
// A record that the registry re-keys (a rejoin under a new SDK id) keeps its
// chain: the chain moves to the new id when it next fires, and removing the
// record finds it under either id. All calls on the main thread.

#include "core/MainThread.h"
#include "core/Observable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <utility>

namespace mivo {

template <class T>
class ObservationToken : public std::enable_shared_from_this<ObservationToken<T>> {
public:
    using Action = std::function<void(const T& newValue, const T& previousValue)>;

    // Watches `property` while `owner` (the object holding the property)
    // exists; the token never keeps the owner alive. Arms at once; no action
    // runs at creation.
    static std::shared_ptr<ObservationToken> make(std::weak_ptr<const void> owner, Observable<T>& property, Action action)
    {
        std::shared_ptr<ObservationToken> token(new ObservationToken(std::move(owner), property, std::move(action)));
        token->observe();
        return token;
    }

    // True while a change waits for its main-thread task.
    bool pending() const { return pending_; }

private:
    ObservationToken(std::weak_ptr<const void> owner, Observable<T>& property, Action action)
        : owner_(std::move(owner)), property_(&property), action_(std::move(action))
    {
    }

    void observe()
    {
        if (owner_.expired())
            return;
        // Shared by the watch and its task, so a list is copied once per arming.
        auto armedValue = std::make_shared<const T>(property_->get());
        std::weak_ptr<ObservationToken> weak = this->weak_from_this();
        watch_ = property_->observe([weak, armedValue](const T&, const T&) {
            auto self = weak.lock();
            if (!self || self->pending_)
                return;
            self->pending_ = true;
            self->watch_.reset(); // spent: nothing more until re-armed
            runOnMainThread([weak, armedValue]() {
                if (auto token = weak.lock())
                    token->fireAndReobserve(*armedValue);
            });
        });
    }

    void fireAndReobserve(const T& previous)
    {
        pending_ = false;
        if (owner_.expired())
            return;
        const T now = property_->get();
        if (action_)
            action_(now, previous);
        observe();
    }

    std::weak_ptr<const void> owner_;
    Observable<T>* property_;
    Action action_;
    Subscription watch_;
    bool pending_ = false;
};

// The participant record's user id as tracked: its mivoID when in 1..4294967295.
template <class Participant>
std::optional<std::uint32_t> trackedUserId(const Participant& p)
{
    const std::int64_t id = static_cast<std::int64_t>(p.mivoID.get());
    if (id < 1 || id > 0xffffffffLL)
        return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

template <class Participant, class T>
class ParticipantObservationToken : public std::enable_shared_from_this<ParticipantObservationToken<Participant, T>> {
public:
    using KeyPath = std::function<Observable<T>&(Participant&)>;
    using Action = std::function<void(const T& newValue, const T& previousValue, const std::shared_ptr<Participant>&)>;

    static std::shared_ptr<ParticipantObservationToken> make(KeyPath keyPath, Action action)
    {
        return std::shared_ptr<ParticipantObservationToken>(new ParticipantObservationToken(std::move(keyPath), std::move(action)));
    }

    void addParticipant(const std::shared_ptr<Participant>& participant)
    {
        if (!participant)
            return;
        const auto id = trackedUserId(*participant);
        if (!id)
            return;
        // One chain per record: an earlier one, filed under an id the record
        // has since left, ends here.
        if (auto earlier = findEntry(*participant); earlier != observers_.end())
            observers_.erase(earlier);
        // A re-keyed record whose chain still sits under this id moves on
        // to its own id rather than being silenced by the newcomer.
        if (auto it = observers_.find(*id); it != observers_.end())
            refile(it->second);
        auto entry = std::make_shared<Entry>();
        entry->participant = participant;
        entry->userID = *id;
        observers_[*id] = entry; // replaces (and so ends) any earlier chain of this id
        arm(entry);
    }

    void removeParticipant(const std::shared_ptr<Participant>& participant)
    {
        if (!participant)
            return;
        if (auto it = findEntry(*participant); it != observers_.end())
            observers_.erase(it);
    }

    std::size_t trackedCount() const { return observers_.size(); }

private:
    // One participant's live chain; its identity tells a chain whether it is still the current one.
    struct Entry {
        std::weak_ptr<Participant> participant;
        std::uint32_t userID = 0; // the key this entry is filed under in observers_
        Subscription watch;
        bool pending = false;
    };
    using Observers = std::map<std::uint32_t, std::shared_ptr<Entry>>;

    // The entry of this record: under its current id, or (re-keyed and not
    // yet fired since) under the id it was filed with.
    typename Observers::iterator findEntry(const Participant& participant)
    {
        auto holds = [&participant](const std::shared_ptr<Entry>& e) { return e->participant.lock().get() == &participant; };
        if (const auto id = trackedUserId(participant)) {
            auto it = observers_.find(*id);
            if (it != observers_.end() && holds(it->second))
                return it;
        }
        for (auto it = observers_.begin(); it != observers_.end(); ++it)
            if (holds(it->second))
                return it;
        return observers_.end();
    }

    // Files the entry under its record's current id when that id is valid
    // and differs from the one it is filed under. A chain already filed under
    // the new id is replaced, as adding a record under that id would. Takes
    // its own reference: the caller's may live in the node it erases.
    void refile(std::shared_ptr<Entry> entry)
    {
        auto participant = entry->participant.lock();
        if (!participant)
            return;
        const auto id = trackedUserId(*participant);
        if (!id || *id == entry->userID)
            return;
        auto it = observers_.find(entry->userID);
        if (it != observers_.end() && it->second == entry)
            observers_.erase(it);
        entry->userID = *id;
        observers_[*id] = entry;
    }

    ParticipantObservationToken(KeyPath keyPath, Action action) : keyPath_(std::move(keyPath)), action_(std::move(action)) {}

    void arm(const std::shared_ptr<Entry>& entry)
    {
        auto participant = entry->participant.lock();
        if (!participant)
            return;
        T armedValue = keyPath_(*participant).get();
        std::weak_ptr<ParticipantObservationToken> weakToken = this->weak_from_this();
        std::weak_ptr<Entry> weakEntry = entry;
        entry->watch = keyPath_(*participant).observe([weakToken, weakEntry, armedValue](const T&, const T&) {
            auto e = weakEntry.lock();
            auto token = weakToken.lock();
            if (!e || !token || e->pending)
                return;
            e->pending = true;
            auto p = e->participant.lock();
            e->watch.reset();
            // The pending chain holds its token and participant until it has run.
            runOnMainThread([token, e, p, armedValue]() { token->fireAndReobserve(e, p, armedValue); });
        });
    }

    void fireAndReobserve(const std::shared_ptr<Entry>& entry, const std::shared_ptr<Participant>& participant,
                          const T& previous)
    {
        entry->pending = false;
        if (!participant)
            return;
        auto it = observers_.find(entry->userID);
        if (it == observers_.end() || it->second != entry)
            return; // removed, or removed and added again: this chain ends
        // A record without a valid id sends nothing but stays followed, so a
        // later id brings its messages back.
        const bool tracked = trackedUserId(*participant).has_value();
        if (tracked)
            refile(entry); // re-keyed since the last firing
        if (tracked && action_) {
            const T now = keyPath_(*participant).get();
            action_(now, previous, participant);
        }
        arm(entry);
    }

    KeyPath keyPath_;
    Action action_;
    Observers observers_;
};

// A participant token of any value type, driven alike by the engine.
template <class Participant>
class AnyParticipantObservationToken {
public:
    template <class T>
    explicit AnyParticipantObservationToken(std::shared_ptr<ParticipantObservationToken<Participant, T>> token)
        : _addParticipant([token](const std::shared_ptr<Participant>& p) { token->addParticipant(p); }),
          _removeParticipant([token](const std::shared_ptr<Participant>& p) { token->removeParticipant(p); })
    {
    }
    void addParticipant(const std::shared_ptr<Participant>& p) const { _addParticipant(p); }
    void removeParticipant(const std::shared_ptr<Participant>& p) const { _removeParticipant(p); }

private:
    std::function<void(const std::shared_ptr<Participant>&)> _addParticipant;
    std::function<void(const std::shared_ptr<Participant>&)> _removeParticipant;
};

} // namespace mivo
