/*
 * Presents participants as rows and outputs as check-box columns after the six fixed ones, and
 * turns their changes into narrow repaints. `setParticipants` and `setOutputs` remove, move and
 * insert entries to reach a new list, so an entry that stays keeps its observers. These know their
 * participant or stream by pointer and look up the present row or column when they fire. An output
 * caches whom it shows, its state and its status text; cells are answered from that cache, so it
 * has to be updated before a repaint is signalled. `statusLayoutChanged` goes out when rows or
 * their status line counts may have changed.
 */
#include "ui/participants/ParticipantTableModel.h"

#include "ui/participants/AvatarStore.h"
#include "ui/participants/IdentityDiff.h"
#include "ui/shell/ColumnWidthPersistence.h"

#include "streams/StreamManagerModel.h"

#include <algorithm>
#include <unordered_set>

namespace mivo::ui {

namespace {

const QString& fixedColumnTitle(int column)
{
    static const QString titles[] = {QStringLiteral("Name"),       QStringLiteral("Mivo ID"),
                                     QStringLiteral("Role"),       QStringLiteral("Properties"),
                                     QStringLiteral("Status"),     QStringLiteral("Output Assignment")};
    return titles[column];
}

const MOSCParticipant* keyOfRow(const auto& row) { return row.participant.get(); }
const MISOStream* keyOfOutput(const auto& output) { return output.stream.get(); }

} // namespace

// Other codes, 4 and 0 among them, give an empty string, so the Role cell stays blank.
QString userRoleDescription(int role)
{
    switch (role) {
    case 1: return QStringLiteral("Host");
    case 2: return QStringLiteral("Co-host");
    case 3: return QStringLiteral("Participant");
    case 5: return QStringLiteral("Breakout Room Moderator");
    default: return QString();
    }
}

ParticipantTableModel::ParticipantTableModel(StreamManagerModel& streams, AvatarStore& avatars, QObject* parent)
    : QAbstractTableModel(parent), streams_(streams), avatars_(avatars)
{
    setOutputs(streams_.streams.get());
    streamList_ = streams_.streams.observe([this](const auto& now, const auto&) { setOutputs(now); });
    connect(&avatars_, &AvatarStore::avatarReady, this, &ParticipantTableModel::avatarReady);
}

ParticipantTableModel::~ParticipantTableModel() = default;

int ParticipantTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ParticipantTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFixedColumns + int(outputs_.size());
}

bool ParticipantTableModel::isOutputColumn(int column) const
{
    return column >= kFixedColumns && column < kFixedColumns + int(outputs_.size());
}

MISOStreamPtr ParticipantTableModel::stream(int column) const
{
    // Output columns follow the fixed ones: column 7 is `outputs_[1]`. Other columns give null,
    // which `assignmentEnabled` counts as not assignable.
    return isOutputColumn(column) ? outputs_[std::size_t(column - kFixedColumns)].stream : nullptr;
}

bool ParticipantTableModel::assignmentEnabled(int column) const
{
    const auto s = stream(column);
    // `flags` and `setData` both ask this, so a box marked as disabled also refuses a write.
    return s && s->selectionIsParticipant() && !s->isAutoAssign.get();
}

// Finds the row by pointer without dereferencing it. Null and participants filtered out have no
// entry and give -1, which the repaint helper ignores.
int ParticipantTableModel::rowOf(const MOSCParticipant* participant) const
{
    const auto it = rowIndex_.find(participant);
    return it == rowIndex_.end() ? -1 : it->second;
}

int ParticipantTableModel::columnOf(const MISOStream* stream) const
{
    for (std::size_t i = 0; i < outputs_.size(); ++i)
        if (outputs_[i].stream.get() == stream)
            return kFixedColumns + int(i);
    return -1;
}

