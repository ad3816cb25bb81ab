#pragma once
// Keeps the column widths of a table across rebuilds and restarts.
//
// An invisible helper widget placed beside (or inside) a table finds the
// table view in its window, restores the widths stored for its name 0.3 s
// later and stores them again whenever the operator resizes a column. The
// widths live in the user defaults under "TableColumnWidths_" + name, as a
// map from column identifier to width. A column's identifier is its header
// data for `ColumnIdentifierRole`, else its header text.
//
//   ColumnWidthPersistenceView::attach(table, "ParticipantTable");

#include <QHeaderView>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractItemView;

namespace mivo::ui {

class ColumnWidthPersistenceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int ColumnIdentifierRole = Qt::UserRole + 0x7c1;
    static constexpr int kMaxRetries = 10;

    explicit ColumnWidthPersistenceView(const QString& tableName, QWidget* parent = nullptr);
    ~ColumnWidthPersistenceView() override;

    // Places a helper inside `table` (found on the first attempt).
    static ColumnWidthPersistenceView* attach(QAbstractItemView* table, const QString& tableName);

    static QString storageKey(const QString& tableName) { return QStringLiteral("TableColumnWidths_") + tableName; }
    // The column identifier of `section` in `table`'s model.
    static QString columnIdentifier(const QAbstractItemView* table, int section);
    // Depth first, the view itself before its children: the first table view.
    static QAbstractItemView* searchSubviews(QWidget* view);

    QString tableName() const { return tableName_; }
    QAbstractItemView* tableView() const { return tableView_.data(); }
    bool isRestoring() const { return isRestoring_; }
    int attempts() const { return attempts_; }

    // While paused, resizes are not stored: a table that fits its columns
    // to the window stores only the widths the operator gave.
    void setSavingPaused(bool paused) { savingPaused_ = paused; }

    void attemptSetup(int retryCount);
    void restoreSavedWidths(QAbstractItemView* table);
    void saveCurrentWidths();

protected:
    bool event(QEvent* e) override;

private:
    static QHeaderView* headerOf(const QAbstractItemView* table);

    QString tableName_;
    QPointer<QAbstractItemView> tableView_;
    QMetaObject::Connection observation_;
    bool isRestoring_ = false;
    bool savingPaused_ = false;
    bool searching_ = false;
    int attempts_ = 0;
};

} // namespace mivo::ui
