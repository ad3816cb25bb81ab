#pragma once
// Paints the participant table's cells (no widget per cell) and turns
// clicks on an output column's check box into the operator's tick:
//
// - "Name": the profile picture (30 × 30, corners of radius 6, the avatar
//   or the initials tile filling the square without distortion) and the
//   name, or "-NO NAME";
// - "Mivo ID", "Role": their text;
// - "Properties": microphone and camera (slashed in red when off) and the
//   hand (filled while raised);
// - "Status": one status line per output showing the participant, painted
//   as the outputs' status view paints itself;
// - output columns: a check box, dimmed while the output's assignment
//   cannot be changed.
//
// Every non-empty cell keeps 5 points above and below its content.

#include <QStyledItemDelegate>

namespace mivo::ui {

class ParticipantTableModel;

class ParticipantCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCellVerticalSpace = 5;
    static constexpr int kPictureSize = 30;
    static constexpr double kPictureRadius = 6;
    static constexpr int kRowHeight = kPictureSize + 2 * kCellVerticalSpace;
    static constexpr int kStatusLineHeight = 18;
    static constexpr int kCheckBoxSize = 14;

    explicit ParticipantCellDelegate(ParticipantTableModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The height a row needs for `statuses` status lines.
    static int rowHeightFor(int statuses);
    // Where a cell's check box is drawn.
    static QRect checkBoxRect(const QRect& cell);
    // The check box's fill when on (the platform accent).
    static QColor checkedColor();

private:
    void paintName(QPainter& p, const QStyleOptionViewItem& option, int row) const;
    void paintProperties(QPainter& p, const QStyleOptionViewItem& option, int row) const;
    void paintStatus(QPainter& p, const QStyleOptionViewItem& option, int row) const;
    void paintCheckBox(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    ParticipantTableModel& model_;
};

} // namespace mivo::ui