QVariant ParticipantTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const MOSCParticipant& p = *rows_[std::size_t(index.row())].participant;
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        // Only a missing name gets the placeholder; a name that is present but empty is shown
        // empty.
        case nameColumn: return p.userName.get().value_or(QStringLiteral("-NO NAME"));
        case mivoIDColumn: return QString::asprintf("%lld", static_cast<long long>(p.mivoID.get()));
        case roleColumn: return userRoleDescription(p.role.get());
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole && column == statusColumn) {
        // The cell cuts a long line short; its tooltip has every line whole.
        QStringList lines;
        for (const StatusLine& s : statusLines(index.row()))
            lines << streamStatusText(s.state, s.receiveStatus);
        return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    }
    // Compared with the cached `shown`, not with the stream, so the box agrees with the Status
    // cells, which use the same cache.
    if (role == Qt::CheckStateRole && isOutputColumn(column))
        return outputs_[std::size_t(column - kFixedColumns)].shown == &p ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant ParticipantTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    // Output headings are 1-based positions: section 6 reads "1", section 8 reads "3". The width
    // persistence role gets the same text as the heading.
    if (role == Qt::DisplayRole || role == ColumnWidthPersistenceView::ColumnIdentifierRole)
        return section < kFixedColumns ? fixedColumnTitle(section)
                                       : QString::asprintf("%lld", static_cast<long long>(section - kFixedColumns + 1));
    if (role == Qt::TextAlignmentRole && section >= kFixedColumns)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags ParticipantTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows are never selected.
    if (!isOutputColumn(index.column()))
        return Qt::ItemIsEnabled;
    return assignmentEnabled(index.column()) ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable;
}

// Turns a tick into an assignment. It signals no repaint itself: setting `participant` fires the
// observer from `makeOutput`, and `outputParticipantChanged` updates the cache and the cells.
bool ParticipantTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(rows_.size()) ||
        !assignmentEnabled(index.column()))
        return false;
    const MISOStreamPtr s = stream(index.column());
    const MOSCParticipantPtr& p = rows_[std::size_t(index.row())].participant;
    const bool on = value.toInt() == Qt::Checked;
    // Assigns only on a real change. Unticking a row clears the output only if that row's
    // participant is still the one on it; otherwise nothing happens, yet the write still counts as
    // handled and returns true.
    if (on && s->participant.get() != p) {
        s->isAutoAssign = false;
        s->participant = p;
        streams_.evaluateAutoAssignments();
    } else if (!on && s->participant.get() == p) {
        s->participant = nullptr;
        streams_.evaluateAutoAssignments();
    }
    return true;
}

// ---- rows ----

ParticipantTableModel::Row ParticipantTableModel::makeRow(const MOSCParticipantPtr& p)
{
    Row row{p, {}};
    // The observers keep this pointer and not a row number, because rows move;
    // `participantChanged` looks up the row each time and drops the change if there is none.
    const MOSCParticipant* key = p.get();
    // Each field repaints its own cell: a whole-row change would make the
    // view repaint every visible row.
    auto repaint = [this, key](int column) {
        return [this, key, column](const auto&, const auto&) { participantChanged(key, column); };
    };
    row.watches.push_back(p->userName.observe(repaint(nameColumn)));
    row.watches.push_back(p->role.observe(repaint(roleColumn)));
    row.watches.push_back(p->audioIsOn.observe(repaint(propertiesColumn)));
    row.watches.push_back(p->handIsRaised.observe(repaint(propertiesColumn)));
    row.watches.push_back(p->videoIsOn.observe(repaint(propertiesColumn)));
    // A new ID touches two cells, the number itself and the name cell that carries the avatar, and
    // the avatar is rechecked before either is repainted.
    row.watches.push_back(p->mivoID.observe([this, key](const auto& id, const auto&) {
        avatars_.recheck(id);
        participantChanged(key, nameColumn);
        participantChanged(key, mivoIDColumn);
    }));
    // Its row comes on screen: the avatar is looked up afresh.
    avatars_.recheck(p->mivoID.get());
    return row;
}

// Rebuilds the whole map, since one insertion or removal shifts the number of every row after it.
void ParticipantTableModel::reindexRows()
{
    rowIndex_.clear();
    rowIndex_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rowIndex_.emplace(rows_[i].participant.get(), int(i));
}

