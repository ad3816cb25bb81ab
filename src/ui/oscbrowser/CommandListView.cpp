/*
 * Shows a long command list while keeping card widgets just for the rows in or near the visible
 * area. The layout object holds the rows and their heights, and relayout is the centre: scrolling,
 * resizing, new groups and changed card contents all lead to it. It fetches cards, measures them,
 * corrects the scroll position, retires distant cards to a small pool, places the rest and reports
 * the category positions to the outline selection. Typed values live in per-command states, which
 * outlast the cards. Two flags, inLayout_ and settingScroll_, keep relayout from being entered
 * again by its own effects.
 */
#include "CommandListView.h"

#include "BrowserScrollBar.h"
#include "BrowserTheme.h"
#include "CommandCard.h"
#include "MacroHeader.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace mivo::oscbrowser {

CommandListView::CommandListView(CommandBrowserViewModel& viewModel, OutlineSelection& selection,
                                 std::function<void(const OSCCommand&)> navigateToRelatedCommand, QWidget* parent)
    : QAbstractScrollArea(parent), vm_(viewModel), selection_(selection), navigate_(std::move(navigateToRelatedCommand))
{
    setFrameShape(QFrame::NoFrame);
    // The cards' controls take the focus; the list itself is no stop, as it
    // shows no mark of having it.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport width, and with it the card width and the
    // measured heights.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(24);
    useBrowserScrollBar(verticalScrollBar(), BrowserTheme::background());
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent); // it fills itself: nothing under it is painted
    header_ = new FloatingMacroHeader(selection_, viewport());
    connect(header_, &FloatingMacroHeader::heightReported, this, [this](int h) {
        // A report of 0 (not laid out yet) keeps the height before it.
        if (h > 0 && h != geometry_.headerHeight) {
            geometry_.headerHeight = h;
            // Deferred, because a report that arrives during a relayout would be dropped by its
            // inLayout_ guard if it called relayout directly.
            QTimer::singleShot(0, this, [this] { relayout(); });
        }
    });
    groupsWatch_ = vm_.displayGroups.observe([this](const auto&, const auto&) { groupsChanged(); });
    targetWatch_ = vm_.simulatorTarget.observe(
        [this](const SimulatorTarget& now, const SimulatorTarget& before) { targetChanged(now != before); });
    valueWatch_ = vm_.simulatorTargetValue.observe([this](const QString&, const QString&) { targetChanged(false); });
    engineWatch_ = vm_.engineRevision.observe([this](const quint64&, const quint64&) {
        // A switch of one row (or a new outgoing header) shows on every built card.
        for (const auto& [id, card] : cards_)
            if (const auto row = layout_.rowOf(MainScrollTarget::forCommand(id)))
                updateCardInputs(card, layout_.rows()[*row]);
    });
    layout_.setGroups(vm_.displayGroups.get(), vm_);
}

CommandListView::~CommandListView() = default;

std::shared_ptr<CommandCardState> CommandListView::stateFor(std::int64_t id)
{
    // The lookup inserts an empty pointer for a new id, filled just below. The card shares the
    // state, so a card built again later for the same command finds the earlier values.
    auto& s = states_[id];
    if (!s)
        s = std::make_shared<CommandCardState>();
    return s;
}

void CommandListView::setUsesCompactLayout(bool compact)
{
    if (compact_ == compact)
        return;
    compact_ = compact;
    // Pooled cards are not touched here; they get the current flag in ensureCard when they come
    // back. The relayout below notices the changed flag and measures the built cards again.
    for (const auto& [id, card] : cards_) {
        CommandCard::Inputs in = card->inputs();
        in.usesCompactLayout = compact;
        card->setInputs(in);
    }
    relayout();
}

CommandCard* CommandListView::cardFor(std::int64_t commandId) const
{
    // A pooled card is not in cards_, so its command gives null here.
    const auto it = cards_.find(commandId);
    return it == cards_.end() ? nullptr : it->second;
}

std::vector<CommandCard*> CommandListView::builtCards() const
{
    std::vector<CommandCard*> out;
    for (const auto& [id, card] : cards_)
        out.push_back(card);
    return out;
}

