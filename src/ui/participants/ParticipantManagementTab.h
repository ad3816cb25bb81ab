#pragma once
// The Participants tab: a header row (search field and the four filter
// toggles) above the participant table, 10 points apart. The list it
// shows, its filters and its refresh on opening live in
// ParticipantListState; the table and its output check boxes in
// ParticipantManagementTable. It sends nothing to the meeting itself.

#include "core/Observable.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLineEdit;

namespace mivo {
class MOSCParticipantManagerModel;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

class GlobalNavigationController;
class ParticipantFilterToggle;
class ParticipantListState;
class ParticipantManagementTable;

class ParticipantManagementTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchFieldWidth = 300;

    ParticipantManagementTab(MOSCParticipantManagerModel& participants, StreamManagerModel& streams,
                             GlobalNavigationController& navigation, QWidget* parent = nullptr);
    ~ParticipantManagementTab() override;

    ParticipantListState& state() { return *state_; }
    QLineEdit* searchField() const { return search_; }
    const std::vector<ParticipantFilterToggle*>& filterToggles() const { return toggles_; }
    ParticipantManagementTable* table() const { return table_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::unique_ptr<ParticipantListState> state_;
    QLineEdit* search_ = nullptr;
    std::vector<ParticipantFilterToggle*> toggles_;
    ParticipantManagementTable* table_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
