#pragma once
// Keeps the participant-bound outputs filled: one pass re-binds manual
// outputs whose participant rejoined, keeps or clears manual outputs whose
// participant left, and fills every auto-assign output with the first
// eligible participant not shown elsewhere, in list order.
//
// A pass asked for while one runs is not lost: it sets a rerun flag, and
// the running pass goes round once more when it ends. Main thread only;
// notifications and departures may come from any thread and only queue work.

#include "streams/StreamManagerModel.h"

#include "participants/Participant.h"
#include "core/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mivo {

class AutoAssigner : public std::enable_shared_from_this<AutoAssigner> {
public:
    // The registry as the pass reads it; replaceable (tests).
    struct Registry {
        std::function<std::vector<MOSCParticipantPtr>()> participants;
        // Listed record for the id, none when absent; never creates one.
        std::function<MOSCParticipantPtr(std::int64_t)> participantWithMivoID;
    };
    static Registry defaultRegistry();

    // Becomes the model's evaluator and the rules' change hook, and follows
    // the participant notifications.
    static std::shared_ptr<AutoAssigner> install(const std::shared_ptr<StreamManagerModel>& model,
                                                 Registry registry = defaultRegistry());
    ~AutoAssigner();

    void evaluateAutoAssignments();
    // A user left: every output showing them forces its loss picture and
    // enters an expected loss; assignments wait for the next pass.
    void participantDidLeave(std::int64_t mivoID);

    // True while a pass runs.
    const Observable<bool>& isEvaluatingAutoAssign() const { return evaluating_; }
    // Passes run since installation (including reruns).
    int passCount() const { return passes_; }

    // Reruns in a row after which a pass stops asking for more (a loop
    // between a stream's reaction and the pass would otherwise never end).
    static constexpr int kMaxReruns = 8;

private:
    AutoAssigner(std::weak_ptr<StreamManagerModel> model, Registry registry)
        : model_(std::move(model)), registry_(std::move(registry))
    {
    }
    void attach();
    void schedule();
    void runPass(StreamManagerModel& model);

    std::weak_ptr<StreamManagerModel> model_;
    Registry registry_;
    Observable<bool> evaluating_{false};
    bool rerunRequested_ = false;
    int passes_ = 0;
    std::vector<Subscription> subs_;
};

} // namespace mivo
