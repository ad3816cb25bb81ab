#pragma once
// The look every device table of the Audio tab shares: a card made of the
// section header (rounded top corners on "table-header-bg") and the body
// below it (square top, rounded bottom corners on "table-bg"); the header
// is drawn over the body's top 5 points. The body folds away to zero height
// when the table collapses, easing in and out; folded, it draws nothing and
// takes no clicks.
//
// - `AudioSectionHeader`: the triangle (only with a toggle action; pointing
//   down while expanded, right while collapsed), the caller's title, and at
//   the right the eye and the remove buttons, each only with its action. A
//   click anywhere on the bar toggles; a click on a button runs only that
//   button's action.
// - `AudioTableBody`, `AudioTableCollapse`, `AudioTableCard`: body, fold and card.
// - `audioTableColumnHeaderRow`, `audioTableRow`: the column titles (small,
//   grey, 6 points above) and a channel row, 8 points in at either side.

#include "ui/controls/IconButton.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace mivo::ui {

inline IconButtonStyle tableIconButtonStyle() { return IconButtonStyle{6, 25, false, SymbolScale::medium, false, false}; }

class ExpandCollapseTableButton : public IconButton {
    Q_OBJECT
public:
    ExpandCollapseTableButton(bool showTable, std::function<void()> toggle, QWidget* parent = nullptr);
    void setShowTable(bool showTable);
};

class AudioSectionHeader : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> toggleShowTable;
        std::function<void()> showDeviceChannelSelectionModal;
        std::function<void()> removeTable;
    };
    static constexpr int kInset = 5;
    static constexpr double kCornerRadius = 10;

    AudioSectionHeader(bool showTable, QWidget* title, Actions actions, QWidget* parent = nullptr);

    void setShowTable(bool showTable);
    // What dragging the bar (pressed and moved beyond the drag distance)
    // starts: the table moves to another place, and that press toggles nothing.
    void setStartDrag(std::function<void()> start) { startDrag_ = std::move(start); }
    // Null when its action was not given.
    ExpandCollapseTableButton* triangle() const { return triangle_; }
    IconButton* channelButton() const { return eye_; }
    IconButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Actions actions_;
    std::function<void()> startDrag_;
    std::optional<QPoint> pressedAt_; // a left press on the bar not yet released or dragged
    ExpandCollapseTableButton* triangle_ = nullptr;
    IconButton* eye_ = nullptr;
    IconButton* remove_ = nullptr;
};

class AudioTableBody : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 10;
    explicit AudioTableBody(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    // A divider line added to the column.
    void addDivider();
    // The column titles, a divider and the area the channel rows go into.
    QWidget* addChannelRowsArea();
    // A channel row and its divider, at the end of `area`.
    static void addChannelRow(QWidget* area, QWidget* row);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* column_ = nullptr;
};

class AudioTableCollapse : public QWidget {
    Q_OBJECT
public:
    // 0 in tests: the fold is immediate.
    static int& animationMilliseconds();

    explicit AudioTableCollapse(QWidget* content, QWidget* parent = nullptr);
    bool showTable() const { return show_; }
    // Folds or unfolds, easing in and out unless `animated` is false.
    void setShowTable(bool show, bool animated = true);
    QWidget* content() const { return content_; }
    QVariantAnimation* animation() const { return animation_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The content follows the fold's width, and its own height when that
    // changes (a row that grows a line of text): the fold grows with it.
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void setRevealed(int height);
    void fitContent();
    QWidget* content_;
    QVariantAnimation* animation_ = nullptr;
    bool show_ = true;
    int revealed_ = -1; // -1: the content's own height
};

// Header over the folding body, the header covering the body's top 5 points.
class AudioTableCard : public QWidget {
    Q_OBJECT
public:
    AudioTableCard(AudioSectionHeader* header, AudioTableCollapse* body, QWidget* parent = nullptr);
    AudioSectionHeader* header() const { return header_; }
    AudioTableCollapse* body() const { return body_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    void place();
    AudioSectionHeader* header_;
    AudioTableCollapse* body_;
};

// Column titles and widths shared by the device and embedded-audio tables.
struct AudioTableColumn {
    const char* title;
    int width;
};
const std::vector<AudioTableColumn>& audioTableColumns();
QWidget* audioTableColumnHeaderRow(QWidget* parent);
// A channel row: cells at the column widths, 8 points in at either side.
QHBoxLayout* audioTableRow(QWidget* row);
// Places `cell` into column `index` of `row`.
void addAudioTableCell(QHBoxLayout* row, int index, QWidget* cell);

} // namespace mivo::ui
