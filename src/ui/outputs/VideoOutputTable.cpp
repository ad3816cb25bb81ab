#include "ui/outputs/VideoOutputTable.h"

#include "ui/outputs/AddVideoOutputButton.h"
#include "ui/outputs/OutputStyles.h"
#include "ui/outputs/OutputViews.h"
#include "ui/outputs/PickerSupport.h"
#include "ui/outputs/StreamStatus.h"
#include "ui/outputs/StreamTitle.h"
#include "ui/outputs/StreamToggleView.h"
#include "ui/outputs/TallyViews.h"
#include "ui/recording/RecordingBadge.h"
#include "ui/shell/ColumnFit.h"
#include "ui/shell/ColumnWidthPersistence.h"
#include "ui/shell/LayoutReview.h"
#include "ui/shell/ViewGuard.h"

#include "recording/RecordingManager.h"
#include "streams/StreamManagerModel.h"

#include <QEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace mivo::ui {

namespace {
// The columns whose cells show names (the output's, the participant's, the
// destination's): where the window is narrow they give up room, their
// pickers ending in "…" with the whole name in the tooltip, down to this.
constexpr int kNameColumns[] = {VideoOutputTable::kColumnName, 6, 8};
constexpr int kLeastNameColumnWidth = 64;
} // namespace

namespace {
constexpr int kCellVerticalSpace = 5;
constexpr int kTrailingInset = 6;
constexpr int kRowHeight = 36;

// The place each column's control comes from (columns 6 to 14).
std::optional<OutputControl> controlOfColumn(int column)
{
    switch (column) {
    case 5: return OutputControl::modePicker;
    case 6: return OutputControl::selectionPicker;
    case 7: return OutputControl::participantControls;
    case 8: return OutputControl::devicePicker;
    case 9: return OutputControl::formatPicker;
    case 10: return OutputControl::embeddedAudioPicker;
    case 12: return OutputControl::previewButton;
    case 13: return OutputControl::meters;
    default: return std::nullopt;
    }
}

QWidget* cell(QWidget* content, bool trailingInset, Qt::Alignment align, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, kCellVerticalSpace, trailingInset ? kTrailingInset : 0, kCellVerticalSpace);
    l->setSpacing(4);
    if (content) {
        content->setParent(box);
        l->addWidget(content, 0, align);
    }
    return box;
}
} // namespace

const std::vector<VideoOutputTableColumn>& videoOutputTableColumns()
{
    static const std::vector<VideoOutputTableColumn> columns = {
        {QString(), QStringLiteral("Tally"), 16, false},
        {QStringLiteral("Enabled"), QStringLiteral("Enabled"), 60, false},
        {QStringLiteral("Index"), QStringLiteral("Index"), 40, false},
        {QStringLiteral("Rec"), QStringLiteral("Rec"), 60, false},
        {QStringLiteral("Output Name"), QStringLiteral("Output Name"), 0, true},
        {QStringLiteral("Mode"), QStringLiteral("Mode"), 0, true},
        {QStringLiteral("Selection"), QStringLiteral("Selection"), 0, true},
        {QStringLiteral("Participant Controls"), QStringLiteral("Participant Controls"), 150, false},
        {QStringLiteral("Output Device"), QStringLiteral("Output Device"), 0, true},
        {QStringLiteral("Format"), QStringLiteral("Format"), 0, true},
        {QStringLiteral("Audio"), QStringLiteral("Audio"), 90, true},
        {QStringLiteral("Status"), QStringLiteral("Status"), 0, true},
        {QStringLiteral("Preview"), QStringLiteral("Preview"), 50, false},
        {QStringLiteral("Meters"), QStringLiteral("Meters"), 0, true},
        {QStringLiteral("Options"), QStringLiteral("Options"), 80, false},
    };
    return columns;
}

// ---- model ----

VideoOutputTableModel::VideoOutputTableModel(StreamManagerModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model), rows_(int(model.streams.get().size()))
{
}

int VideoOutputTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int VideoOutputTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(videoOutputTableColumns().size());
}

QVariant VideoOutputTableModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.column() == VideoOutputTable::kColumnIndex)
        return QString::asprintf("%lld", static_cast<long long>(index.row() + 1));
    if (role == Qt::TextAlignmentRole && index.column() == VideoOutputTable::kColumnIndex)
        return int(Qt::AlignCenter);
    return {};
}

QVariant VideoOutputTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(videoOutputTableColumns().size()))
        return {};
    const auto& c = videoOutputTableColumns()[std::size_t(section)];
    if (role == Qt::DisplayRole)
        return c.title;
    if (role == ColumnWidthPersistenceView::ColumnIdentifierRole)
        return c.identifier;
    return {};
}

