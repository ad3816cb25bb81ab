#pragma once
// The rows a log window shows: the lines of the in-memory log that pass the
// window's group filter and the log's chosen level, kept in step with the
// log incrementally.
//
// The log grows at the end and loses lines at the front; the model follows
// those changes without rescanning the log: changes are gathered and applied
// at most once per batch interval, as one removal at the front and one
// insertion at the end. Only a change of filter or a replaced log rebuilds
// the rows from the whole log.

#include "core/Clock.h"
#include "core/Logging.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace mivo {

class LogFilterModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn = 0, GroupColumn, LevelColumn, TextColumn, ColumnCount };

    // Longest wait between a change of the log and the rows that show it.
    static constexpr Duration kDefaultBatchInterval = std::chrono::milliseconds(50);

    explicit LogFilterModel(MOSCLoggingModel& log, std::optional<MOSCLogGroup> group = MOSCLogGroup::General,
                            QObject* parent = nullptr);
    ~LogFilterModel() override;

    // Whether a line is shown: of the chosen group (none: any group), and of
    // a level at or below the chosen one, or Always.
    static bool isShown(const MOSCLoggingMessage& line, int chosenLevel, std::optional<MOSCLogGroup> group);

    std::optional<MOSCLogGroup> group() const { return group_; }
    void setGroup(std::optional<MOSCLogGroup> group);

    // Zero applies every change of the log as soon as it is announced.
    void setBatchInterval(Duration interval);
    Duration batchInterval() const { return batchInterval_; }
    // Applies the changes gathered so far now.
    void flushPending();
    bool hasPending() const { return pendingReset_ || pendingRemoved_ > 0 || pendingAppended_ > 0; }

    // The shown lines, in log order (rows as last applied).
    const MOSCLoggingMessage& lineAt(int row) const { return *rows_[std::size_t(row)].line; }
    std::vector<const MOSCLoggingMessage*> shownLines() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // After a batch was applied: how many lines the log gained and how many
    // of them became rows.
    void batchApplied(int linesAddedToLog, int rowsAdded);

private:
    void onRemovedFromFront(int count);
    void onAppended(int count);
    void onReset();
    void schedule();
    void rebuild();

    struct Row {
        std::uint64_t seq; // position in the log's whole history
        MOSCLoggingMessagePtr line;
    };

    QPointer<MOSCLoggingModel> log_;
    std::optional<MOSCLogGroup> group_;
    QFont timeFont_; // digits of equal width for the time column
    std::deque<Row> rows_;
    // The log as last applied: sequence numbers of its first line and one past its last.
    std::uint64_t frontSeq_ = 0;
    std::uint64_t endSeq_ = 0;

    std::uint64_t pendingRemoved_ = 0;
    std::uint64_t pendingAppended_ = 0;
    bool pendingReset_ = false;
    Duration batchInterval_ = kDefaultBatchInterval;
    Timer batchTimer_;
};

} // namespace mivo
