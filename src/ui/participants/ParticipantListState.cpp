/*
 * Keeps the filtered participant list in step with its inputs and tells the registry's model when
 * the tab is opened. Changes of the query, the filters, the participant list and two notifications
 * all go through `schedule`, which queues at most one pass; `setShown(true)` runs its pass
 * directly. Opening can be reached from the tab selection or from the first display, in either
 * order, and `openedForSelection_` is the flag both paths share so that one selection opens once.
 */
#include "ui/participants/ParticipantListState.h"

#include "participants/SdkAccess.h"

#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

namespace mivo::ui {

namespace {
// The meeting type the SDK reports for a webinar.
constexpr int kWebinarMeetingType = 3;
} // namespace

ParticipantListState::ParticipantListState(MOSCParticipantManagerModel& model, GlobalNavigationController& navigation)
    : model_(model), navigation_(navigation), self_(std::make_shared<ParticipantListState*>(this))
{
    auto later = [this](const auto&, const auto&) { schedule(); };
    subscriptions_.push_back(participantQuery.observe(later));
    subscriptions_.push_back(activeFilters.observe(later));
    subscriptions_.push_back(model_.participants.observe(later));
    auto& center = NotificationCenter::shared();
    for (const char* name : {MOSCHostsChangedNotification, MOSCParticipantFilterPropertyChangedNotification})
        subscriptions_.push_back(center.addObserver(QString::fromLatin1(name), [this](const Notification&) { schedule(); }));
    subscriptions_.push_back(
        navigation_.selectedTab.observe([this](AppScreen screen, AppScreen) { selectionChanged(screen); }));
}

ParticipantListState::~ParticipantListState() = default;

void ParticipantListState::setFilter(ParticipantManagementFilters f, bool on)
{
    // Edits a copy and assigns the whole set, since the observers hang on `activeFilters` itself,
    // not on its elements.
    ActiveParticipantFilters filters = activeFilters.get();
    filters[std::size_t(f)] = on;
    activeFilters = filters;
}

void ParticipantListState::setShown(bool shown)
{
    if (shown_ == shown)
        return;
    shown_ = shown;
    if (!shown)
        return;
    setFilteredParticipants();
    if (!displayedOnce_) {
        displayedOnce_ = true;
        if (navigation_.selectedTab.get() == AppScreen::participantManagement && !openedForSelection_)
            open();
    }
}

void ParticipantListState::schedule()
{
    // Hidden: the next appearance recomputes.
    if (!shown_ || pending_)
        return;
    pending_ = true;
    // The queued call holds only a weak reference to `self_`: if the state is destroyed before it
    // runs, `lock` fails and nothing is touched.
    std::weak_ptr<ParticipantListState*> weak = self_;
    runOnMainThread([weak] {
        if (auto self = weak.lock()) {
            (*self)->pending_ = false;
            // `pending_` is already false here, so a change made during the pass can queue
            // another. A tab hidden since the call was queued skips the pass.
            if ((*self)->shown_)
                (*self)->setFilteredParticipants();
        }
    });
}

void ParticipantListState::setFilteredParticipants()
{
    ++passes_;
    const bool isWebinar = participants::sdk::meetingType() == kWebinarMeetingType;
    filteredParticipants =
        filterParticipants(model_.participants.get(), activeFilters.get(), participantQuery.get(), isWebinar);
}

void ParticipantListState::selectionChanged(AppScreen screen)
{
    if (screen != AppScreen::participantManagement) {
        // Leaving re-arms the opening for the next selection.
        openedForSelection_ = false;
        return;
    }
    // The first display may have opened it already (it comes first when
    // the screen's view is made on selection).
    if (!openedForSelection_)
        open();
}

void ParticipantListState::open()
{
    openedForSelection_ = true;
    model_.updateSpotlitUsers();
    model_.enqueuePinnedUserListRefresh(false);
    model_.refreshSpotlightAndPinCapabilities();
}

} // namespace mivo::ui
