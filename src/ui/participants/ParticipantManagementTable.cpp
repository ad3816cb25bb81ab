/*
 * Sets up the table view with its model, delegate, avatar store and column widths, then keeps
 * widths, row heights and statuses right as the model changes. Rows arrive through
 * `setParticipants` and go straight to the model, which answers with signals: inserted columns get
 * their fixed width, and a changed status layout leads to new row heights. Between show and hide a
 * timer subscription in `tick_` makes the model refresh its statuses. The model and the delegate
 * are children of `table_`; the avatar store is not, and has to outlive them.
 */
#include "ui/participants/ParticipantManagementTable.h"

#include "ui/outputs/OutputStyles.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/participants/AvatarStore.h"
#include "ui/participants/ParticipantCellDelegate.h"
#include "ui/participants/ParticipantTableModel.h"
#include "ui/shell/ColumnWidthPersistence.h"
#include "ui/shell/ViewGuard.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace mivo::ui {

// Any column outside 0 to 5, a negative one too, counts as an output column: 5 gives 110, 6 gives
// 20.
int ParticipantManagementTable::defaultColumnWidth(int column)
{
    static constexpr int widths[] = {200, 100, 120, 100, 170, 110};
    return column >= 0 && column < ParticipantTableModel::kFixedColumns ? widths[column] : kOutputColumnWidth;
}

ParticipantManagementTable::ParticipantManagementTable(StreamManagerModel& streams, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ParticipantManagementTable"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    avatars_ = new AvatarStore({}, this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("participantTableView"));
    model_ = new ParticipantTableModel(streams, *avatars_, table_);
    delegate_ = new ParticipantCellDelegate(*model_, table_);
    table_->setModel(model_);
    table_->setItemDelegate(delegate_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(ParticipantCellDelegate::kRowHeight);
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    // Has to be as low as the narrowest column, or the header would hold the output columns wider
    // than their 20 points.
    header->setMinimumSectionSize(kOutputColumnWidth);
    // Each column starts at its width, or wider where its heading needs it
    // ("Output Assignment" does not fit 110 points): no heading starts cut.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < ParticipantTableModel::kFixedColumns; ++i) {
        header->setSectionResizeMode(i, QHeaderView::Interactive);
        const QString title = model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        header->resizeSection(i, std::max(defaultColumnWidth(i), header->fontMetrics().horizontalAdvance(title) + 2 * margin));
    }
    // With no outputs yet the range is 6 to 5, and the loop inside does nothing.
    outputColumnsInserted(ParticipantTableModel::kFixedColumns, model_->columnCount() - 1);
    connect(model_, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex&, int first, int last) { outputColumnsInserted(first, last); });
    connect(header, &QHeaderView::sectionResized, this,
            [this](int logical, int, int newSize) { clampRoleWidth(logical, newSize); });
    connect(model_, &ParticipantTableModel::statusLayoutChanged, this, [this] { applyRowHeights(); });
    CustomTableStyle::apply(table_);
    column->addWidget(table_);
    // Attached after the `sectionResized` connection, so a Role width set from here on still
    // passes through `clampRoleWidth`.
    ColumnWidthPersistenceView::attach(table_, QString::fromLatin1(kTableName));
}

ParticipantManagementTable::~ParticipantManagementTable()
{
    // The view and its model go before the avatar store they read.
    tick_.reset();
    // Takes the model and the delegate along, as they are its children. Left to the base class,
    // `avatars_` would go first, being the older child.
    delete table_;
}

void ParticipantManagementTable::setParticipants(const std::vector<MOSCParticipantPtr>& participants)
{
    model_->setParticipants(participants);
}

void ParticipantManagementTable::outputColumnsInserted(int first, int last)
{
    QHeaderView* header = table_->horizontalHeader();
    for (int i = std::max(first, int(ParticipantTableModel::kFixedColumns)); i <= last; ++i) {
        header->setSectionResizeMode(i, QHeaderView::Fixed);
        header->resizeSection(i, kOutputColumnWidth);
    }
}

void ParticipantManagementTable::clampRoleWidth(int logical, int newSize)
{
    if (logical != ParticipantTableModel::roleColumn)
        return;
    // `resizeSection` emits `sectionResized` again and so re-enters here once: dragging to 200
    // sets 170, and the second call finds 170 within the limits and stops.
    const int clamped = std::clamp(newSize, kRoleMinWidth, kRoleMaxWidth);
    if (clamped != newSize)
        table_->horizontalHeader()->resizeSection(logical, clamped);
}

void ParticipantManagementTable::applyRowHeights()
{
    // Rows of participants on several outputs grow to one line per status;
    // sections move with their rows, so they are tracked by participant.
    QHeaderView* rows = table_->verticalHeader();
    // Two passes: the first grows the rows that need it and collects their participants, the
    // second shrinks those that were tall last time and are not now.
    std::unordered_set<const MOSCParticipant*> tall;
    for (const MOSCParticipant* p : model_->shownParticipants()) {
        const int row = model_->rowOf(p);
        const int height = ParticipantCellDelegate::rowHeightFor(model_->statusCount(row));
        // An output can show a participant the filters leave out; it has no row, so `row` is -1
        // and `statusCount` gave 0.
        if (row < 0 || height == ParticipantCellDelegate::kRowHeight)
            continue;
        tall.insert(p);
        if (rows->sectionSize(row) != height)
            rows->resizeSection(row, height);
    }
    // These pointers serve as keys only and are not dereferenced, so a participant that left the
    // list just yields -1.
    for (const MOSCParticipant* p : tallRows_) {
        const int row = model_->rowOf(p);
        if (row >= 0 && !tall.count(p))
            rows->resizeSection(row, ParticipantCellDelegate::kRowHeight);
    }
    tallRows_ = std::move(tall);
}

void ParticipantManagementTable::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Every row comes on screen again: avatars are looked up afresh.
    avatars_->recheckAll();
    // No tick arrives while hidden, so the statuses are brought up to date before the first one.
    model_->refreshStatuses();
    tick_ = VideoOutputsController::shared().captureEngineTimer.subscribe(
        whileAlive(this, [this] { model_->refreshStatuses(); }));
}

void ParticipantManagementTable::hideEvent(QHideEvent* e)
{
    tick_.reset();
    QWidget::hideEvent(e);
}

} // namespace mivo::ui
