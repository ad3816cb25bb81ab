#pragma once
// The rows and columns of the participant table.
//
// One row per participant of the list it is given, identified by the
// participant object: a new list is diffed against the rows by identity, so
// an equal list changes nothing, a join inserts one row and a leave removes
// one. A change of a participant's name, id, role, microphone, camera or
// hand repaints that participant's cell alone.
//
// Columns: "Name", "Mivo ID", "Role", "Properties", "Status", "Output
// Assignment" (a heading with empty cells), then one column per output in
// the stream list's order, titled by its 1-based position; they follow the
// outputs' additions, removals and reordering (titles renumbered).
//
// An output column's cell is a check box: on when the output's current
// participant is the row's participant (whatever put it there). It can be
// used only in the Participant and Screen Share modes without auto-assign.
// The operator's tick puts the participant on the output (auto-assign off)
// and runs the auto-assignment pass; an untick of the participant the
// output shows leaves the output empty and runs the pass. Following the
// outputs never writes back to them.
//
// The "Status" cell lists the status of every output whose current
// participant is the row's participant. States follow the outputs at once;
// the receive-status texts are re-read on `refreshStatuses` (the 0.3 s
// tick) and read "-" until then.
//
// Main thread only.

#include "ui/outputs/StreamStatus.h"

#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include "core/Observable.h"

#include <QAbstractTableModel>

#include <unordered_map>
#include <vector>

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class AvatarStore;

// "Host", "Co-host", "Participant", "Breakout Room Moderator" for the SDK
// roles 1, 2, 3 and 5; empty for any other.
QString userRoleDescription(int role);

class ParticipantTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        nameColumn = 0,
        mivoIDColumn,
        roleColumn,
        propertiesColumn,
        statusColumn,
        outputAssignmentColumn,
        firstOutputColumn,
    };
    static constexpr int kFixedColumns = firstOutputColumn;

    struct StatusLine {
        StreamState state = StreamState::noVideo;
        QString receiveStatus;
    };

    explicit ParticipantTableModel(StreamManagerModel& streams, AvatarStore& avatars, QObject* parent = nullptr);
    ~ParticipantTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Check-state writes on an output column are the operator's ticks.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Replaces the rows, diffed by participant identity.
    void setParticipants(const std::vector<MOSCParticipantPtr>& participants);
    const MOSCParticipantPtr& participant(int row) const { return rows_[std::size_t(row)].participant; }
    int rowOf(const MOSCParticipant* participant) const;
    // The output of an output column; null for the other columns.
    MISOStreamPtr stream(int column) const;
    bool isOutputColumn(int column) const;
    // Whether the check boxes of an output column can be used.
    bool assignmentEnabled(int column) const;
    // The statuses of the outputs that show the row's participant, in output order.
    std::vector<StatusLine> statusLines(int row) const;
    int statusCount(int row) const;
    // The participants that outputs show now (each once).
    std::vector<const MOSCParticipant*> shownParticipants() const;
    AvatarStore& avatars() { return avatars_; }

    // Re-reads the receive-status texts (and frame-size states) of the outputs.
    void refreshStatuses();

    // Row insertions, removals and moves so far (tests, bench).
    std::uint64_t structuralChanges() const { return structuralChanges_; }

signals:
    // Which rows show how many statuses may have changed (an output took
    // another participant, rows or outputs came or went).
    void statusLayoutChanged();

private:
    struct Row {
        MOSCParticipantPtr participant;
        std::vector<Subscription> watches;
    };
    struct Output {
        MISOStreamPtr stream;
        std::vector<Subscription> watches;
        const MOSCParticipant* shown = nullptr; // the stream's participant, compared by identity only
        StreamState state = StreamState::noVideo;
        QString receiveStatus = QStringLiteral("-");
    };

    Row makeRow(const MOSCParticipantPtr& p);
    Output makeOutput(const MISOStreamPtr& s);
    void reindexRows();
    void setOutputs(const std::vector<MISOStreamPtr>& streams);
    void outputParticipantChanged(const MISOStream* stream);
    void outputStateMayHaveChanged(const MISOStream* stream);
    void participantChanged(const MOSCParticipant* p, int column);
    void avatarReady(qint64 mivoID);
    int columnOf(const MISOStream* stream) const;
    void repaintCells(int row, int firstColumn, int lastColumn);
    void repaintColumn(int column);

    StreamManagerModel& streams_;
    AvatarStore& avatars_;
    std::vector<Row> rows_;
    std::unordered_map<const MOSCParticipant*, int> rowIndex_;
    std::vector<Output> outputs_;
    Subscription streamList_;
    std::uint64_t structuralChanges_ = 0;
};

} // namespace mivo::ui
