/*
 * Builds the outline's rows once and from then on only shows, hides, folds and highlights them.
 * Two observables drive it: a change of the displayed groups sets which rows are visible, and a
 * change of the anchor moves the highlight, opens a folded group if needed and may scroll the
 * outline. A click on a row only calls the navigate callback; the highlight follows when the
 * selection's anchor changes. The open groups are held in expanded_, which showExpansion() turns
 * into widget state, so the set must be updated before that call.
 */
#include "OutlinePanel.h"

#include "BrowserControls.h"
#include "BrowserScrollBar.h"
#include "BrowserTheme.h"

#include "ui/shell/FocusRing.h"
#include "ui/shell/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace mivo::oscbrowser {

namespace T = BrowserTheme;

namespace {

QString groupSymbol(MacroCategory m)
{
    switch (m) {
    case MacroCategory::userCommands:
        return QStringLiteral("person");
    case MacroCategory::globalCommands:
        return QStringLiteral("globe.americas");
    case MacroCategory::outputs:
        return QStringLiteral("arrow.up.right");
    }
    return {};
}

bool isGroupRow(const BrowserOutlineAnchor& a) { return a.kind == BrowserOutlineAnchor::Kind::macro; }

QFont rowFont(const BrowserOutlineAnchor& a) { return T::font(11, isGroupRow(a) ? QFont::DemiBold : QFont::Medium); }

} // namespace

// ---------------------------------------------------------------- rows

