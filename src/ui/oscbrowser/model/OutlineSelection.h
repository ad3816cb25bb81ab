#pragma once
// Keeps the outline's highlighted entry in step with the command list.
// While the operator scrolls, the highlight follows the category that has
// reached the top of the list. A pick (an outline click, a related-command
// jump) is highlighted at once and held (pinned) while the list scrolls to
// it: positions reported meanwhile do not move the highlight. The pin ends
// once no position has been reported for 0.18 s, and 2 s after the pick at
// the latest. Timers run on the program's clock. Main thread only.

#include "OSCCommand.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace mivo::oscbrowser {

// An outline entry: a macro group, or a category within one.
struct BrowserOutlineAnchor {
    enum class Kind { macro, category };
    Kind kind = Kind::macro;
    MacroCategory macro = MacroCategory::userCommands;
    QString name; // categories only

    static BrowserOutlineAnchor forMacro(MacroCategory m) { return {Kind::macro, m, {}}; }
    static BrowserOutlineAnchor forCategory(MacroCategory m, QString n) { return {Kind::category, m, std::move(n)}; }
    bool operator==(const BrowserOutlineAnchor&) const = default;
};

// A place in the command list that can be scrolled to.
struct MainScrollTarget {
    enum class Kind { macro, category, command };
    Kind kind = Kind::macro;
    MacroCategory macro = MacroCategory::userCommands;
    QString name;          // category
    std::int64_t id = 0;   // command

    static MainScrollTarget forMacro(MacroCategory m) { return {Kind::macro, m, {}, 0}; }
    static MainScrollTarget forCategory(MacroCategory m, QString n) { return {Kind::category, m, std::move(n), 0}; }
    static MainScrollTarget forCommand(std::int64_t id) { return {Kind::command, MacroCategory::userCommands, {}, id}; }
    static MainScrollTarget forAnchor(const BrowserOutlineAnchor& a);
    bool operator==(const MainScrollTarget&) const = default;
};

// One request to scroll the list; every request is new, also for the same target.
struct MainScrollRequest {
    QUuid id;
    MainScrollTarget target;

    static MainScrollRequest make(MainScrollTarget target) { return {QUuid::createUuid(), std::move(target)}; }
    bool operator==(const MainScrollRequest&) const = default;
};

// A category marker's top edge, in the list's coordinates (y = 0 at the top
// of its visible frame, growing downwards).
using CategoryOffsets = std::vector<std::pair<BrowserOutlineAnchor, double>>;

class OutlineSelection {
public:
    static constexpr Duration kQuietTime = std::chrono::milliseconds(180);
    static constexpr Duration kHardCap = std::chrono::milliseconds(2000);
    static constexpr double kHeaderAllowance = 16;
    static constexpr double kBottomTolerance = 1;
    static constexpr double kScrolledTest = -1;
    static constexpr double kHeaderHeightBeforeReport = 44;

    OutlineSelection() = default;
    OutlineSelection(const OutlineSelection&) = delete;
    OutlineSelection& operator=(const OutlineSelection&) = delete;

    Observable<std::optional<BrowserOutlineAnchor>> anchor;
    Observable<bool> isPinned{false};
    Observable<bool> lastChangeWasUserPick{false};
    Observable<std::optional<MacroCategory>> currentMacro;

    // A user pick.
    void pin(const BrowserOutlineAnchor& a);
    // The anchor the list's positions give.
    void updateFromScroll(const BrowserOutlineAnchor& a);

    bool releasePending() const { return releaseTimer_.isActive(); }
    bool hardCapPending() const { return hardCapTimer_.isActive(); }

private:
    void setCurrentMacro(MacroCategory m);
    void scheduleRelease(bool startingHardCap);
    void clearPin();

    Timer releaseTimer_;
    Timer hardCapTimer_;
};

// The geometry the list reports about itself.
struct ScrollGeometry {
    double viewportHeight = 0;
    double contentBottomY = 0;
    double headerHeight = OutlineSelection::kHeaderHeightBeforeReport;
};

// Whether the list is scrolled to its very end.
bool isAtBottom(const CategoryOffsets& offsets, const ScrollGeometry& geometry);
// The rule that turns category positions into the active outline entry:
// at the bottom the last category laid out; otherwise the lowest category
// whose top has reached `threshold`, else the first one below it.
std::optional<BrowserOutlineAnchor> activeOutlineAnchor(const CategoryOffsets& offsets, double threshold, bool atBottom);

} // namespace mivo::oscbrowser