void ParticipantTableModel::setParticipants(const std::vector<MOSCParticipantPtr>& participants)
{
    // Nulls and repeats are dropped, keeping the first occurrence: A, null, B, A becomes A, B.
    // `rowIndex_` holds one row per participant, so a repeat would have a row that `rowOf` cannot
    // find.
    std::vector<MOSCParticipantPtr> next;
    next.reserve(participants.size());
    std::unordered_set<const MOSCParticipant*> seen;
    for (const auto& p : participants)
        if (p && seen.insert(p.get()).second)
            next.push_back(p);
    const std::uint64_t before = structuralChanges_;
    // Each callback changes `rows_` between the begin and end calls that Qt needs to keep views
    // and persistent indexes in step.
    diffByIdentity(
        rows_, next, [](const Row& r) { return keyOfRow(r); },
        [this](int first, int last) {
            beginRemoveRows({}, first, last);
            rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
            endRemoveRows();
            ++structuralChanges_;
        },
        [this](int from, int to) {
            // Meant for moves towards the top, `to` below `from`: Qt's destination is the row to
            // insert before, counted before the move, and for 4 to 1 that equals the index used
            // after the erase. For a downward move the two would differ by one.
            beginMoveRows({}, from, from, {}, to);
            Row moved = std::move(rows_[std::size_t(from)]);
            rows_.erase(rows_.begin() + from);
            rows_.insert(rows_.begin() + to, std::move(moved));
            endMoveRows();
            ++structuralChanges_;
        },
        [this, &next](int at, int end) {
            // `end` is exclusive while Qt wants the last row: 3 to 5 announces rows 3 and 4.
            beginInsertRows({}, at, end - 1);
            std::vector<Row> added;
            added.reserve(std::size_t(end - at));
            for (int i = at; i < end; ++i)
                added.push_back(makeRow(next[std::size_t(i)]));
            rows_.insert(rows_.begin() + at, std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
            // Kept current before the views hear of the rows.
            reindexRows();
            endInsertRows();
            ++structuralChanges_;
        });
    if (structuralChanges_ != before) {
        // Removals and moves have not touched the map. It has to be right before the signal, whose
        // receiver asks `rowOf` for the rows to resize.
        reindexRows();
        emit statusLayoutChanged();
    }
}

void ParticipantTableModel::participantChanged(const MOSCParticipant* p, int column)
{
    const int row = rowOf(p);
    if (row < 0)
        return;
    repaintCells(row, column, column);
    // A camera switched on or off changes the statuses of its outputs.
    if (column == propertiesColumn)
        for (const auto& o : outputs_)
            if (o.shown == p)
                outputStateMayHaveChanged(o.stream.get());
}

void ParticipantTableModel::avatarReady(qint64 mivoID)
{
    // Goes on after a match, as nothing here keeps two rows from having the same ID.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].participant->mivoID.get() == mivoID)
            repaintCells(int(i), nameColumn, nameColumn);
}

void ParticipantTableModel::repaintCells(int row, int firstColumn, int lastColumn)
{
    // Takes -1 from `rowOf` and does nothing, so callers need not check for a participant without
    // a row.
    if (row >= 0 && row < int(rows_.size()))
        emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

void ParticipantTableModel::repaintColumn(int column)
{
    if (!rows_.empty() && column >= 0)
        emit dataChanged(index(0, column), index(int(rows_.size()) - 1, column));
}

// ---- output columns ----

ParticipantTableModel::Output ParticipantTableModel::makeOutput(const MISOStreamPtr& s)
{
    Output out;
    out.stream = s;
    // Fills the cache from the stream as it is now, apart from `receiveStatus`, which waits for
    // the next `refreshStatuses`.
    out.shown = s->participant.get().get();
    out.state = streamStateFor(streamStateInputs(*s));
    const MISOStream* key = s.get();
    out.watches.push_back(s->participant.observe([this, key](const auto&, const auto&) { outputParticipantChanged(key); }));
    // Whether boxes can be ticked is a matter of the output and not of the row, so a change
    // repaints the whole column.
    auto enabledChanged = [this, key](const auto&, const auto&) { repaintColumn(columnOf(key)); };
    out.watches.push_back(s->isAutoAssign.observe(enabledChanged));
    out.watches.push_back(s->mode.observe(enabledChanged));
    out.watches.push_back(s->resolution.observe([this, key](const auto&, const auto&) { outputStateMayHaveChanged(key); }));
    return out;
}

void ParticipantTableModel::setOutputs(const std::vector<MISOStreamPtr>& streams)
{
    // Same filtering and steps as for the rows, but with no index to rebuild: `columnOf` searches
    // `outputs_` directly.
    std::vector<MISOStreamPtr> next;
    std::unordered_set<const MISOStream*> seen;
    for (const auto& s : streams)
        if (s && seen.insert(s.get()).second)
            next.push_back(s);
    bool changed = false;
    diffByIdentity(
        outputs_, next, [](const Output& o) { return keyOfOutput(o); },
        [this, &changed](int first, int last) {
            // Output positions become table columns by adding the six fixed ones: outputs 0 to 1
            // are columns 6 to 7.
            beginRemoveColumns({}, kFixedColumns + first, kFixedColumns + last);
            outputs_.erase(outputs_.begin() + first, outputs_.begin() + last + 1);
            endRemoveColumns();
            changed = true;
        },
        [this, &changed](int from, int to) {
            beginMoveColumns({}, kFixedColumns + from, kFixedColumns + from, {}, kFixedColumns + to);
            Output moved = std::move(outputs_[std::size_t(from)]);
            outputs_.erase(outputs_.begin() + from);
            outputs_.insert(outputs_.begin() + to, std::move(moved));
            endMoveColumns();
            changed = true;
        },
        [this, &next, &changed](int at, int end) {
            beginInsertColumns({}, kFixedColumns + at, kFixedColumns + end - 1);
            std::vector<Output> added;
            for (int i = at; i < end; ++i)
                added.push_back(makeOutput(next[std::size_t(i)]));
            outputs_.insert(outputs_.begin() + at, std::make_move_iterator(added.begin()),
                            std::make_move_iterator(added.end()));
            endInsertColumns();
            changed = true;
        });
    if (!changed)
        return;
    // Titles are positions: every output column may have a new one.
    if (!outputs_.empty())
        emit headerDataChanged(Qt::Horizontal, kFixedColumns, kFixedColumns + int(outputs_.size()) - 1);
    // Outputs that went may have been listed in Status cells.
    if (!rows_.empty())
        emit dataChanged(index(0, statusColumn), index(int(rows_.size()) - 1, statusColumn));
    emit statusLayoutChanged();
}

void ParticipantTableModel::outputParticipantChanged(const MISOStream* stream)
{
    const int column = columnOf(stream);
    if (column < 0)
        return;
    Output& o = outputs_[std::size_t(column - kFixedColumns)];
    // Kept before the cache is overwritten: both the old and the new participant's cells need a
    // repaint.
    const MOSCParticipant* before = o.shown;
    o.shown = o.stream->participant.get().get();
    o.state = streamStateFor(streamStateInputs(*o.stream));
    if (before == o.shown)
        return;
    // Either may be null or have no row; `rowOf` then gives -1 and the repaint is skipped.
    for (const MOSCParticipant* p : {before, o.shown}) {
        const int row = rowOf(p);
        repaintCells(row, statusColumn, statusColumn);
        repaintCells(row, column, column);
    }
    emit statusLayoutChanged();
}

void ParticipantTableModel::outputStateMayHaveChanged(const MISOStream* stream)
{
    const int column = columnOf(stream);
    if (column < 0)
        return;
    Output& o = outputs_[std::size_t(column - kFixedColumns)];
    const StreamState next = streamStateFor(streamStateInputs(*o.stream));
    if (next == o.state)
        return;
    // Updates the state alone. A changed text is picked up by the next `refreshStatuses`, which
    // compares both.
    o.state = next;
    repaintCells(rowOf(o.shown), statusColumn, statusColumn);
}

void ParticipantTableModel::refreshStatuses()
{
    // Runs on every tick while the table is shown, so a cell is repainted only if its output's
    // state or text differs from the cache.
    for (Output& o : outputs_) {
        const StreamState state = streamStateFor(streamStateInputs(*o.stream));
        QString text = o.receiveStatus;
        // The receive-status text is read only while it shows.
        if (state != StreamState::noVideo)
            text = streamStatusDetail(*o.stream, state);
        if (state == o.state && text == o.receiveStatus)
            continue;
        o.state = state;
        o.receiveStatus = std::move(text);
        repaintCells(rowOf(o.shown), statusColumn, statusColumn);
    }
}

std::vector<ParticipantTableModel::StatusLine> ParticipantTableModel::statusLines(int row) const
{
    std::vector<StatusLine> lines;
    if (row < 0 || row >= int(rows_.size()))
        return lines;
    const MOSCParticipant* p = rows_[std::size_t(row)].participant.get();
    for (const Output& o : outputs_)
        if (o.shown == p)
            lines.push_back({o.state, o.receiveStatus});
    return lines;
}

int ParticipantTableModel::statusCount(int row) const
{
    if (row < 0 || row >= int(rows_.size()))
        return 0;
    const MOSCParticipant* p = rows_[std::size_t(row)].participant.get();
    // Uses the same test as `statusLines` without copying the texts; the two have to agree, as row
    // heights come from this count.
    return int(std::count_if(outputs_.begin(), outputs_.end(), [p](const Output& o) { return o.shown == p; }));
}

std::vector<const MOSCParticipant*> ParticipantTableModel::shownParticipants() const
{
    std::vector<const MOSCParticipant*> out;
    // A participant on three outputs is listed once. One without a row is listed too, so callers
    // have to check `rowOf`.
    for (const Output& o : outputs_)
        if (o.shown && std::find(out.begin(), out.end(), o.shown) == out.end())
            out.push_back(o.shown);
    return out;
}

} // namespace mivo::ui
