#pragma once
// The fixed-width outline on the left of the browser: the macro groups
// shown, each with its categories beneath it. A group folds away (0.16 s);
// clicking a group or a category asks the browser to go there. The entry
// the outline selection holds is highlighted; when it moved because the
// operator scrolled the list, the outline scrolls itself (0.2 s) so that
// the entry is centred.

#include "model/CommandBrowserViewModel.h"
#include "model/OutlineSelection.h"

#include "core/Observable.h"

#include <QAbstractButton>
#include <QScrollArea>

#include <functional>
#include <map>
#include <set>

class QPropertyAnimation;
class QVBoxLayout;

namespace mivo::oscbrowser {

class SymbolButton;

// A group's row button or a category's row, highlighted while selected.
class OutlineRow : public QAbstractButton {
    Q_OBJECT
public:
    OutlineRow(BrowserOutlineAnchor anchor, QWidget* parent = nullptr);
    const BrowserOutlineAnchor& anchor() const { return anchor_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BrowserOutlineAnchor anchor_;
    bool selected_ = false;
};

class CommandOutlinePanel : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr double kFoldSeconds = 0.16;
    static constexpr double kFollowSeconds = 0.2;

    CommandOutlinePanel(CommandBrowserViewModel& viewModel, OutlineSelection& selection,
                        std::function<void(const BrowserOutlineAnchor&)> navigate,
                        std::set<MacroCategory> expandedMacros, QWidget* parent = nullptr);

    const std::set<MacroCategory>& expandedMacros() const { return expanded_; }
    void toggle(MacroCategory macro);
    SymbolButton* foldButton(MacroCategory macro) const;
    OutlineRow* row(const BrowserOutlineAnchor& anchor) const;
    std::vector<OutlineRow*> rows() const;
    // The running (or last) scroll that follows a scroll-driven selection.
    QPropertyAnimation* followAnimation() const { return follow_; }
    QPropertyAnimation* foldAnimation(MacroCategory macro) const;

private:
    struct Group {
        QWidget* item = nullptr;
        SymbolButton* fold = nullptr;
        OutlineRow* button = nullptr;
        QWidget* categories = nullptr;
        QPropertyAnimation* folding = nullptr;
        std::vector<OutlineRow*> rows;
    };
    void build();
    void showDisplayGroups();
    void highlight();
    void selectionMoved();
    void showExpansion(MacroCategory macro, bool animated);

    CommandBrowserViewModel& vm_;
    OutlineSelection& selection_;
    std::function<void(const BrowserOutlineAnchor&)> navigate_;
    std::set<MacroCategory> expanded_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::map<MacroCategory, Group> groups_;
    QPropertyAnimation* follow_ = nullptr;
    Subscription groupsWatch_, anchorWatch_;
};

} // namespace mivo::oscbrowser
