/*
 * Places cells in equal columns, row by row, and computes the grid's height with the same helpers
 * that place it. heightForWidth() and setGeometry() both go through columnWidth() and
 * rowHeights(), so a change to either helper keeps the announced height and the real placement in
 * step. Cells fill the rows in the order they were added, and a hidden cell keeps its slot.
 */
#include "ui/outputs/CardGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace mivo::ui {

namespace {

// A cell's own height at a width.
int ownHeight(const QLayoutItem& item, int width)
{
    // A hidden widget's item is empty and adds no height.
    if (item.isEmpty())
        return 0;
    const int h = item.hasHeightForWidth() ? item.heightForWidth(width) : -1;
    return h > 0 ? h : item.sizeHint().height();
}

} // namespace

CardGridLayout::CardGridLayout(int columns, QWidget* parent) : QLayout(parent), columns_(std::max(1, columns)) {}

CardGridLayout::~CardGridLayout()
{
    // The layout owns its items but not the widgets in them, which belong to their parent widget.
    for (const Cell& c : cells_)
        delete c.item;
}

void CardGridLayout::addCell(QWidget* widget, bool matchesTallest)
{
    // Gives the widget the parent of this layout before its item is made.
    addChildWidget(widget);
    cells_.push_back({new QWidgetItemV2(widget), matchesTallest});
    invalidate();
}

void CardGridLayout::addItem(QLayoutItem* item) { cells_.push_back({item, false}); }

QLayoutItem* CardGridLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? cells_[std::size_t(index)].item : nullptr;
}

QLayoutItem* CardGridLayout::takeAt(int index)
{
    // QLayout's protocol expects null past the end, which is how loops that empty a layout stop.
    // Otherwise the caller becomes the item's owner and later cells move up one slot.
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = cells_[std::size_t(index)].item;
    cells_.erase(cells_.begin() + index);
    invalidate();
    return item;
}

int CardGridLayout::columnWidth(int width) const
{
    // Unset spacing is negative and counts as 0. With 3 columns, a gap of 10 and a width of 322,
    // the room is 302 and each column gets 100.
    const int room = width - (columns_ - 1) * std::max(0, spacing());
    return std::max(kLeastColumnWidth, room / columns_);
}

int CardGridLayout::tallestCell(int columnWidth) const
{
    int tallest = 0;
    for (const Cell& c : cells_)
        if (!c.matchesTallest)
            tallest = std::max(tallest, ownHeight(*c.item, columnWidth));
    return tallest;
}

int CardGridLayout::cellHeight(const Cell& cell, int columnWidth) const
{
    if (!cell.matchesTallest || cell.item->isEmpty())
        return ownHeight(*cell.item, columnWidth);
    // The tallest is sought in the whole grid, not only this row, so an add cell beside a
    // 150-point card is still 200 high if another row has a 200-point card. With no other visible
    // cell it uses its own height.
    const int tallest = tallestCell(columnWidth);
    return tallest > 0 ? tallest : ownHeight(*cell.item, columnWidth);
}

std::vector<int> CardGridLayout::rowHeights(int columnWidth) const
{
    // Rounds up, so 5 cells in 2 columns make 3 rows and no cells make none.
    std::vector<int> rows((cells_.size() + std::size_t(columns_) - 1) / std::size_t(columns_), 0);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        int& row = rows[i / std::size_t(columns_)];
        row = std::max(row, cellHeight(cells_[i], columnWidth));
    }
    return rows;
}

int CardGridLayout::heightOfRows(const std::vector<int>& rows) const
{
    int h = 0;
    for (int r : rows)
        h += r;
    return h + std::max(0, int(rows.size()) - 1) * std::max(0, spacing());
}

int CardGridLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return heightOfRows(rowHeights(columnWidth(width - m.left() - m.right()))) + m.top() + m.bottom();
}

QSize CardGridLayout::sizeAtColumnsOf(QSize (QLayoutItem::*cellSize)() const) const
{
    int column = kLeastColumnWidth;
    for (const Cell& c : cells_)
        if (!c.item->isEmpty())
            column = std::max(column, (c.item->*cellSize)().width());
    const QMargins m = contentsMargins();
    const int width = columns_ * column + (columns_ - 1) * std::max(0, spacing()) + m.left() + m.right();
    // The height is worked out for this width; the heights in the cells' own hints are not taken
    // directly.
    return {width, heightForWidth(width)};
}

QSize CardGridLayout::sizeHint() const { return sizeAtColumnsOf(&QLayoutItem::sizeHint); }

QSize CardGridLayout::minimumSize() const { return sizeAtColumnsOf(&QLayoutItem::minimumSize); }

void CardGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect r = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    const int column = columnWidth(r.width());
    const int used = columns_ * column + (columns_ - 1) * gap;
    // Splits the points lost to rounding: 322 wide with 320 used starts 1 point in. When the
    // columns are wider than the room, they start at the left edge and run over on the right.
    const int left = r.left() + std::max(0, r.width() - used) / 2;
    const std::vector<int> rows = rowHeights(column);
    int top = r.top();
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const std::size_t row = i / std::size_t(columns_);
        const int col = int(i % std::size_t(columns_));
        // The first cell of each later row moves the top down by the previous row's height and one
        // gap.
        if (col == 0 && row > 0)
            top += rows[row - 1] + gap;
        const Cell& c = cells_[i];
        if (!c.item->isEmpty())
            c.item->setGeometry(QRect(left + col * (column + gap), top, column, cellHeight(c, column)));
    }
}

} // namespace mivo::ui
