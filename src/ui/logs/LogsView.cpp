/*
 * Builds the log viewer's widgets and ties them to the log model and to a filter model that sits
 * between the log and the table. Lines reach the table through the filter in batches, and each
 * applied batch may scroll the list to its end. The level picker and the Clear button act on the
 * log itself, while the group buttons change just this view's filter. Saving writes the whole log,
 * and copying takes the selected rows. The pointer to the log turns null when the log is
 * destroyed, so its uses after construction test it first.
 */
#include "LogsView.h"

#include "LogFilterModel.h"
#include "LogText.h"

#include "core/Clock.h"
#include "ui/shell/FocusRing.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo {

namespace {
constexpr int kCellGap = 8;
constexpr int kWordColumnWidth = 70;
const QString kInfoText = QStringLiteral("Saves verbose-level logs for application and OSC");

// Starts in the Documents folder, or in the home folder where the platform names none. A cancelled
// dialog gives an empty string, which saveLogsToFile() takes as "do nothing".
QString runSaveDialog(QWidget* parent, const QString& proposedName)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    return QFileDialog::getSaveFileName(parent, QString(), QDir(dir).filePath(proposedName),
                                        QStringLiteral("Plain text (*.txt)"));
}

// Group ids of the segmented picker. Not -1: a button added with -1 gets an
// id of the group's own choosing, and "All" would never show as chosen.
constexpr int kGroupAll = 100;
// Turns a filter into its button's id: a group gives its own integer value, no group gives 100.
// The click handler in buildUi() does the reverse, so the two must change together.
int groupId(std::optional<MOSCLogGroup> g) { return g ? int(*g) : kGroupAll; }
} // namespace

LogsView::LogsView(MOSCLoggingModel& log, std::optional<MOSCLogGroup> group, bool scrollToLatest, QWidget* parent)
    : QWidget(parent), log_(&log), scrollToLatest_(scrollToLatest), chooser_(runSaveDialog)
{
    // Made before buildUi(), which hands the filter to the table and reads the group back from it
    // to check the right button.
    filter_ = new LogFilterModel(log, group, this);
    connect(filter_, &LogFilterModel::batchApplied, this, [this](int lines, int) { onBatchApplied(lines); });
    // The level can also change from elsewhere, for instance from another viewer on the same log;
    // the picker then follows.
    connect(&log, &MOSCLoggingModel::levelChanged, this, [this](int) { syncLevelPicker(); });
    buildUi();
}

LogsView::~LogsView() = default;

void LogsView::buildUi()
{
    setMinimumSize(800, 570);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("logTable"));
    // Arrows and Page keys move through the log while it has the focus: a
    // ring shows it (the style marks only a current row, which may be none).
    ui::showFocusRingOver(table_, 4);
    table_->setModel(filter_);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    // Rows of one height: the view places any row without measuring the others.
    const int rowHeight = table_->fontMetrics().height() + 4;
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setMinimumSectionSize(rowHeight);
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(true);
    // Measured once in the system's fixed-width font, so the column never resizes as lines arrive.
    // At 8 pixels a character the twelve characters take 96, and the gap of 8 plus 6 more makes
    // 110.
    const QFontMetrics timeMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    table_->setColumnWidth(LogFilterModel::TimeColumn,
                           timeMetrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + kCellGap + 6);
    table_->setColumnWidth(LogFilterModel::GroupColumn, kWordColumnWidth + kCellGap);
    table_->setColumnWidth(LogFilterModel::LevelColumn, kWordColumnWidth + kCellGap);

    auto* copy = new QAction(tr("Copy"), table_);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the table or a child of it has the focus, so it does not take
    // the copy key from other widgets in the window.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &LogsView::copySelection);
    table_->addAction(copy);
    // The context menu is made from the table's own actions, so adding Copy to the table serves
    // both the key and the menu.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    column->addWidget(table_, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);

    auto* levelLabel = new QLabel(QStringLiteral("Logging Level"), this);
    levelPicker_ = new QComboBox(this);
    levelPicker_->setObjectName(QStringLiteral("levelPicker"));
    for (int level : MISOLibLogLevelAllCases)
        levelPicker_->addItem(logLevelWord(level), level);
    levelLabel->setBuddy(levelPicker_);
    // `activated` comes from the operator's choice and not from setCurrentIndex(), so
    // syncLevelPicker() can update the picker without setting the level again.
    connect(levelPicker_, &QComboBox::activated, this, [this](int index) {
        if (log_ && index >= 0)
            log_->setLevel(levelPicker_->itemData(index).toInt());
    });
    auto* levelBox = new QHBoxLayout();
    levelBox->setContentsMargins(4, 4, 4, 4);
    levelBox->addWidget(levelLabel);
    levelBox->addWidget(levelPicker_);
    row->addLayout(levelBox);

    row->addWidget(new QLabel(QStringLiteral("Log Group"), this));
    groupButtons_ = new QButtonGroup(this);
    groupButtons_->setExclusive(true);
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    const std::pair<QString, int> groups[] = {{QStringLiteral("All"), kGroupAll},
                                              {QStringLiteral("General"), int(MOSCLogGroup::General)},
                                              {QStringLiteral("OSC"), int(MOSCLogGroup::OSC)}};
    for (const auto& [title, id] : groups) {
        auto* b = new QToolButton(this);
        b->setText(title);
        b->setCheckable(true);
        b->setObjectName(QStringLiteral("group") + title);
        b->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 10px; }"
                                        " QToolButton:checked { background: palette(highlight);"
                                        " color: palette(highlighted-text); }"));
        groupButtons_->addButton(b, id);
        segments->addWidget(b);
    }
    // `idClicked` is not emitted by setChecked(), so the call to syncGroupButtons() inside
    // setGroup() does not come back here.
    connect(groupButtons_, &QButtonGroup::idClicked, this, [this](int id) {
        setGroup(id == kGroupAll ? std::nullopt : logGroupFromInt(id));
    });
    row->addLayout(segments);

    followBox_ = new QCheckBox(QStringLiteral("Scroll to latest"), this);
    followBox_->setObjectName(QStringLiteral("scrollToLatest"));
    followBox_->setChecked(scrollToLatest_);
    connect(followBox_, &QCheckBox::toggled, this, [this](bool on) { scrollToLatest_ = on; });
    row->addWidget(followBox_);

    row->addStretch(1);

    auto* saveBox = new QHBoxLayout();
    saveBox->setContentsMargins(4, 4, 4, 4);
    saveBox->setSpacing(4);
    auto* save = new QPushButton(QStringLiteral("Save Logs\u2026"), this);
    save->setObjectName(QStringLiteral("saveLogs"));
    connect(save, &QPushButton::clicked, this, &LogsView::saveLogsToFile);
    auto* info = new QToolButton(this);
    info->setObjectName(QStringLiteral("saveLogsInfo"));
    info->setAutoRaise(true);
    info->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    info->setToolTip(kInfoText);
    // Shows the tip at once on a click, just below the button's lower left corner, without the
    // wait that hovering needs.
    connect(info, &QToolButton::clicked, info, [info]() {
        QToolTip::showText(info->mapToGlobal(QPoint(0, info->height())), kInfoText, info);
    });
    saveBox->addWidget(save);
    saveBox->addWidget(info);
    row->addLayout(saveBox);

    auto* clear = new QPushButton(QStringLiteral("Clear Log"), this);
    clear->setObjectName(QStringLiteral("clearLog"));
    // Empties the log model itself, not just this list, so other views of the same log lose the
    // lines too.
    connect(clear, &QPushButton::clicked, this, [this]() {
        if (log_)
            log_->removeAll();
    });
    row->addWidget(clear);
    row->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);

    // Both calls come last because they need the filled picker and the finished button group.
    syncLevelPicker();
    syncGroupButtons();
}

