#pragma once
// The "List" arrangement: one row per output in the stream manager's order,
// fifteen columns (tally strip, switch, index, REC, name, mode, selection,
// participant controls, device, format, audio, status, preview, meters,
// options), no row selection, the "Add Output" button below. Fixed columns
// keep their width; flexible ones share the rest of the width and can be
// resized, and their widths are kept under "TableColumnWidths_VideoOutputTable".
//
// Each row's name cell and options menu share a rename flag by the row's
// position (16 flags, one per possible output). Controls of the places
// other views own come through OutputViews (placement `table`).

#include "core/Observable.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QTableView;

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class AddVideoOutputButton;
class ColumnWidthPersistenceView;

struct VideoOutputTableColumn {
    QString title;
    QString identifier; // what the width store keys the column by
    int width;          // fixed width in points; 0 for a flexible column
    bool trailingInset; // keeps the standard inset after its content
};
// The fifteen columns in order.
const std::vector<VideoOutputTableColumn>& videoOutputTableColumns();

// The rows: one per output; only the index column has text of its own.
class VideoOutputTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit VideoOutputTableModel(StreamManagerModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void reload();

private:
    StreamManagerModel& model_;
    int rows_ = 0;
};

class VideoOutputTable : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTableName = "VideoOutputTable";
    static constexpr int kMaxRows = 16;
    static constexpr int kColumnIndex = 2;
    static constexpr int kColumnName = 4;
    static constexpr int kColumnStatus = 11;

    explicit VideoOutputTable(StreamManagerModel& model, QWidget* parent = nullptr);
    ~VideoOutputTable() override;

    QTableView* table() const { return table_; }
    AddVideoOutputButton* addButton() const { return addButton_; }
    // The rename flag of the row at `position` (0 to 15).
    Observable<bool>& renameFlag(int position) { return isEditingIndexArray_[std::size_t(position)]; }
    // The widget in a row's cell (null when the place is empty).
    QWidget* cellWidget(int row, int column) const;
    // What a column's heading needs whole.
    int heading(int column) const;
    // What its pickers that show their prompt (nothing chosen) need whole.
    int promptWidth(int column) const;
    // The status column's width with its lines wrapped within their rows.
    int wrappedStatusWidth() const;
    // The width a flexible column needs to show its heading and, in every
    // row, its control's text whole.
    int neededWidth(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    void fillWidth();
    void scheduleFit();
    StreamManagerModel& model_;
    QTableView* table_ = nullptr;
    ColumnWidthPersistenceView* persistence_ = nullptr;
    // The widths the operator gave the flexible columns (dragged, or stored
    // by an earlier run); the fit widens them to fill the room, never
    // narrows them, and never stores what it did.
    std::vector<int> given_;
    bool fitting_ = false;
    bool fitPending_ = false;
    VideoOutputTableModel* rows_ = nullptr;
    AddVideoOutputButton* addButton_ = nullptr;
    std::array<Observable<bool>, kMaxRows> isEditingIndexArray_;
    Subscription streams_;
};

} // namespace mivo::ui
