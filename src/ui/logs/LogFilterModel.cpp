/*
 * Feeds a table view from a log by counting the announced changes and applying them in batches.
 * The signal handlers add to pending counters and schedule a flush, which turns the counters into
 * row removals and insertions. Rows and log share one running numbering: a line's index in the log
 * is its number minus `frontSeq_`. When the counters do not match the log's size, the rows are
 * rebuilt from the whole log.
 */
#include "LogFilterModel.h"

#include "LogText.h"

#include <QColor>
#include <QFontDatabase>

#include <algorithm>

namespace mivo {

namespace {
const QColor kErrorColour(0xff, 0x45, 0x3a);
const QColor kWarningColour(0xff, 0xd6, 0x0a);
} // namespace

LogFilterModel::LogFilterModel(MOSCLoggingModel& log, std::optional<MOSCLogGroup> group, QObject* parent)
    : QAbstractTableModel(parent), log_(&log), group_(group),
      timeFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    connect(&log, &MOSCLoggingModel::linesRemovedFromFront, this, &LogFilterModel::onRemovedFromFront);
    connect(&log, &MOSCLoggingModel::linesAppended, this, &LogFilterModel::onAppended);
    connect(&log, &MOSCLoggingModel::linesReset, this, &LogFilterModel::onReset);
    // A new level can admit or drop lines anywhere in the log, which front and end changes cannot
    // express.
    connect(&log, &MOSCLoggingModel::levelChanged, this, [this](int) { rebuild(); });
    // Clears the rows at once; `log_` is a QPointer and becomes null, so a later rebuild leaves
    // the table empty.
    connect(&log, &QObject::destroyed, this, [this]() {
        beginResetModel();
        rows_.clear();
        endResetModel();
    });
    rebuild();
}

LogFilterModel::~LogFilterModel() = default;

// With level 2 chosen, levels up to 2 pass, and so does Always. The group test comes first, so an
// Always line of another group stays hidden.
bool LogFilterModel::isShown(const MOSCLoggingMessage& line, int chosenLevel, std::optional<MOSCLogGroup> group)
{
    if (group && line.group != *group)
        return false;
    return line.level <= chosenLevel || line.level == MISOLibLogLevelAlways;
}

void LogFilterModel::setGroup(std::optional<MOSCLogGroup> group)
{
    if (group == group_)
        return;
    group_ = group;
    rebuild();
}

// A running timer keeps the delay it was started with, unless the new interval is zero or less,
// which flushes now.
void LogFilterModel::setBatchInterval(Duration interval)
{
    batchInterval_ = interval;
    if (interval <= Duration::zero())
        flushPending();
}

void LogFilterModel::onRemovedFromFront(int count)
{
    // A pending reset rereads the whole log, so counts on top of it would be counted twice.
    if (!pendingReset_)
        pendingRemoved_ += std::uint64_t(count);
    schedule();
}

void LogFilterModel::onAppended(int count)
{
    if (!pendingReset_)
        pendingAppended_ += std::uint64_t(count);
    schedule();
}

void LogFilterModel::onReset()
{
    pendingReset_ = true;
    pendingRemoved_ = pendingAppended_ = 0;
    schedule();
}

void LogFilterModel::schedule()
{
    if (batchInterval_ <= Duration::zero()) {
        flushPending();
        return;
    }
    // A running timer is not restarted, so a steady flow of lines cannot keep putting the flush
    // off.
    if (!batchTimer_.isActive())
        batchTimer_.start(batchInterval_, false, [this]() { flushPending(); });
}