Qt::ItemFlags VideoOutputTableModel::flags(const QModelIndex& index) const
{
    // Rows are never selected; the controls inside them stay usable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void VideoOutputTableModel::reload()
{
    beginResetModel();
    rows_ = int(model_.streams.get().size());
    endResetModel();
}

// ---- table ----

VideoOutputTable::VideoOutputTable(StreamManagerModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("VideoOutputTable"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("videoOutputTableView"));
    rows_ = new VideoOutputTableModel(model, table_);
    table_->setModel(rows_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table_->setShowGrid(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    const auto& columns = videoOutputTableColumns();
    // A fixed column is as wide as its heading needs where that is more
    // ("Preview" does not fit 50 points): no heading is cut.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    given_.assign(columns.size(), 0); // a flexible column takes what it needs until given a width
    for (int i = 0; i < int(columns.size()); ++i) {
        const auto& c = columns[std::size_t(i)];
        header->setSectionResizeMode(i, c.width ? QHeaderView::Fixed : QHeaderView::Interactive);
        const int heading = c.title.isEmpty() ? 0 : header->fontMetrics().horizontalAdvance(c.title) + 2 * margin;
        header->resizeSection(i, c.width ? std::max(c.width, heading) : 120);
    }
    CustomTableStyle::apply(table_);
    table_->viewport()->installEventFilter(this);
    column->addWidget(table_, 1);
    persistence_ = ColumnWidthPersistenceView::attach(table_, QString::fromLatin1(kTableName));
    // A width the operator drags, or one restored from the last run, is
    // the column's own from then on; the fit around it is not.
    connect(header, &QHeaderView::sectionResized, this, [this](int, int, int) {
        if (fitting_)
            return;
        QHeaderView* h = table_->horizontalHeader();
        for (int i = 0; i < int(given_.size()); ++i)
            given_[std::size_t(i)] = h->sectionSize(i);
        if (persistence_->isRestoring())
            scheduleFit();
    });

    auto* below = new QHBoxLayout;
    addButton_ = new AddVideoOutputButton(model, AddVideoOutputButtonType::normal, this);
    below->addWidget(addButton_);
    below->addStretch(1);
    column->addLayout(below);

    streams_ = model.streams.observe(whileAlive(this, [this](const auto&, const auto&) { rebuildRows(); }));
    rebuildRows();
}

VideoOutputTable::~VideoOutputTable() = default;

QWidget* VideoOutputTable::cellWidget(int row, int column) const
{
    QWidget* box = table_->indexWidget(rows_->index(row, column));
    if (!box || !box->layout() || box->layout()->count() == 0)
        return nullptr;
    return box->layout()->itemAt(0)->widget();
}

int VideoOutputTable::heading(int column) const
{
    const auto& c = videoOutputTableColumns()[std::size_t(column)];
    QHeaderView* header = table_->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return c.title.isEmpty() ? 0 : header->fontMetrics().horizontalAdvance(c.title) + 2 * margin;
}

int VideoOutputTable::wrappedStatusWidth() const
{
    // The narrowest width at which every row's status line fits its row on
    // two lines at most (never narrower than the heading).
    const int room = kRowHeight - 2 * kCellVerticalSpace;
    int need = heading(kColumnStatus);
    for (int row = 0; row < rows_->rowCount(); ++row) {
        auto* status = qobject_cast<StreamStatusView*>(cellWidget(row, kColumnStatus));
        if (!status)
            continue;
        int w = std::max(need, status->minimumSizeHint().width());
        while (w < status->sizeHint().width() && status->heightForWidth(w) > room)
            ++w;
        need = std::max(need, w + kTrailingInset);
    }
    return need;
}

int VideoOutputTable::promptWidth(int column) const
{
    // A picker showing its prompt ("Select Participant") shows the
    // program's own words: read whole.
    const int inset = videoOutputTableColumns()[std::size_t(column)].trailingInset ? kTrailingInset : 0;
    int need = 0;
    for (int row = 0; row < rows_->rowCount(); ++row) {
        QWidget* content = cellWidget(row, column);
        auto* picker = qobject_cast<TablePicker*>(content);
        if (content && !picker)
            picker = content->findChild<TablePicker*>();
        if (picker && picker->showsPrompt())
            need = std::max(need, content->sizeHint().width() - picker->sizeHint().width() + picker->widthToShowWhole() + inset);
    }
    return need;
}

int VideoOutputTable::neededWidth(int column) const
{
    const auto& c = videoOutputTableColumns()[std::size_t(column)];
    int need = heading(column);
    for (int row = 0; row < rows_->rowCount(); ++row) {
        QWidget* content = cellWidget(row, column);
        if (!content)
            continue;
        int w = content->minimumSizeHint().width();
        if (qobject_cast<StreamStatusView*>(content)) {
            w = content->sizeHint().width(); // its line unwrapped
        } else if (auto* picker = qobject_cast<TablePicker*>(content)) {
            w = picker->widthToShowWhole();
        } else if (auto* inner = content->findChild<TablePicker*>()) {
            w = content->sizeHint().width() - inner->sizeHint().width() + inner->widthToShowWhole();
        }
        need = std::max(need, w + (c.trailingInset ? kTrailingInset : 0));
    }
    return need;
}

void VideoOutputTable::scheduleFit()
{
    if (fitPending_)
        return;
    fitPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitPending_ = false;
            fillWidth();
        },
        Qt::QueuedConnection);
}

bool VideoOutputTable::eventFilter(QObject* watched, QEvent* event)
{
    // A control whose text changed may need more room than its column has.
    if (event->type() == QEvent::LayoutRequest && watched != table_->viewport())
        scheduleFit();
    // Only a change of width refits the flexible columns: a column dragged
    // wider brings the horizontal scroll bar, which changes the height
    // alone, and must keep (and store) the width it was given.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            fillWidth();
    }
    return QWidget::eventFilter(watched, event);
}

