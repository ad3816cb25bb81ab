#pragma once
// The Participants tab's state without widgets: the search text, the active
// filters and the list the table shows, kept in step with the registry.
//
// The list is recomputed on each of: a change of the search text or of the
// filters, a change of the registry's participant list, the hosts-changed
// and filter-property-changed notifications, and every appearance of the
// tab. A burst of these (a hundred audio changes, say) is folded into one
// pass in a later turn of the event loop; while the tab is hidden a pass
// waits for its next appearance, which recomputes anyway.
//
// Opening the tab (the navigation's selection becoming the Participants
// screen, or being it at the tab's first display) asks the registry's model
// to refresh its spotlight list, its pinned lists and the spotlight and pin
// capabilities, in that order, once per opening.
//
// Main thread only.

#include "ui/participants/ParticipantFilters.h"
#include "ui/shell/Navigation.h"

#include "participants/ParticipantManagerModel.h"

#include "core/Observable.h"

#include <cstdint>
#include <memory>

namespace mivo::ui {

class ParticipantListState {
public:
    ParticipantListState(MOSCParticipantManagerModel& model, GlobalNavigationController& navigation);
    ~ParticipantListState();
    ParticipantListState(const ParticipantListState&) = delete;
    ParticipantListState& operator=(const ParticipantListState&) = delete;

    Observable<QString> participantQuery{QString()};
    Observable<ActiveParticipantFilters> activeFilters{ActiveParticipantFilters{}};
    // The rows of the table: always the result of the last pass.
    Observable<std::vector<MOSCParticipantPtr>> filteredParticipants{std::vector<MOSCParticipantPtr>{}};

    bool filter(ParticipantManagementFilters f) const { return activeFilters.get()[std::size_t(f)]; }
    void setFilter(ParticipantManagementFilters f, bool on);

    // The tab came on screen (true) or left it (false). Coming on screen
    // recomputes at once; the first time, it also opens the tab when the
    // Participants screen is already selected.
    void setShown(bool shown);
    bool shown() const { return shown_; }

    // One pass: recomputes `filteredParticipants` now.
    void setFilteredParticipants();
    // Passes run so far, and whether one is waiting.
    std::uint64_t passes() const { return passes_; }
    bool passPending() const { return pending_; }

private:
    void schedule();
    void selectionChanged(AppScreen screen);
    void open();

    MOSCParticipantManagerModel& model_;
    GlobalNavigationController& navigation_;
    std::shared_ptr<ParticipantListState*> self_;
    bool shown_ = false;
    bool displayedOnce_ = false;
    bool pending_ = false;   // a pass is queued for the next turn
    bool openedForSelection_ = false;
    std::uint64_t passes_ = 0;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