void LogFilterModel::flushPending()
{
    // A direct call can arrive while the timer is still running; stopping it avoids a second,
    // empty flush.
    batchTimer_.stop();
    if (!hasPending())
        return;
    if (!log_ || pendingReset_) {
        rebuild();
        emit batchApplied(int(rows_.size()), int(rows_.size()));
        return;
    }
    const auto& lines = log_->messages();
    const std::uint64_t appended = std::exchange(pendingAppended_, 0);
    frontSeq_ += std::exchange(pendingRemoved_, 0);
    endSeq_ += appended;
    // Example: from front 10 and end 110, 5 removed and 20 appended give 15 and 130, so the log
    // must hold 115 lines.
    if (endSeq_ < frontSeq_ || endSeq_ - frontSeq_ != lines.size()) {
        // The announcements do not add up to the log as it stands: start over.
        rebuild();
        emit batchApplied(int(appended), int(rows_.size()));
        return;
    }

    // Rows whose lines have left the log go as one removal at the front.
    const auto firstKept =
        std::find_if(rows_.begin(), rows_.end(), [this](const Row& r) { return r.seq >= frontSeq_; });
    const auto trimmed = std::distance(rows_.begin(), firstKept);
    // Qt takes an inclusive row range, so an empty removal, with last row -1, must be skipped.
    if (trimmed > 0) {
        beginRemoveRows({}, 0, int(trimmed) - 1);
        rows_.erase(rows_.begin(), firstKept);
        endRemoveRows();
    }

    // New lines that pass the filter go as one insertion at the end.
    const int level = log_->level();
    // Gathered first, because beginInsertRows needs the final count before `rows_` changes.
    std::vector<Row> added;
    // Lines that came and went within one batch are skipped. From front 0 and end 100, 150
    // appended and 120 removed give 120 and 250: the new lines start at 100, but the loop starts
    // at 120.
    for (std::uint64_t seq = std::max(frontSeq_, endSeq_ - appended); seq < endSeq_; ++seq) {
        const MOSCLoggingMessagePtr& line = lines[std::size_t(seq - frontSeq_)];
        if (isShown(*line, level, group_))
            added.push_back(Row{seq, line});
    }
    if (!added.empty()) {
        const int first = int(rows_.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        for (auto& r : added)
            rows_.push_back(std::move(r));
        endInsertRows();
    }
    emit batchApplied(int(appended), int(added.size()));
}

void LogFilterModel::rebuild()
{
    batchTimer_.stop();
    pendingReset_ = false;
    pendingRemoved_ = pendingAppended_ = 0;
    beginResetModel();
    rows_.clear();
    // Numbering goes on from the old end: after end 130, a log of 3 lines gets 130 to 132 and the
    // end becomes 133.
    frontSeq_ = endSeq_;
    if (log_) {
        const auto& lines = log_->messages();
        const int level = log_->level();
        std::uint64_t seq = frontSeq_;
        for (const auto& line : lines) {
            if (isShown(*line, level, group_))
                rows_.push_back(Row{seq, line});
            ++seq;
        }
        endSeq_ = seq;
    }
    endResetModel();
}

// The pointers are borrowed from the rows, so do not keep them past the next flush or rebuild.
std::vector<const MOSCLoggingMessage*> LogFilterModel::shownLines() const
{
    std::vector<const MOSCLoggingMessage*> out;
    out.reserve(rows_.size());
    for (const auto& r : rows_)
        out.push_back(r.line.get());
    return out;
}

// A valid parent asks for the children of a cell, and a table has none.
int LogFilterModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int LogFilterModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LogFilterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size())
        return {};
    const MOSCLoggingMessage& line = *rows_[std::size_t(index.row())].line;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn: return logTimeText(line.date);
        case GroupColumn: return logGroupWord(line.group);
        case LevelColumn: return logLevelWord(line.level);
        case TextColumn: return line.message;
        default: return {};
        }
    case Qt::ToolTipRole:
        return index.column() == TextColumn ? QVariant(line.message) : QVariant();
    case Qt::ForegroundRole:
        if (line.level == MISOLibLogLevelError)
            return kErrorColour;
        if (line.level == MISOLibLogLevelWarning)
            return kWarningColour;
        // An empty value leaves the colour to the view.
        return {};
    case Qt::FontRole:
        if (index.column() == TimeColumn)
            return timeFont_;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

} // namespace mivo
