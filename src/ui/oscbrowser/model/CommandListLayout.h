#pragma once
// The command list's rows and where each one lies, without building any
// card: group and category markers (1 point high), one card per command, an
// end marker, 7 points between rows and 24 after the last. A card's height
// is the one measured for its command at the list's width and layout, kept
// per command; a card never measured at that width counts with its last
// known height, or an estimate, until it is built.

#include "CommandBrowserViewModel.h"
#include "OutlineSelection.h"

#include <QHash>

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo::oscbrowser {

struct ListRow {
    enum class Kind { groupMarker, categoryMarker, card, endMarker };
    Kind kind = Kind::groupMarker;
    MacroCategory macro = MacroCategory::userCommands;
    QString category;    // category markers and cards
    int command = -1;    // cards: index into the view model's commands
    std::int64_t commandId = 0;
};

class CommandListLayout {
public:
    static constexpr double kRowSpacing = 7;
    static constexpr double kBottomPadding = 24;
    static constexpr double kMarkerHeight = 1;
    static constexpr double kEstimatedCardHeight = 110;
    static constexpr double kEstimatedCompactCardHeight = 160;

    void setGroups(const std::vector<DisplayGroup>& groups, const CommandBrowserViewModel& model);
    // The width cards are laid out at, and whether they are compact.
    void setCardGeometry(int width, bool compact);
    int cardWidth() const { return width_; }
    bool compact() const { return compact_; }

    const std::vector<ListRow>& rows() const { return rows_; }
    double rowTop(std::size_t row) const;
    double rowHeight(std::size_t row) const;
    // From the first row's top to the end of the padding after the last row.
    double contentHeight() const;
    // The rows that reach into [top, bottom), first and one past the last.
    std::pair<std::size_t, std::size_t> rowsBetween(double top, double bottom) const;
    std::optional<std::size_t> rowOf(const MainScrollTarget& target) const;

    // Heights measured for one command at the current geometry; true when it changed.
    bool setMeasuredHeight(std::int64_t commandId, double height);
    std::optional<double> measuredHeight(std::int64_t commandId) const;

private:
    struct Key {
        std::int64_t id;
        int width;
        bool compact;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, k.id, k.width, k.compact); }
    void relayout() const;

    std::vector<ListRow> rows_;
    int width_ = 0;
    bool compact_ = false;
    QHash<Key, double> heights_;
    QHash<std::int64_t, double> lastKnown_;
    mutable std::vector<double> tops_;
    mutable std::vector<double> heightsByRow_;
    mutable bool dirty_ = true;
};

} // namespace mivo::oscbrowser
