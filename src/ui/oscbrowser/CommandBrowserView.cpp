/*
 * Shows one of three contents below a header: a loading failure, an empty search result, or the
 * outline beside the command list. chooseContent decides between them, called once by the
 * constructor and then by the two view model subscriptions. It builds the workspace on entering it
 * and discards it on leaving, so outline_ and list_ are null while a placeholder shows. Navigation
 * pins an entry in the shared selection and passes a scroll request to the list; going to a
 * command does this in delayed steps after clearing the search.
 */
#include "CommandBrowserView.h"

#include "BrowserControls.h"
#include "BrowserTheme.h"
#include "CommandListView.h"
#include "OutlinePanel.h"
#include "WorkspaceHeader.h"

#include "core/Clock.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace mivo::oscbrowser {

namespace T = BrowserTheme;

namespace {
QWidget* divider(QWidget* parent, bool vertical)
{
    auto* line = new QWidget(parent);
    // The line has no paint code of its own: Qt fills it with the palette's Window colour. Only
    // its thickness is fixed, and the layout stretches it the other way.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, T::border());
    line->setPalette(pal);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}
} // namespace

// ---------------------------------------------------------------- placeholder

ContentPlaceholder::ContentPlaceholder(const QString& symbol, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // This stretch and its twin at the end share the spare height equally, which keeps the column
    // vertically centred.
    column->addStretch(1);
    column->addWidget(new SymbolView(symbol, 40, T::secondaryText(), QSize(48, 48), this), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    title_ = makeLabel({}, T::font(17, QFont::Bold), T::primaryText(), this);
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    description_ = makeLabel({}, T::font(12), T::secondaryText(), this, true);
    description_->setAlignment(Qt::AlignHCenter);
    description_->setMaximumWidth(460);
    column->addWidget(description_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void ContentPlaceholder::setTexts(const QString& title, const QString& description)
{
    title_->setText(title);
    description_->setText(description);
}

QString ContentPlaceholder::title() const { return title_->text(); }
QString ContentPlaceholder::descriptionText() const { return description_->text(); }

// ---------------------------------------------------------------- browser

CommandBrowserView::CommandBrowserView(QWidget* parent) : CommandBrowserView(CommandBrowserViewModel::shared(), parent) {}

CommandBrowserView::CommandBrowserView(CommandBrowserViewModel& viewModel, QWidget* parent) : QWidget(parent), vm_(viewModel)
{
    setObjectName(QStringLiteral("commandBrowser"));
    // Dark whatever the system look: the platform's controls inside follow this palette.
    QPalette pal = ui::Theme::darkPalette();
    pal.setColor(QPalette::Window, T::background());
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new CommandWorkspaceHeader(vm_, this);
    column->addWidget(header_);
    column->addWidget(divider(this, false));
    stack_ = new QStackedLayout();
    failure_ = new ContentPlaceholder(QStringLiteral("doc.badge.exclamationmark"), this);
    noResults_ = new ContentPlaceholder(QStringLiteral("magnifyingglass"), this);
    stack_->addWidget(failure_);
    stack_->addWidget(noResults_);
    column->addLayout(stack_, 1);
    // Subscribed only after the stack and both placeholders exist, because chooseContent writes to
    // them.
    errorWatch_ = vm_.loadingError.observe([this](const auto&, const auto&) { chooseContent(); });
    groupsWatch_ = vm_.displayGroups.observe([this](const auto&, const auto&) { chooseContent(); });
    content_ = Content::noResults; // anything but the workspace, so the first choice builds it
    chooseContent();
}

CommandBrowserView::~CommandBrowserView() = default;

ContentPlaceholder* CommandBrowserView::placeholder() const
{
    switch (content_) {
    case Content::loadingFailed:
        return failure_;
    case Content::noResults:
        return noResults_;
    case Content::workspace:
        return nullptr;
    }
    return nullptr;
}

// A loading error takes precedence over an empty list of groups. The placeholder texts are set on
// every call that chooses one, even if it already shows, because the search text quoted in the
// title can change while there are still no results.
void CommandBrowserView::chooseContent()
{
    Content next = Content::workspace;
    if (vm_.loadingError.get())
        next = Content::loadingFailed;
    else if (vm_.displayGroups.get().empty())
        next = Content::noResults;

    if (next == Content::loadingFailed)
        failure_->setTexts(QStringLiteral("Couldn\u2019t Load Commands"), *vm_.loadingError.get());
    if (next == Content::noResults)
        noResults_->setTexts(QStringLiteral("No Results for \u201C%1\u201D").arg(vm_.searchText.get()),
                             QStringLiteral("Check the spelling or try a new search."));

    // Staying in the workspace rebuilds nothing, so a change of groups during a search keeps the
    // existing outline and list widgets.
    if (next == Content::workspace && content_ != Content::workspace) {
        // Entering the workspace again: a new outline (all groups expanded) and a new list.
        workspace_ = new QWidget(this);
        auto* row = new QHBoxLayout(workspace_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        outline_ = new CommandOutlinePanel(
            vm_, selection_, [this](const BrowserOutlineAnchor& a) { navigateToOutlineAnchor(a); },
            {MacroCategory::userCommands, MacroCategory::globalCommands, MacroCategory::outputs}, workspace_);
        list_ = new CommandListView(vm_, selection_, [this](const OSCCommand& c) { navigateToCommand(c); }, workspace_);
        list_->setUsesCompactLayout(usesCompactCommandCards());
        row->addWidget(outline_);
        row->addWidget(divider(workspace_, true));
        row->addWidget(list_, 1);
        stack_->addWidget(workspace_);
    } else if (next != Content::workspace && workspace_) {
        // Deletion is deferred, so the widget has to leave the stack and be hidden now or it could
        // still show.
        stack_->removeWidget(workspace_);
        workspace_->hide();
        workspace_->deleteLater(); // the click that led here may still be running inside it
        // Cleared at once, ahead of the deferred deletion, so that request() and resizeEvent() do
        // not reach the widgets on their way out.
        workspace_ = nullptr;
        outline_ = nullptr;
        list_ = nullptr;
    }
    content_ = next;
    // workspace_ is set whenever it is chosen here: content_ starts the first call as noResults,
    // so the branch above has built it.
    stack_->setCurrentWidget(next == Content::workspace ? workspace_ : next == Content::loadingFailed ? failure_ : noResults_);
}

void CommandBrowserView::request(MainScrollTarget target)
{
    // Kept even when there is no list to receive it, so mainScrollRequest() returns the latest
    // request either way.
    request_ = MainScrollRequest::make(std::move(target));
    if (list_)
        list_->setScrollRequest(*request_);
}

void CommandBrowserView::navigateToOutlineAnchor(const BrowserOutlineAnchor& anchor)
{
    selection_.pin(anchor);
    request(MainScrollTarget::forAnchor(anchor));
}

void CommandBrowserView::navigateToCommand(const OSCCommand& command)
{
    vm_.searchText = QString();
    // Expires together with the view. The second delay below is given no owning object, so this
    // check is what stops its callback from using a destroyed view.
    std::weak_ptr<int> alive = alive_;
    // Copied because the steps below run after this call has returned, when the caller's reference
    // may no longer be valid.
    const OSCCommand target = command;
    // Yield once, so the views show the whole catalogue again before the jump.
    QTimer::singleShot(0, this, [this, alive, target] {
        if (alive.expired())
            return;
        // Looked up only now, so that it reads the groups as they stand after the search was
        // cleared.
        const auto where = location(target);
        // A command that is in none of the groups has no category to pin, so the request goes
        // straight to its id.
        if (!where) {
            request(MainScrollTarget::forCommand(target.id));
            return;
        }
        const BrowserOutlineAnchor category = BrowserOutlineAnchor::forCategory(where->first, where->second);
        selection_.pin(category);
        request(MainScrollTarget::forAnchor(category));
        singleShot(kCategoryToCardDelay, [this, alive, category, id = target.id] {
            if (alive.expired())
                return;
            // Pinned a second time because the selection may have moved during the delay.
            selection_.pin(category);
            request(MainScrollTarget::forCommand(id));
        });
    });
}

// Walks the groups in display order and compares ids, so a command listed in two categories is
// reported in the first. The categories hold indexes, which the view model turns into commands.
std::optional<std::pair<MacroCategory, QString>> CommandBrowserView::location(const OSCCommand& command) const
{
    for (const DisplayGroup& g : vm_.displayGroups.get())
        for (const DisplayCategory& c : g.categories)
            for (int k : c.commands)
                if (vm_.command(k).id == command.id)
                    return std::pair{g.macro, c.name};
    return std::nullopt;
}

void CommandBrowserView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The list does not exist while a placeholder shows; chooseContent gives a new one the layout
    // for the current width. At 1049 pixels the cards are compact, at 1050 they are not.
    if (list_)
        list_->setUsesCompactLayout(usesCompactCommandCards());
}

void CommandBrowserView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), T::background());
}

// Uses the constructor without a view model, so the page works on
// CommandBrowserViewModel::shared().
QWidget* makeCommandBrowserPage(QWidget* parent) { return new CommandBrowserView(parent); }

} // namespace mivo::oscbrowser