void VideoOutputTable::fillWidth()
{
    // Each flexible column gets the width it was given, at least what its
    // heading and controls need to be read whole; room left over is shared
    // in those proportions. Where the room is short the list scrolls
    // sideways rather than cut a column's text.
    QHeaderView* header = table_->horizontalHeader();
    const auto& columns = videoOutputTableColumns();
    std::vector<int> widths(columns.size(), 0);
    int fixed = 0, flexible = 0;
    for (int i = 0; i < int(columns.size()); ++i) {
        if (columns[std::size_t(i)].width) {
            fixed += header->sectionSize(i);
            continue;
        }
        widths[std::size_t(i)] = std::max(given_[std::size_t(i)], neededWidth(i));
        flexible += widths[std::size_t(i)];
    }
    const int room = table_->viewport()->width() - fixed;
    const double grow = room > flexible && flexible > 0 ? double(room) / flexible : 1.0;
    // Short of room, the name columns give up what is missing (never what
    // the operator gave them, nor a prompt's room), so that every column shows.
    if (flexible > room) {
        std::vector<int> names, least;
        for (int i : kNameColumns) {
            names.push_back(widths[std::size_t(i)]);
            least.push_back(std::min(names.back(), std::max({kLeastNameColumnWidth, given_[std::size_t(i)], heading(i),
                                                              promptWidth(i)})));
        }
        const int stillMissing = shrinkColumns(names, least, flexible - room);
        for (std::size_t k = 0; k < names.size(); ++k)
            widths[std::size_t(kNameColumns[k])] = names[k];
        // Then the status lines wrap onto a second line, where the row holds two.
        std::vector<int> status{widths[kColumnStatus]};
        shrinkColumns(status, {std::min(status.front(), wrappedStatusWidth())}, stillMissing);
        widths[kColumnStatus] = status.front();
    }
    fitting_ = true;
    persistence_->setSavingPaused(true);
    for (int i = 0; i < int(columns.size()); ++i)
        if (!columns[std::size_t(i)].width)
            header->resizeSection(i, int(widths[std::size_t(i)] * grow));
    persistence_->setSavingPaused(false);
    fitting_ = false;
}

void VideoOutputTable::rebuildRows()
{
    rows_->reload();
    const auto& streams = model_.streams.get();
    auto& factory = OutputViews::factory();
    const auto& columns = videoOutputTableColumns();
    for (int row = 0; row < int(streams.size()) && row < kMaxRows; ++row) {
        const MISOStreamPtr& s = streams[std::size_t(row)];
        Observable<bool>& flag = isEditingIndexArray_[std::size_t(row)];
        OutputViewContext context{s, model_, OutputPlacement::table, flag};
        // Without an alignment a cell's control fills its column.
        auto place = [&](int col, QWidget* content, Qt::Alignment align = Qt::Alignment()) {
            QWidget* box = cell(content, columns[std::size_t(col)].trailingInset, align, table_->viewport());
            box->installEventFilter(this);
            table_->setIndexWidget(rows_->index(row, col), box);
            for (TablePicker* picker : box->findChildren<TablePicker*>()) {
                connect(picker, &QComboBox::currentIndexChanged, this, [this] { scheduleFit(); });
                if (std::find(std::begin(kNameColumns), std::end(kNameColumns), col) != std::end(kNameColumns))
                    markUserData(picker);
            }
        };
        place(0, new TallyLeftEdge(s), Qt::AlignHCenter);
        place(1, new StreamToggleView(s), Qt::AlignCenter);
        place(3, new RecordingBadge(s, RecordingManager::shared()), Qt::AlignCenter);
        place(4, new StreamTitleView(s, model_, flag));
        for (int col = 5; col <= 13; ++col) {
            if (col == kColumnStatus) {
                // The row's height for its line, so that a narrow column wraps it onto a second.
                auto* status = new StreamStatusView(s);
                QSizePolicy policy = status->sizePolicy();
                policy.setVerticalPolicy(QSizePolicy::Preferred);
                status->setSizePolicy(policy);
                place(col, status);
                continue;
            }
            if (const auto control = controlOfColumn(col))
                place(col, factory.makeControl(*control, context, nullptr));
        }
        // Options: the effects button, then the options menu.
        auto* options = new QWidget;
        auto* l = new QHBoxLayout(options);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        for (OutputControl c : {OutputControl::effectsButton, OutputControl::optionsMenu})
            if (QWidget* w = factory.makeControl(c, context, options))
                l->addWidget(w);
        place(14, options);
    }
    scheduleFit();
}

} // namespace mivo::ui