OutlineRow::OutlineRow(BrowserOutlineAnchor anchor, QWidget* parent) : QAbstractButton(parent), anchor_(std::move(anchor))
{
    setText(isGroupRow(anchor_) ? rawValue(anchor_.macro) : anchor_.name);
    if (!isGroupRow(anchor_))
        setAccessibleName(QStringLiteral("Jump to ") + rawValue(anchor_.macro) + QStringLiteral(", ") + anchor_.name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void OutlineRow::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

// The insets must match those in paintEvent(), or the text is cut short. Text 60 pixels wide gives
// 95 in both cases: 7 + 14 + 7 + 60 + 7 for a group and 28 + 60 + 7 for a category. The 10 added
// to a category's height is the 5 above and the 5 below its text.
QSize OutlineRow::sizeHint() const
{
    const QFontMetrics fm(rowFont(anchor_));
    if (isGroupRow(anchor_))
        return QSize(7 + 14 + 7 + fm.horizontalAdvance(text()) + 7, std::max(28, fm.height()));
    return QSize(28 + fm.horizontalAdvance(text()) + 7, fm.height() + 10);
}

void OutlineRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(T::selection());
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    p.setFont(rowFont(anchor_));
    if (isGroupRow(anchor_)) {
        p.drawPixmap(QPointF(7 + 1, (height() - 12) / 2.0),
                     cachedSymbol(groupSymbol(anchor_.macro), 12, T::primaryText(), devicePixelRatioF()));
        p.setPen(T::primaryText());
        const QRect textRect(7 + 14 + 7, 0, width() - 7 - 14 - 7 - 7, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    } else {
        p.setPen(selected_ ? T::primaryText() : T::secondaryText());
        // The panel is 200 wide with margins of 8, so with no scroll bar showing a category row is
        // 184 wide and its text gets 184 - 28 - 7 = 149. Longer names end in an ellipsis, as the
        // outline has no horizontal scroll bar.
        const QRect textRect(28, 5, width() - 28 - 7, height() - 10);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    }
    ui::paintFocusMark(p, *this, rect(), 5);
}

// ---------------------------------------------------------------- panel

CommandOutlinePanel::CommandOutlinePanel(CommandBrowserViewModel& viewModel, OutlineSelection& selection,
                                         std::function<void(const BrowserOutlineAnchor&)> navigate,
                                         std::set<MacroCategory> expandedMacros, QWidget* parent)
    : QScrollArea(parent), vm_(viewModel), selection_(selection), navigate_(std::move(navigate)),
      expanded_(std::move(expandedMacros))
{
    setFixedWidth(kWidth);
    setFrameShape(QFrame::NoFrame);
    // Tab goes from row to row (each scrolled into view); the panel itself
    // is no stop, as it shows no mark of having the focus.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::sidebar());
    setPalette(pal);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    useBrowserScrollBar(verticalScrollBar(), T::sidebar());
    follow_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    follow_->setDuration(int(kFollowSeconds * 1000));
    follow_->setEasingCurve(QEasingCurve::InOutQuad);
    // The observers reach into the rows and the follow animation, so both must exist before either
    // subscription is made. build() ends by applying the present groups and highlight itself.
    build();
    groupsWatch_ = vm_.displayGroups.observe([this](const auto&, const auto&) { showDisplayGroups(); });
    anchorWatch_ = selection_.anchor.observe([this](const auto&, const auto&) { selectionMoved(); });
}

// Every group and category of the catalogue is built once; a search only
// hides the rows it leaves out.
void CommandOutlinePanel::build()
{
    content_ = new QWidget();
    content_->setPalette(palette());
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(3);
    for (const DisplayGroup& g : vm_.allGroups()) {
        Group group;
        group.item = new QWidget(content_);
        auto* itemColumn = new QVBoxLayout(group.item);
        itemColumn->setContentsMargins(0, 0, 0, 0);
        itemColumn->setSpacing(2);
        auto* row = new QHBoxLayout();
        row->setSpacing(3);
        group.fold = new SymbolButton(QStringLiteral("chevron.down"), 9, QSize(18, 28), group.item);
        const MacroCategory macro = g.macro;
        connect(group.fold, &QAbstractButton::clicked, this, [this, macro] { toggle(macro); });
        group.button = new OutlineRow(BrowserOutlineAnchor::forMacro(macro), group.item);
        connect(group.button, &QAbstractButton::clicked, this, [this, macro] {
            if (navigate_)
                navigate_(BrowserOutlineAnchor::forMacro(macro));
        });
        row->addWidget(group.fold);
        row->addWidget(group.button, 1);
        itemColumn->addLayout(row);
        group.categories = new QWidget(group.item);
        auto* categories = new QVBoxLayout(group.categories);
        categories->setContentsMargins(0, 0, 0, 0);
        categories->setSpacing(2);
        for (const DisplayCategory& c : g.categories) {
            auto* r = new OutlineRow(BrowserOutlineAnchor::forCategory(macro, c.name), group.categories);
            const BrowserOutlineAnchor anchor = r->anchor();
            connect(r, &QAbstractButton::clicked, this, [this, anchor] {
                if (navigate_)
                    navigate_(anchor);
            });
            categories->addWidget(r);
            group.rows.push_back(r);
        }
        itemColumn->addWidget(group.categories);
        group.folding = new QPropertyAnimation(group.categories, "maximumHeight", group.item);
        group.folding->setDuration(int(kFoldSeconds * 1000));
        group.folding->setEasingCurve(QEasingCurve::InOutQuad);
        // Runs when a fold reaches its end, not when stop() cuts it short. An open group loses its
        // height cap, since one left at the old full height would squeeze rows that a later search
        // brings back; a closed one is hidden, so that it takes no spacing in the column.
        // expanded_ is read at this moment and not captured, so it gives the latest state.
        connect(group.folding, &QPropertyAnimation::finished, this, [this, macro] {
            const auto it = groups_.find(macro);
            if (it == groups_.end())
                return;
            if (expanded_.contains(macro))
                it->second.categories->setMaximumHeight(QWIDGETSIZE_MAX);
            else
                it->second.categories->hide();
        });
        column_->addWidget(group.item);
        // Stored before showExpansion(), which looks the group up and would otherwise return at
        // once. The copy holds pointers; the widgets belong to their Qt parents.
        groups_[macro] = group;
        showExpansion(macro, false);
    }
    column_->addStretch(1);
    setWidget(content_);
    showDisplayGroups();
}

// Categories are matched by group and name together, so equal names in two groups stay apart.
// expanded_ is left alone, so a group that a search removes comes back folded or open as it was.
void CommandOutlinePanel::showDisplayGroups()
{
    std::set<std::pair<MacroCategory, QString>> shown;
    std::set<MacroCategory> groups;
    for (const DisplayGroup& g : vm_.displayGroups.get()) {
        groups.insert(g.macro);
        for (const DisplayCategory& c : g.categories)
            shown.insert({g.macro, c.name});
    }
    for (auto& [macro, group] : groups_) {
        group.item->setVisible(groups.contains(macro));
        for (OutlineRow* r : group.rows)
            r->setVisible(shown.contains({macro, r->anchor().name}));
    }
    // highlight() skips hidden rows, so a row that has just come back may carry an old mark until
    // this runs.
    highlight();
}

void CommandOutlinePanel::showExpansion(MacroCategory macro, bool animated)
{
    const auto it = groups_.find(macro);
    if (it == groups_.end())
        return;
    Group& g = it->second;
    const bool open = expanded_.contains(macro);
    const QString title = rawValue(macro);
    g.fold->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), T::secondaryText());
    g.fold->setAccessibleName((open ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + title);
    // A fold still running would go on writing the maximum height over the values set below.
    g.folding->stop();
    if (!animated) {
        g.categories->setMaximumHeight(QWIDGETSIZE_MAX);
        g.categories->setVisible(open);
        return;
    }
    const int full = g.categories->sizeHint().height();
    g.categories->show();
    // Closing starts from the present height: a group caught at 40 of 120 pixels while opening
    // shrinks from 40, not from 120. Opening starts at 0 each time.
    g.folding->setStartValue(open ? 0 : std::min(full, g.categories->height()));
    g.folding->setEndValue(open ? full : 0);
    g.folding->start();
}

void CommandOutlinePanel::toggle(MacroCategory macro)
{
    if (expanded_.contains(macro))
        expanded_.erase(macro);
    else
        expanded_.insert(macro);
    showExpansion(macro, true);
}

SymbolButton* CommandOutlinePanel::foldButton(MacroCategory macro) const
{
    const auto it = groups_.find(macro);
    return it == groups_.end() ? nullptr : it->second.fold;
}

QPropertyAnimation* CommandOutlinePanel::foldAnimation(MacroCategory macro) const
{
    const auto it = groups_.find(macro);
    return it == groups_.end() ? nullptr : it->second.folding;
}

// isHidden() tells whether the widget itself was hidden, not whether an ancestor was, so the
// categories of a folded group are still listed, while those a search leaves out are not. Groups
// come in the order of the map's keys.
std::vector<OutlineRow*> CommandOutlinePanel::rows() const
{
    std::vector<OutlineRow*> out;
    for (const auto& [m, g] : groups_) {
        if (g.item->isHidden())
            continue;
        out.push_back(g.button);
        for (OutlineRow* r : g.rows)
            if (!r->isHidden())
                out.push_back(r);
    }
    return out;
}

OutlineRow* CommandOutlinePanel::row(const BrowserOutlineAnchor& anchor) const
{
    for (OutlineRow* r : rows())
        if (r->anchor() == anchor)
            return r;
    return nullptr;
}

void CommandOutlinePanel::highlight()
{
    const auto& a = selection_.anchor.get();
    for (OutlineRow* r : rows())
        r->setSelected(a && r->anchor() == *a);
}

void CommandOutlinePanel::selectionMoved()
{
    highlight();
    const auto a = selection_.anchor.get();
    if (!a)
        return;
    // A category in a folded group has no place to scroll to, so its group opens. It does so
    // without animation, so that its full height is available when the timer below fires. A group
    // anchor leaves the folding alone, as its own row shows either way.
    if (a->kind == BrowserOutlineAnchor::Kind::category && !expanded_.contains(a->macro)) {
        expanded_.insert(a->macro);
        showExpansion(a->macro, false);
    }
    // Read at the moment the anchor changes, so the selection has to set this flag before the
    // anchor. After a user pick the outline stays where it is.
    if (selection_.lastChangeWasUserPick.get())
        return;
    // A scroll-driven change: once the views have settled, centre the entry.
    QPointer<CommandOutlinePanel> self = this;
    const BrowserOutlineAnchor anchor = *a;
    QTimer::singleShot(0, this, [self, anchor] {
        if (!self)
            return;
        OutlineRow* r = self->row(anchor);
        if (!r || !self->content_)
            return;
        // Applies pending layout changes now; without it the row's position could date from before
        // its group was opened.
        self->content_->layout()->activate();
        // A row 30 high at 600 in a viewport of 400 gives 600 + 15 - 200 = 415. One at 50 gives
        // -135, which the clamp below turns into 0, so rows near the ends are not centred.
        const int y = r->mapTo(self->content_, QPoint(0, 0)).y() + r->height() / 2 - self->viewport()->height() / 2;
        QScrollBar* bar = self->verticalScrollBar();
        self->follow_->stop();
        self->follow_->setStartValue(bar->value());
        self->follow_->setEndValue(std::clamp(y, bar->minimum(), bar->maximum()));
        self->follow_->start();
    });
}

} // namespace mivo::oscbrowser