double CommandListView::rowY(std::size_t row) const
{
    // Row tops count from below the header. With a header of 60, a row top of 500 and a scroll of
    // 400, the row stands at 160 in the viewport.
    return headerHeight() + layout_.rowTop(row) - verticalScrollBar()->value();
}

void CommandListView::groupsChanged()
{
    layout_.setGroups(vm_.displayGroups.get(), vm_);
    // The anchor holds a row index, which means nothing once the rows are replaced.
    anchor_.reset();
    relayout();
}

void CommandListView::targetChanged(bool kindChanged)
{
    if (kindChanged)
        for (const auto& state : std::as_const(states_))
            state->targetKindChanged();
    for (const auto& [id, card] : cards_)
        if (const auto row = layout_.rowOf(MainScrollTarget::forCommand(id)))
            updateCardInputs(card, layout_.rows()[*row]);
}

void CommandListView::updateCardInputs(CommandCard* card, const ListRow& row)
{
    const OSCCommand& c = vm_.command(row.command);
    CommandCard::Inputs in;
    in.command = c;
    in.target = vm_.simulatorTarget.get();
    in.targetValue = vm_.simulatorTargetValue.get();
    in.relatedCommand = vm_.relatedCommand(c);
    in.usesCompactLayout = compact_;
    in.isActive = vm_.isActive(c);
    in.oscPrepend = vm_.oscPrepend();
    card->setInputs(in);
}

CommandCard* CommandListView::buildCard(const ListRow& row)
{
    // Copied, since the lambdas below keep the command for as long as the card lives.
    const OSCCommand c = vm_.command(row.command);
    CommandCard::Actions actions;
    actions.isEnabled = [this, c] { return vm_.isEnabled(c); };
    actions.setEnabled = [this, c](bool on) { vm_.setEnabled(on, c); };
    actions.navigateToRelatedCommand = navigate_;
    auto* card = new CommandCard(stateFor(c.id), std::move(actions), viewport());
    // Inputs and size are set before the signal is connected, so this first filling schedules no
    // relayout; ensureCard marks the new card for measuring itself.
    updateCardInputs(card, row);
    sizeBeforeShowing(card, row);
    const std::int64_t id = c.id;
    connect(card, &CommandCard::contentChanged, this, [this, id] {
        unmeasured_.insert(id);
        // During a relayout the mark alone is left, as scheduling from there could make each
        // relayout cause another.
        if (!inLayout_)
            QTimer::singleShot(0, this, [this] { relayout(); });
    });
    card->show();
    // A new child widget is stacked on top of its siblings, so the header has to be lifted over it
    // again.
    header_->raise();
    return card;
}

void CommandListView::sizeBeforeShowing(CommandCard* card, const ListRow& row)
{
    // Showing lays a card out at its size then: at the list's card width (and
    // its known height) the layout below is done once, not first at a stale or
    // default width where its texts wrap on many lines.
    const int width = layout_.cardWidth();
    if (width <= 0)
        return;
    const auto height = layout_.measuredHeight(row.commandId);
    // Without a measured height the card keeps its present one, but at least 1.
    card->resize(width, height ? int(std::round(*height)) : std::max(card->height(), 1));
}

CommandCard* CommandListView::ensureCard(const ListRow& row)
{
    if (CommandCard* card = cardFor(row.commandId))
        return card;
    CommandCard* card = nullptr;
    if (const auto pooled = pool_.find(row.commandId); pooled != pool_.end()) {
        card = pooled->second;
        pool_.erase(pooled);
        // The id must leave both pool containers. A stale entry in poolOrder_ could evict the card
        // too early after its next retirement.
        std::erase(poolOrder_, row.commandId);
        updateCardInputs(card, row); // what changed while it was away
        sizeBeforeShowing(card, row);
        card->show();
    } else {
        card = buildCard(row);
    }
    // Even a card from the pool is measured again, as its inputs may have changed its height
    // meanwhile.
    unmeasured_.insert(row.commandId);
    cards_[row.commandId] = card;
    return card;
}