void LogsView::syncLevelPicker()
{
    if (!log_)
        return;
    // A stored level the picker does not offer (Always, or above) selects no entry.
    levelPicker_->setCurrentIndex(levelPicker_->findData(log_->level()));
}

void LogsView::syncGroupButtons()
{
    // The group is exclusive, so checking one button unchecks the one before it.
    if (auto* b = groupButtons_->button(groupId(filter_->group())))
        b->setChecked(true);
}

std::optional<MOSCLogGroup> LogsView::group() const { return filter_->group(); }

// The filter holds the only copy of the chosen group. It is set first, as syncGroupButtons() reads
// the group back from it; this keeps the buttons right for calls from code as well as for clicks.
void LogsView::setGroup(std::optional<MOSCLogGroup> group)
{
    filter_->setGroup(group);
    syncGroupButtons();
}

void LogsView::setScrollToLatestLog(bool on)
{
    // Set directly as well as through the box: setChecked() emits `toggled` only when the state
    // changes, and that handler then stores the same value again.
    scrollToLatest_ = on;
    followBox_->setChecked(on);
}

void LogsView::onBatchApplied(int linesAddedToLog)
{
    // Follows every batch that brought new lines, also once the log is full
    // and each new line pushes the oldest one out.
    if (scrollToLatest_ && linesAddedToLog > 0 && filter_->rowCount() > 0)
        table_->scrollToBottom();
}

void LogsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // On first display, show the newest line whatever the follow switch says.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Lines still waiting for the next batch are brought in first, or the scroll would
            // stop short of them.
            filter_->flushPending();
            if (filter_->rowCount() > 0)
                table_->scrollToBottom();
        },
        Qt::QueuedConnection);
}

// The result holds plain pointers that keep no message alive, so use it at once rather than
// storing it across changes to the log.
std::vector<const MOSCLoggingMessage*> LogsView::filteredMessages() const
{
    filter_->flushPending();
    return filter_->shownLines();
}

QString LogsView::defaultLogFileName()
{
    return logFileName(QCoreApplication::applicationName(), Clock::shared().currentDateTime());
}

QString LogsView::buildLogFileContents() const
{
    // An empty list stands in when the log has been destroyed, so the text is built from no lines
    // instead of through a null pointer.
    static const std::deque<MOSCLoggingMessagePtr> none;
    return logFileContents(log_ ? log_->messages() : none);
}

void LogsView::saveLogsToFile()
{
    // A view whose chooser was set to an empty function saves nothing, just as if the operator had
    // cancelled. The success value of the write is not used here; writeLogFile() reports a failure
    // itself.
    const QString path = chooser_ ? chooser_(this, defaultLogFileName()) : QString();
    if (path.isEmpty())
        return;
    // Built now: lines logged while the dialog was open are included.
    saveLogsToPath(path);
}

bool LogsView::saveLogsToPath(const QString& path) const { return writeLogFile(path, buildLogFileContents()); }

void LogsView::copySelection()
{
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    // With nothing selected the clipboard keeps what it held.
    if (rows.isEmpty())
        return;
    // The selection model does not promise row order: picking row 7 and then row 3 may list 7
    // first. Sorting puts the copied lines in the order the table shows them.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    lines.reserve(rows.size());
    for (const QModelIndex& i : rows)
        lines << logFileLine(filter_->lineAt(i.row()));
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

QWidget* makeLogsSettingsPage(QWidget* parent)
{
    return new LogsView(MOSCLogging::sharedManager().model(), std::nullopt, true, parent);
}

} // namespace mivo
