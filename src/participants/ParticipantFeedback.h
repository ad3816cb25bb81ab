#pragma once
// The change-driven OSC messages of the participant model: per-participant
// feedback on the records of `subscribed`, the "list" stream, "listCleared",
// and the gallery and spotlight orders.
//
// Every watch is armed with the value it last saw. The first change after
// arming schedules one main-thread task; the task reads the current value,
// sends what the change calls for (new value, and the value from arming),
// and arms again. So a burst of changes costs one task and one message.

#include "participants/Participant.h"
#include "participants/ParticipantManagerModel.h"

#include "osc/OscTypes.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mivo {

// Runs `fn` on the main thread in a later turn (the program's clock).
void scheduleFeedbackTask(std::function<void()> fn);

class ParticipantFeedback {
public:
    template <class T>
    using WordChooser = std::function<std::optional<int>(const T& newValue, const T& previous)>;
    template <class T>
    using ArgumentMaker = std::function<OscValues(const T& newValue, const T& previous)>;

    explicit ParticipantFeedback(MOSCParticipantManagerModel& model);
    ~ParticipantFeedback();
    ParticipantFeedback(const ParticipantFeedback&) = delete;
    ParticipantFeedback& operator=(const ParticipantFeedback&) = delete;

    // One per-participant message family on one record field.
    template <class T>
    void addUserMessage(QStringList words, Observable<T> MOSCParticipant::*field, WordChooser<T> chooser,
                        ArgumentMaker<T> maker);

    // Starts following `subscribed`: records entering it are watched (a
    // record whose mivoID is no SDK user id, 1 to 4294967295, is not), those
    // leaving it are dropped. Entering sends nothing.
    void followSubscribed();
    // The "list" stream and "listCleared" on `subscribed`.
    void watchList();
    // "galleryOrder" and "spotOrder" on the two id lists.
    void watchOrders();

    // The seven values of one "list" message after the four leading ones.
    OscValues listArguments(const MOSCParticipant& record) const;
    void sendList(const MOSCParticipantPtr& record) const;
    void sendGalleryOrder() const;
    void sendSpotOrder() const;

    // Number of records currently watched (tests).
    std::size_t watchedCount() const { return tracked_.size(); }

private:
    struct Chain {
        virtual ~Chain() = default;
    };
    template <class T>
    struct TypedChain;
    struct Registration {
        QStringList words;
        std::function<std::shared_ptr<Chain>(const MOSCParticipantPtr&)> arm;
    };
    struct ListWatch;
    struct OrderWatch;

    void track(const MOSCParticipantPtr& record);
    void untrack(const MOSCParticipant* record);
    void sendChosen(const MOSCParticipantPtr& record, const QStringList& words, std::optional<int> index,
                    const OscValues& extras) const;

    MOSCParticipantManagerModel& model_;
    std::vector<Registration> registrations_;
    std::unordered_map<const MOSCParticipant*, std::vector<std::shared_ptr<Chain>>> tracked_;
    Subscription subscribedFollow_;
    std::unique_ptr<ListWatch> list_;
    std::unique_ptr<OrderWatch> gallery_;
    std::unique_ptr<OrderWatch> spotlight_;
};

// ---- template members ----

template <class T>
struct ParticipantFeedback::TypedChain : ParticipantFeedback::Chain {
    std::weak_ptr<MOSCParticipant> record;
    Observable<T> MOSCParticipant::*field = nullptr;
    T previous{};
    bool pending = false;
    Subscription watch;
};

template <class T>
void ParticipantFeedback::addUserMessage(QStringList words, Observable<T> MOSCParticipant::*field,
                                         WordChooser<T> chooser, ArgumentMaker<T> maker)
{
    Registration r;
    r.words = words;
    r.arm = [this, words, field, chooser = std::move(chooser),
             maker = std::move(maker)](const MOSCParticipantPtr& record) -> std::shared_ptr<Chain> {
        auto chain = std::make_shared<TypedChain<T>>();
        chain->record = record;
        chain->field = field;
        chain->previous = ((*record).*field).get();
        std::weak_ptr<TypedChain<T>> weak = chain;
        chain->watch = ((*record).*field).observe([this, weak, words, chooser, maker](const T&, const T&) {
            auto c = weak.lock();
            if (!c || c->pending)
                return;
            c->pending = true;
            scheduleFeedbackTask([this, weak, words, chooser, maker] {
                auto c2 = weak.lock();
                auto rec = c2 ? c2->record.lock() : nullptr;
                if (!c2 || !rec)
                    return; // the record left `subscribed` meanwhile
                const T now = ((*rec).*(c2->field)).get();
                const std::optional<int> index = chooser ? chooser(now, c2->previous) : std::optional<int>(0);
                if (index)
                    sendChosen(rec, words, index, maker ? maker(now, c2->previous) : OscValues{});
                c2->previous = ((*rec).*(c2->field)).get();
                c2->pending = false;
            });
        });
        return chain;
    };
    registrations_.push_back(std::move(r));
}

} // namespace mivo