// Hides a card and keeps it for reuse, dropping the longest retired ones above kPooledCards. The
// caller removes it from cards_, because relayout does so while iterating over that map.
void CommandListView::retire(std::int64_t id, CommandCard* card)
{
    card->hide();
    pool_[id] = card;
    poolOrder_.push_back(id);
    while (poolOrder_.size() > kPooledCards) {
        const std::int64_t oldest = poolOrder_.front();
        poolOrder_.erase(poolOrder_.begin());
        if (const auto it = pool_.find(oldest); it != pool_.end()) {
            it->second->deleteLater(); // later: one may be inside its own click
            pool_.erase(it);
        }
    }
}

void CommandListView::relayout()
{
    if (inLayout_)
        return;
    inLayout_ = true;
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    const int headerH = header_->heightForWidth(vw) > 0 ? header_->heightForWidth(vw) : header_->sizeHint().height();
    header_->setGeometry(0, 0, vw, headerH);
    const int cardWidth = std::max(0, vw - 2 * kSideInset);
    if (cardWidth != layout_.cardWidth() || compact_ != layout_.compact()) {
        // Heights depend on the width and on the compact flag, so the known ones no longer hold
        // for the built cards.
        for (const auto& [id, card] : cards_)
            unmeasured_.insert(id);
        layout_.setCardGeometry(cardWidth, compact_);
    }

    QScrollBar* bar = verticalScrollBar();
    double scroll = bar->value();
    // The row that stays in place while heights are measured: a scroll
    // request's target, else the first row at the top of the visible area.
    std::optional<std::pair<std::size_t, double>> anchor = anchor_;
    if (!anchor && scroll > 0) {
        const auto [first, end] = layout_.rowsBetween(scroll, scroll + 1);
        // The offset is kept, not just the row. If a row top is 480 at scroll 500, the offset is
        // -20; when rows above grow and the top becomes 530, the scroll follows to 550 and the
        // same 20 pixels stay hidden.
        if (first < layout_.rows().size())
            anchor = std::pair{first, layout_.rowTop(first) - scroll};
    }
    const double margin = kBuildMargin;
    std::pair<std::size_t, std::size_t> band{0, 0};
    // Measuring shifts rows, which can bring others into the band, so the band is taken again
    // until no height changes. The limit of four passes makes sure the layout ends.
    for (int pass = 0; pass < 4; ++pass) {
        // Subtracting the header height turns viewport positions into row positions: at scroll 400
        // with a header of 60, the viewport's top edge lies at 340.
        band = layout_.rowsBetween(scroll - headerHeight() - margin, scroll + vh - headerHeight() + margin);
        bool changed = false;
        for (std::size_t k = band.first; k < band.second; ++k) {
            const ListRow& row = layout_.rows()[k];
            if (row.kind != ListRow::Kind::card)
                continue;
            CommandCard* card = ensureCard(row);
            // The mark is cleared and the card measured in the same step; unmarked cards with a
            // known height cost nothing.
            if (unmeasured_.erase(row.commandId) || !layout_.measuredHeight(row.commandId))
                changed |= layout_.setMeasuredHeight(row.commandId, card->heightForWidth(cardWidth));
        }
        if (!changed)
            break;
        if (anchor)
            scroll = layout_.rowTop(anchor->first) - anchor->second;
    }
    const double maximum = std::max(0.0, headerHeight() + layout_.contentHeight() - vh);
    scroll = std::clamp(scroll, 0.0, maximum);

    // Cards far from the visible area go (later: one may be inside its own click).
    for (auto it = cards_.begin(); it != cards_.end();) {
        const auto row = layout_.rowOf(MainScrollTarget::forCommand(it->first));
        if (!row || *row < band.first || *row >= band.second) {
            retire(it->first, it->second);
            // Dropping the mark loses nothing, since ensureCard sets it again when the row
            // returns.
            unmeasured_.erase(it->first);
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    // Changing the range or value calls scrollContentsBy, which must not take this for a scroll by
    // the user.
    settingScroll_ = true;
    bar->setRange(0, int(std::ceil(maximum)));
    bar->setPageStep(vh);
    bar->setValue(int(std::round(scroll)));
    settingScroll_ = false;
    // Read back, because the bar holds whole numbers within its range; the cards must be placed by
    // the value it really has.
    scroll = bar->value();
    for (const auto& [id, card] : cards_) {
        // The row is sure to exist: cards without one were retired above.
        const std::size_t row = *layout_.rowOf(MainScrollTarget::forCommand(id));
        card->setGeometry(kSideInset, int(std::round(headerHeight() + layout_.rowTop(row) - scroll)), cardWidth,
                          int(std::round(layout_.rowHeight(row))));
    }
    header_->raise();
    viewport()->update();
    inLayout_ = false;
    // Called after the guard is lifted, so a relayout set off by the selection change would not be
    // swallowed.
    reportPositions();
}

void CommandListView::reportPositions()
{
    const double scroll = verticalScrollBar()->value();
    const int vh = viewport()->height();
    const auto [first, end] =
        layout_.rowsBetween(scroll - headerHeight() - kBuildMargin, scroll + vh - headerHeight() + kBuildMargin);
    CategoryOffsets offsets;
    // Stays 0 while the end marker is outside the band.
    double contentBottom = 0;
    for (std::size_t k = first; k < end; ++k) {
        const ListRow& row = layout_.rows()[k];
        if (row.kind == ListRow::Kind::categoryMarker)
            offsets.emplace_back(BrowserOutlineAnchor::forCategory(row.macro, row.category), rowY(k));
        else if (row.kind == ListRow::Kind::endMarker)
            contentBottom = rowY(k) + CommandListLayout::kMarkerHeight;
    }
    geometry_.viewportHeight = vh;
    geometry_.contentBottomY = contentBottom;
    // Unchanged offsets leave the selection alone, so a relayout that moves nothing doesn't
    // override what was selected by other means. The geometry above is stored in either case.
    if (offsets == reported_)
        return;
    reported_ = offsets;
    const bool atBottom = isAtBottom(offsets, geometry_);
    if (const auto a = activeOutlineAnchor(offsets, geometry_.headerHeight + OutlineSelection::kHeaderAllowance, atBottom))
        selection_.updateFromScroll(*a);
}

void CommandListView::setScrollRequest(const MainScrollRequest& request)
{
    // Setting the same request again does not scroll a second time.
    if (request_ == request)
        return;
    request_ = request;
    // Yield once, so the views settle (a cleared search, say) before the scroll.
    QPointer<CommandListView> self = this;
    const MainScrollTarget target = request.target;
    QTimer::singleShot(0, this, [self, target] {
        if (self)
            self->scrollToTarget(target);
    });
}

void CommandListView::scrollToTarget(const MainScrollTarget& target)
{
    const auto row = layout_.rowOf(target);
    if (!row)
        return; // no row bears it: the list stays where it is
    // Offset 0 holds the row's top directly under the header while the cards around it are
    // measured and heights above it change. It is cleared after the relayout, so later scrolling
    // is not pulled back to this row.
    anchor_ = std::pair{*row, 0.0};
    settingScroll_ = true;
    verticalScrollBar()->setValue(int(std::round(layout_.rowTop(*row))));
    settingScroll_ = false;
    relayout();
    anchor_.reset();
}

// Moves the focus as usual, then scrolls just far enough to show the focused control between the
// header and the bottom edge.
bool CommandListView::focusNextPrevChild(bool next)
{
    if (!QAbstractScrollArea::focusNextPrevChild(next))
        return false;
    QWidget* focused = QApplication::focusWidget();
    // The focus may have moved out of the list, and then there is nothing to scroll to.
    if (!focused || !viewport()->isAncestorOf(focused))
        return true;
    const QRect r(focused->mapTo(viewport(), QPoint(0, 0)), focused->size());
    // The header floats over the cards, so a control beneath it counts as hidden.
    const int top = header_->isVisible() ? header_->height() : 0;
    int dy = 0;
    if (r.top() < top)
        dy = r.top() - top;
    else if (r.bottom() >= viewport()->height())
        dy = std::min(r.bottom() - viewport()->height() + 1, r.top() - top);
    if (dy != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + dy); // relayout follows
    return true;
}

void CommandListView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void CommandListView::scrollContentsBy(int, int)
{
    if (settingScroll_)
        return;
    // The distances are ignored: relayout places the cards from the bar's value and builds those
    // that come near.
    relayout();
}

bool CommandListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        QPainter p(viewport());
        // The viewport is marked opaque, so the whole area must be filled here or old pixels would
        // remain between the cards.
        p.fillRect(viewport()->rect(), BrowserTheme::background());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace mivo::oscbrowser
