#pragma once
// The right-hand side of the browser: one long list with a card for every
// command shown, group by group and category by category, under a floating
// header that names the current macro group (the content scrolls beneath
// it). Cards exist only near the visible area; the rows' positions come
// from `CommandListLayout`, so the 1-point group and category markers are
// placed without building any card. The list reports its category positions
// to the outline selection and scrolls to a group, category or card when
// the browser asks.

#include "model/CommandBrowserViewModel.h"
#include "model/CommandCardState.h"
#include "model/CommandListLayout.h"
#include "model/OutlineSelection.h"

#include "core/Observable.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>

namespace mivo::oscbrowser {

class CommandCard;
class FloatingMacroHeader;

class CommandListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Cards are built this far above and below the visible area.
    static constexpr int kBuildMargin = 320;
    static constexpr int kSideInset = 14;

    CommandListView(CommandBrowserViewModel& viewModel, OutlineSelection& selection,
                    std::function<void(const OSCCommand&)> navigateToRelatedCommand, QWidget* parent = nullptr);
    ~CommandListView() override;

    void setUsesCompactLayout(bool compact);
    bool usesCompactLayout() const { return compact_; }
    // The browser's latest request; acted on (after a yield) only when it is new.
    void setScrollRequest(const MainScrollRequest& request);

    // What the list holds now.
    const CommandListLayout& rowLayout() const { return layout_; }
    const ScrollGeometry& geometry() const { return geometry_; }
    FloatingMacroHeader* floatingHeader() const { return header_; }
    // The built card of a command, or null.
    CommandCard* cardFor(std::int64_t commandId) const;
    std::vector<CommandCard*> builtCards() const;
    // A row's top edge in the list's coordinates ("command-scroll": y = 0 at the top of the visible frame).
    double rowY(std::size_t row) const;
    // The category positions the list reported last.
    const CategoryOffsets& reportedOffsets() const { return reported_; }
    // Builds and places what the visible area needs now.
    void relayout();

protected:
    // Tab moves among the cards' controls: the one it reaches is scrolled
    // into view, below the floating header.
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void groupsChanged();
    void targetChanged(bool kindChanged);
    CommandCard* buildCard(const ListRow& row);
    CommandCard* ensureCard(const ListRow& row);
    void sizeBeforeShowing(CommandCard* card, const ListRow& row);
    void retire(std::int64_t id, CommandCard* card);
    void updateCardInputs(CommandCard* card, const ListRow& row);
    void reportPositions();
    void scrollToTarget(const MainScrollTarget& target);
    double headerHeight() const { return geometry_.headerHeight; }
    std::shared_ptr<CommandCardState> stateFor(std::int64_t id);

    CommandBrowserViewModel& vm_;
    OutlineSelection& selection_;
    std::function<void(const OSCCommand&)> navigate_;
    CommandListLayout layout_;
    ScrollGeometry geometry_;
    bool compact_ = false;
    FloatingMacroHeader* header_ = nullptr;
    std::map<std::int64_t, CommandCard*> cards_;
    // Cards that left the band, kept hidden for a while: typing a search brings the same ones back.
    static constexpr std::size_t kPooledCards = 48;
    std::map<std::int64_t, CommandCard*> pool_;
    std::vector<std::int64_t> poolOrder_;
    // Cards whose height must be measured again (new, changed, or another width).
    std::set<std::int64_t> unmeasured_;
    QHash<std::int64_t, std::shared_ptr<CommandCardState>> states_;
    std::optional<MainScrollRequest> request_;
    // The row kept in place while heights above it are measured, and its y.
    std::optional<std::pair<std::size_t, double>> anchor_;
    CategoryOffsets reported_;
    bool inLayout_ = false;
    bool settingScroll_ = false;
    Subscription groupsWatch_, targetWatch_, valueWatch_, engineWatch_;
};

} // namespace mivo::oscbrowser
