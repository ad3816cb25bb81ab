#pragma once
// The output grid's cells: `columns` columns of one width, rows stacked from
// the top, each row as tall as its tallest cell and each cell on its row's
// top. A cell added as `matchesTallest` (the add-output cell) is as tall as
// the tallest other cell. Every column has the same width, what is left of
// the width (fewer points than columns) is split on both sides, so that the
// height at a width is known exactly before anything is placed there: the
// grid chooses its scroll bar by it (VideoOutputGrid).
//
// Nothing is cached here beyond what each cell's layout item caches itself.

#include <QLayout>

#include <vector>

namespace mivo::ui {

class CardGridLayout : public QLayout {
public:
    static constexpr int kLeastColumnWidth = 10;

    CardGridLayout(int columns, QWidget* parent);
    ~CardGridLayout() override;

    void addCell(QWidget* widget, bool matchesTallest = false);
    // Every column's width when the grid is `width` wide.
    int columnWidth(int width) const;
    // The tallest cell (the add cell aside) at a column's width.
    int tallestCell(int columnWidth) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(cells_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Cell {
        QLayoutItem* item;
        bool matchesTallest;
    };
    int cellHeight(const Cell& cell, int columnWidth) const;
    // Each row's height at a column's width.
    std::vector<int> rowHeights(int columnWidth) const;
    int heightOfRows(const std::vector<int>& rows) const;
    // The size with columns as wide as the widest cell's `cellSize`.
    QSize sizeAtColumnsOf(QSize (QLayoutItem::*cellSize)() const) const;
    int columns_;
    std::vector<Cell> cells_;
};

} // namespace mivo::ui
