/*
 * Wraps child items into rows and places them. The size queries and the placing both go through
 * makeRows, which measures the items in order and breaks a row when the next one no longer fits,
 * so the height given for a width matches the rows placed at that width. The layout owns its items
 * from adding until takeAt hands one back; the widgets belong to their parent.
 */
#include "CommandFlowLayout.h"

#include <QWidget>

#include <cmath>

namespace mivo::oscbrowser {

CommandFlowLayout::CommandFlowLayout(double horizontalSpacing, double verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

CommandFlowLayout::~CommandFlowLayout()
{
    // takeAt gives null once the list is empty, which ends the loop. Deleting a QWidgetItem leaves
    // its widget alive.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CommandFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

void CommandFlowLayout::insertWidget(int index, QWidget* widget)
{
    addChildWidget(widget);
    // A negative index inserts at the front and one past the end appends.
    items_.insert(std::clamp<qsizetype>(index, 0, items_.size()), new QWidgetItem(widget));
    invalidate();
}

QLayoutItem* CommandFlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem* CommandFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

QSizeF CommandFlowLayout::measure(QLayoutItem* item, double maximumWidth) const
{
    // Its ideal size first; too wide, then at the width there is.
    const QSize ideal = item->sizeHint();
    if (ideal.width() <= maximumWidth)
        return QSizeF(ideal);
    // A minimum width above the space wins, so the result can still be wider than maximumWidth.
    // With a hint of 300, a minimum of 50 and 200 available, the item is measured at 200.
    const double width =
        std::clamp(maximumWidth, double(item->minimumSize().width()), double(item->maximumSize().width()));
    const int w = int(std::floor(width));
    const double height = item->hasHeightForWidth() ? item->heightForWidth(w) : ideal.height();
    return QSizeF(w, height);
}

std::vector<CommandFlowLayout::Row> CommandFlowLayout::makeRows(double maximumWidth) const
{
    std::vector<Row> rows;
    Row current;
    auto appendRow = [&] {
        if (current.items.empty())
            return;
        rows.push_back(std::move(current));
        // A move leaves the old width and height in place, so the row is reset in full.
        current = Row{};
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue; // a hidden child takes no place
        const QSizeF size = measure(item, maximumWidth);
        // With spacing 6 and width 100, children of 40 and 50 make 96 and share a row; a further
        // 30 would make 132 and starts the next. The empty check lets an oversized child open a
        // row without leaving an empty one before it.
        if (!current.items.empty() && current.width + horizontal_ + size.width() > maximumWidth)
            appendRow();
        if (!current.items.empty())
            current.width += horizontal_;
        current.items.push_back({item, size});
        current.width += size.width();
        current.height = std::max(current.height, size.height());
    }
    appendRow();
    return rows;
}

QSizeF CommandFlowLayout::sizeThatFits(std::optional<double> proposedWidth) const
{
    const double maximum = proposedWidth.value_or(std::numeric_limits<double>::max());
    const std::vector<Row> rows = makeRows(maximum);
    double width = 0;
    if (proposedWidth) {
        width = *proposedWidth;
    } else {
        for (const Row& r : rows)
            width = std::max(width, r.width);
    }
    double height = 0;
    // The spacing goes between rows only: heights 20 and 30 with spacing 4 give 54.
    for (std::size_t k = 0; k < rows.size(); ++k)
        height += rows[k].height + (k > 0 ? vertical_ : 0);
    return QSizeF(width, height);
}

int CommandFlowLayout::heightForWidth(int width) const { return int(std::ceil(sizeThatFits(double(width)).height())); }

QSize CommandFlowLayout::sizeHint() const
{
    const QSizeF s = sizeThatFits(std::nullopt);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

QSize CommandFlowLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    // The height is left at 0 because it depends on the width, which heightForWidth answers.
    return QSize(width, 0);
}

void CommandFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    double y = rect.top();
    for (const Row& row : makeRows(rect.width())) {
        double x = rect.left();
        for (const Item& item : row.items) {
            // x and y keep their fractions and are rounded per child, so rounding errors don't add
            // up along a row.
            item.subview->setGeometry(QRect(QPoint(int(std::round(x)), int(std::round(y))),
                                            QSize(int(std::ceil(item.size.width())), int(std::ceil(item.size.height())))));
            x += item.size.width() + horizontal_;
        }
        y += row.height + vertical_;
    }
}

} // namespace mivo::oscbrowser
