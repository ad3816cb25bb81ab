#pragma once
// A small window attached to a control, with an arrow toward it: above the
// control (arrow on its bottom edge) or below it (arrow on its top edge).
//
// - `transient`: takes keyboard focus (a text field inside works) and closes
//   when the operator clicks anywhere else; that click goes no further.
// - `semiTransient`: never takes focus and lets clicks through; it closes at
//   the next mouse press outside it, which still reaches its target, and at
//   Escape, which goes no further.
//
// `onClosed` runs whenever it closes, whoever closed it. Main thread only.
//
// It always lies wholly on its anchor's screen: with no room on the asked
// side it opens on the other, and near a screen edge it slides along it
// (the arrow still points at the anchor), so none of it is out of reach.

#include <QFrame>
#include <QRect>
#include <QPainterPath>
#include <QPointer>

#include <functional>

namespace mivo::ui {

enum class PopoverBehavior { transient, semiTransient };
enum class PopoverArrowEdge { bottom, top };

// Where a popover of `size` goes for an anchor at `anchor`, both in screen
// coordinates, on the screen area `screen`.
struct PopoverPlacement {
    QPoint topLeft;
    PopoverArrowEdge edge;
    int arrowX; // the arrow's tip, from the popover's left edge
};
PopoverPlacement placePopover(const QRect& anchor, const QSize& size, const QRect& screen, PopoverArrowEdge asked);

class Popover : public QFrame {
    Q_OBJECT
public:
    static constexpr int kArrow = 6;

    Popover(QWidget* anchor, PopoverBehavior behavior, PopoverArrowEdge edge, QWidget* content, int margin);
    ~Popover() override;

    // Places it by its anchor and shows it.
    void present();
    void dismiss();
    bool isPresented() const { return isVisible(); }
    QWidget* content() const { return content_; }
    PopoverBehavior behavior() const { return behavior_; }
    std::function<void()> onClosed;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPainterPath shape() const;
    void setEdge(PopoverArrowEdge edge);
    QPointer<QWidget> anchor_;
    PopoverBehavior behavior_;
    PopoverArrowEdge askedEdge_;
    PopoverArrowEdge edge_;
    QWidget* content_;
    int margin_;
    int arrowX_ = -1; // -1: the middle
};

} // namespace mivo::ui
