/*
 * Remembers a table's column widths in the user defaults by means of an invisible helper widget.
 * Once the helper has a parent it looks for a table nearby, trying again after a short delay while
 * there is none. When one is found, the stored widths are scheduled for restoring and the header's
 * resize signal is connected to saving. The isRestoring_ flag links the two halves: while it is
 * set, resizes are not written back.
 */
#include "ColumnWidthPersistence.h"

#include "core/Clock.h"
#include "core/MainThread.h"
#include "core/UserDefaults.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QTableView>
#include <QTreeView>
#include <QVariantMap>

#include <cmath>

namespace mivo::ui {

namespace {
const Duration kRetryDelay = secondsF(0.1);
const Duration kRestoreDelay = secondsF(0.3);
} // namespace

ColumnWidthPersistenceView::ColumnWidthPersistenceView(const QString& tableName, QWidget* parent)
    : QWidget(parent), tableName_(tableName)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    if (parent)
        attemptSetup(0);
}

ColumnWidthPersistenceView::~ColumnWidthPersistenceView()
{
    if (observation_)
        disconnect(observation_);
}

// The helper becomes a child of the table, which therefore owns and deletes it. The upward search
// meets the table as its first parent, so no retry is needed.
ColumnWidthPersistenceView* ColumnWidthPersistenceView::attach(QAbstractItemView* table, const QString& tableName)
{
    return new ColumnWidthPersistenceView(tableName, table);
}

bool ColumnWidthPersistenceView::event(QEvent* e)
{
    // Moving into a (new) window starts a search unless a table was found.
    if (e->type() == QEvent::ParentChange && parentWidget() && !tableView_ && !searching_)
        attemptSetup(0);
    return QWidget::event(e);
}

QHeaderView* ColumnWidthPersistenceView::headerOf(const QAbstractItemView* table)
{
    if (auto* t = qobject_cast<const QTableView*>(table))
        return t->horizontalHeader();
    if (auto* t = qobject_cast<const QTreeView*>(table))
        return t->header();
    return nullptr;
}

// Depth first, testing the view itself before its children, so the first table in child order
// wins.
QAbstractItemView* ColumnWidthPersistenceView::searchSubviews(QWidget* view)
{
    if (!view)
        return nullptr;
    if (qobject_cast<QTableView*>(view) || qobject_cast<QTreeView*>(view))
        return static_cast<QAbstractItemView*>(view);
    for (QObject* child : view->children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            if (QAbstractItemView* found = searchSubviews(w))
                return found;
    }
    return nullptr;
}

// Gives the key a width is stored under: the model's identifier, else the title, else the section
// number. Keys must differ within a table, since the map holds one width per key.
QString ColumnWidthPersistenceView::columnIdentifier(const QAbstractItemView* table, int section)
{
    const QAbstractItemModel* model = table ? table->model() : nullptr;
    if (!model)
        return QString::number(section);
    const QVariant id = model->headerData(section, Qt::Horizontal, ColumnIdentifierRole);
    if (id.isValid() && !id.toString().isEmpty())
        return id.toString();
    const QString title = model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    return title.isEmpty() ? QString::number(section) : title;
}

void ColumnWidthPersistenceView::attemptSetup(int retryCount)
{
    ++attempts_;
    searching_ = false;
    QAbstractItemView* found = searchSubviews(this);
    // Widens the search one ancestor at a time, so a table in a nearer container is preferred to
    // one further up.
    for (QWidget* up = parentWidget(); !found && up; up = up->parentWidget())
        found = searchSubviews(up);

    if (!found) {
        // The count starts at 0, so the search looks kMaxRetries + 1 times in all. After giving
        // up, searching_ is false and a later parent change can start over.
        if (retryCount > kMaxRetries - 1) {
            printLine(qUtf8Printable(QStringLiteral("[TableColumnAutosave] Failed to find NSTableView for '%1' after 10 retries")
                                         .arg(tableName_)));
            return;
        }
        searching_ = true;
        // The helper may be destroyed during the delay; the guarded pointer then turns the retry
        // into nothing.
        QPointer<ColumnWidthPersistenceView> self(this);
        singleShot(kRetryDelay, [self, retryCount]() {
            if (self)
                self->attemptSetup(retryCount + 1);
        });
        return;
    }

    tableView_ = found;
    QHeaderView* header = headerOf(found);
    const int columns = header ? header->count() : 0;
    printLine(qUtf8Printable(
        QStringLiteral("[TableColumnAutosave] Found NSTableView for '%1' with %2 columns").arg(
                tableName_, QString::number(columns))));
    // Comes before the connection below, so that isRestoring_ is already set, if there are widths
    // to restore, when the first resize signal can arrive.
    restoreSavedWidths(found);
    if (header) {
        QPointer<ColumnWidthPersistenceView> self(this);
        observation_ = connect(header, &QHeaderView::sectionResized, this, [self](int, int, int) {
            if (self)
                self->saveCurrentWidths();
        });
    }
}

void ColumnWidthPersistenceView::restoreSavedWidths(QAbstractItemView* table)
{
    // With no usable entry the function returns before isRestoring_ is set, and saving works at
    // once.
    const QVariant stored = UserDefaults::shared().value(storageKey(tableName_));
    if (!stored.isValid() || stored.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = stored.toMap();
    QHash<QString, int> widths;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        bool ok = false;
        const double w = it.value().toDouble(&ok);
        // One bad value (another tool wrote it) makes the whole entry be ignored.
        if (!ok || !std::isfinite(w) || w < 0 || w > 100000)
            return;
        widths.insert(it.key(), int(std::lround(w)));
    }
    // Stays set through the delay and the resizing. Each resizeSection() that changes a width
    // emits sectionResized, and saving at that point would overwrite the entry with a mixture of
    // restored and default widths.
    isRestoring_ = true;
    QPointer<ColumnWidthPersistenceView> self(this);
    QPointer<QAbstractItemView> target(table);
    singleShot(kRestoreDelay, [self, target, widths]() {
        // Table and helper are checked separately: the widths were captured by value, so a
        // surviving table gets them even if the helper is gone.
        if (target) {
            if (QHeaderView* header = headerOf(target)) {
                for (int section = 0; section < header->count(); ++section) {
                    const auto it = widths.constFind(columnIdentifier(target, section));
                    // Columns without a stored width, such as newly added ones, keep their present
                    // size.
                    if (it != widths.constEnd())
                        header->resizeSection(section, *it);
                }
            }
        }
        if (self)
            self->isRestoring_ = false;
    });
}

// Runs on each resize signal and rewrites the whole map, not just the section that changed.
void ColumnWidthPersistenceView::saveCurrentWidths()
{
    if (isRestoring_ || savingPaused_ || !tableView_)
        return;
    QHeaderView* header = headerOf(tableView_);
    if (!header)
        return;
    QVariantMap map;
    for (int section = 0; section < header->count(); ++section)
        map.insert(columnIdentifier(tableView_, section), double(header->sectionSize(section)));
    UserDefaults::shared().setValue(storageKey(tableName_), map);
}

} // namespace mivo::ui
