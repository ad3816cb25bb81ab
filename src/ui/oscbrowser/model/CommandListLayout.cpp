/*
 * Flattens the display groups into one list of rows and works out where each row lies from
 * measured or assumed card heights. Changes to rows, geometry or heights only mark the layout
 * dirty; the position queries call relayout() first, which rebuilds the tops and heights if
 * needed. Measured heights are kept per command, width and compactness, so they outlive both a
 * regrouping and a change of width.
 */
#include "CommandListLayout.h"

#include <algorithm>

namespace mivo::oscbrowser {

void CommandListLayout::setGroups(const std::vector<DisplayGroup>& groups, const CommandBrowserViewModel& model)
{
    rows_.clear();
    for (const DisplayGroup& g : groups) {
        rows_.push_back({ListRow::Kind::groupMarker, g.macro, {}, -1, 0});
        for (const DisplayCategory& c : g.categories) {
            rows_.push_back({ListRow::Kind::categoryMarker, g.macro, c.name, -1, 0});
            for (int k : c.commands)
                rows_.push_back({ListRow::Kind::card, g.macro, c.name, k, model.command(k).id});
        }
    }
    // The macro is only a filler here: rowOf() checks the row's kind first, so this row is never a
    // scroll target.
    rows_.push_back({ListRow::Kind::endMarker, MacroCategory::userCommands, {}, -1, 0});
    dirty_ = true;
}

void CommandListLayout::setCardGeometry(int width, bool compact)
{
    if (width == width_ && compact == compact_)
        return;
    width_ = width;
    compact_ = compact;
    dirty_ = true;
}

bool CommandListLayout::setMeasuredHeight(std::int64_t commandId, double height)
{
    const Key key{commandId, width_, compact_};
    // Stored even when the call returns false. That needs no new layout, since the last known
    // height is used just for cards not measured at the current geometry.
    lastKnown_.insert(commandId, height);
    const auto it = heights_.constFind(key);
    if (it != heights_.constEnd() && *it == height)
        return false;
    heights_.insert(key, height);
    dirty_ = true;
    return true;
}

std::optional<double> CommandListLayout::measuredHeight(std::int64_t commandId) const
{
    const auto it = heights_.constFind(Key{commandId, width_, compact_});
    return it == heights_.constEnd() ? std::nullopt : std::optional(*it);
}

void CommandListLayout::relayout() const
{
    if (!dirty_)
        return;
    dirty_ = false;
    tops_.resize(rows_.size());
    heightsByRow_.resize(rows_.size());
    double y = 0;
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        const ListRow& r = rows_[k];
        double h = kMarkerHeight;
        if (r.kind == ListRow::Kind::card) {
            const auto it = heights_.constFind(Key{r.commandId, width_, compact_});
            // A card measured as 120 at width 400 counts as 120 at width 500 too, until it is
            // measured there.
            if (it != heights_.constEnd())
                h = *it;
            else
                h = lastKnown_.value(r.commandId, compact_ ? kEstimatedCompactCardHeight : kEstimatedCardHeight);
        }
        // With one group, one category and one unmeasured card that is not compact, the tops are
        // 0, 8, 16 and 133 (16 + 110 + 7), and the content height is 133 + 1 + 24 = 158.
        if (k > 0)
            y += kRowSpacing;
        tops_[k] = y;
        heightsByRow_[k] = h;
        y += h;
    }
}

double CommandListLayout::rowTop(std::size_t row) const
{
    relayout();
    return row < tops_.size() ? tops_[row] : 0;
}

double CommandListLayout::rowHeight(std::size_t row) const
{
    relayout();
    return row < heightsByRow_.size() ? heightsByRow_[row] : 0;
}

double CommandListLayout::contentHeight() const
{
    relayout();
    if (rows_.empty())
        return 0;
    return tops_.back() + heightsByRow_.back() + kBottomPadding;
}

std::pair<std::size_t, std::size_t> CommandListLayout::rowsBetween(double top, double bottom) const
{
    relayout();
    // The first row whose bottom is below `top`, then every row that starts above `bottom`.
    std::size_t first = 0;
    {
        std::size_t lo = 0, hi = rows_.size();
        // The binary search relies on row bottoms rising down the list, so heights must not be
        // negative. A row that ends exactly at `top` is left out.
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (tops_[mid] + heightsByRow_[mid] <= top)
                lo = mid + 1;
            else
                hi = mid;
        }
        first = lo;
    }
    // Searching from `first` keeps the range from running backwards; it is empty when nothing
    // matches. With tops 0, 8, 16 and 133 and a card of 110, the span 10 to 133 gives {2, 3}, the
    // card alone.
    const auto end = std::lower_bound(tops_.begin() + std::ptrdiff_t(first), tops_.end(), bottom);
    return {first, std::size_t(end - tops_.begin())};
}

std::optional<std::size_t> CommandListLayout::rowOf(const MainScrollTarget& target) const
{
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        const ListRow& r = rows_[k];
        switch (target.kind) {
        case MainScrollTarget::Kind::macro:
            if (r.kind == ListRow::Kind::groupMarker && r.macro == target.macro)
                return k;
            break;
        case MainScrollTarget::Kind::category:
            // The macro is compared as well, so categories of the same name in different groups
            // stay apart.
            if (r.kind == ListRow::Kind::categoryMarker && r.macro == target.macro && r.category == target.name)
                return k;
            break;
        case MainScrollTarget::Kind::command:
            // If a command is listed more than once, its first card is the one found.
            if (r.kind == ListRow::Kind::card && r.commandId == target.id)
                return k;
            break;
        }
    }
    return std::nullopt;
}

} // namespace mivo::oscbrowser
