#pragma once
// The OSC command browser, the "Commands" tab of the OSC settings page: the
// workspace header over the outline and the command list, or a placeholder
// when the catalogue could not be loaded or nothing matches the search. It
// carries out the browser's two navigations: to an outline entry, and to a
// command (a related-command link): the search is cleared, the outline
// highlights the command's category and the list goes to the category and,
// 340 ms later, to the card.

#include "model/CommandBrowserViewModel.h"
#include "model/OutlineSelection.h"

#include "core/Observable.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QStackedLayout;

namespace mivo::oscbrowser {

class CommandListView;
class CommandOutlinePanel;
class CommandWorkspaceHeader;

// The platform-style placeholder: a symbol, a title and a description.
class ContentPlaceholder : public QWidget {
    Q_OBJECT
public:
    ContentPlaceholder(const QString& symbol, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& description);
    QString title() const;
    QString descriptionText() const;

private:
    QLabel* title_;
    QLabel* description_;
};

class CommandBrowserView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidthBelow = 1050;
    static constexpr auto kCategoryToCardDelay = std::chrono::milliseconds(340);

    explicit CommandBrowserView(QWidget* parent = nullptr);
    CommandBrowserView(CommandBrowserViewModel& viewModel, QWidget* parent = nullptr);
    ~CommandBrowserView() override;

    enum class Content { loadingFailed, workspace, noResults };
    Content content() const { return content_; }
    bool usesCompactCommandCards() const { return width() < kCompactWidthBelow; }

    void navigateToOutlineAnchor(const BrowserOutlineAnchor& anchor);
    void navigateToCommand(const OSCCommand& command);
    // Where a command is listed among the groups shown.
    std::optional<std::pair<MacroCategory, QString>> location(const OSCCommand& command) const;

    CommandBrowserViewModel& viewModel() const { return vm_; }
    OutlineSelection& selection() { return selection_; }
    const std::optional<MainScrollRequest>& mainScrollRequest() const { return request_; }
    CommandWorkspaceHeader* header() const { return header_; }
    CommandOutlinePanel* outline() const { return outline_; }
    CommandListView* list() const { return list_; }
    ContentPlaceholder* placeholder() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void chooseContent();
    void request(MainScrollTarget target);

    CommandBrowserViewModel& vm_;
    OutlineSelection selection_;
    std::optional<MainScrollRequest> request_;
    Content content_ = Content::workspace;
    CommandWorkspaceHeader* header_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    ContentPlaceholder* failure_ = nullptr;
    ContentPlaceholder* noResults_ = nullptr;
    QWidget* workspace_ = nullptr;
    CommandOutlinePanel* outline_ = nullptr;
    CommandListView* list_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Subscription errorWatch_, groupsWatch_;
};

// The "Commands" tab of the OSC settings page.
QWidget* makeCommandBrowserPage(QWidget* parent);

} // namespace mivo::oscbrowser
