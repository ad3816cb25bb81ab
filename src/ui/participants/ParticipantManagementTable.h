#pragma once
// The participant table of the Participants tab: a table view over
// ParticipantTableModel, painted by ParticipantCellDelegate, in the shared
// table look, its column widths kept under "TableColumnWidths_ParticipantTable".
//
// Column widths: "Name" 200, "Mivo ID" 100, "Role" between 80 and 170,
// "Properties" 100, "Status" 170, "Output Assignment" 110, each output 20;
// a column whose heading needs more starts as wide as its heading.
// A row is 40 points high, taller when its participant is on more outputs
// than one status line fits. While shown, the statuses follow the 0.3 s tick
// of the output views, and every row's avatar is looked up again.

#include "participants/Participant.h"

#include "core/Observable.h"

#include <QWidget>

#include <unordered_set>
#include <vector>

class QTableView;

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class AvatarStore;
class ParticipantCellDelegate;
class ParticipantTableModel;

class ParticipantManagementTable : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTableName = "ParticipantTable";
    static constexpr int kOutputColumnWidth = 20;
    static constexpr int kRoleMinWidth = 80;
    static constexpr int kRoleMaxWidth = 170;

    explicit ParticipantManagementTable(StreamManagerModel& streams, QWidget* parent = nullptr);
    ~ParticipantManagementTable() override;

    void setParticipants(const std::vector<MOSCParticipantPtr>& participants);

    QTableView* table() const { return table_; }
    ParticipantTableModel* model() const { return model_; }
    AvatarStore* avatars() const { return avatars_; }
    // The default width of a fixed column (0 to 5).
    static int defaultColumnWidth(int column);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void outputColumnsInserted(int first, int last);
    void clampRoleWidth(int logical, int newSize);
    void applyRowHeights();

    AvatarStore* avatars_ = nullptr;
    ParticipantTableModel* model_ = nullptr;
    ParticipantCellDelegate* delegate_ = nullptr;
    QTableView* table_ = nullptr;
    Subscription tick_;
    std::unordered_set<const MOSCParticipant*> tallRows_;
};

} // namespace mivo::ui
