#include "ui/controls/Popover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

namespace {
// The arrow stays this far from the bubble's sides (its rounded corners).
constexpr int kArrowInset = 8 + Popover::kArrow;
} // namespace

PopoverPlacement placePopover(const QRect& anchor, const QSize& size, const QRect& screen, PopoverArrowEdge asked)
{
    const int above = anchor.top() - size.height();
    const int below = anchor.bottom() + 1;
    const bool roomAbove = above >= screen.top();
    const bool roomBelow = below + size.height() <= screen.bottom() + 1;
    PopoverArrowEdge edge = asked;
    if (asked == PopoverArrowEdge::bottom && !roomAbove && roomBelow)
        edge = PopoverArrowEdge::top;
    else if (asked == PopoverArrowEdge::top && !roomBelow && roomAbove)
        edge = PopoverArrowEdge::bottom;
    // An anchor itself (partly) off the screen still gets a popover wholly on it.
    const int maxX = std::max(screen.left(), screen.right() + 1 - size.width());
    const int maxY = std::max(screen.top(), screen.bottom() + 1 - size.height());
    const int x = std::clamp(anchor.center().x() - size.width() / 2, screen.left(), maxX);
    const int y = std::clamp(edge == PopoverArrowEdge::bottom ? above : below, screen.top(), maxY);
    const int arrowX = std::clamp(anchor.center().x() - x, std::min(kArrowInset, size.width() / 2),
                                  std::max(size.width() / 2, size.width() - kArrowInset));
    return {QPoint(x, y), edge, arrowX};
}

Popover::Popover(QWidget* anchor, PopoverBehavior behavior, PopoverArrowEdge edge, QWidget* content, int margin)
    : QFrame(anchor, behavior == PopoverBehavior::transient ? Qt::Popup | Qt::FramelessWindowHint
                                                             : Qt::ToolTip | Qt::FramelessWindowHint),
      anchor_(anchor), behavior_(behavior), askedEdge_(edge), edge_(edge), content_(content), margin_(margin)
{
    setObjectName(QStringLiteral("Popover"));
    // A click on the control that opened it only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    if (behavior == PopoverBehavior::semiTransient) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
    auto* layout = new QVBoxLayout(this);
    content->setParent(this);
    layout->addWidget(content);
    setEdge(edge);
}

void Popover::setEdge(PopoverArrowEdge edge)
{
    edge_ = edge;
    const int top = edge == PopoverArrowEdge::top ? kArrow : 0;
    const int bottom = edge == PopoverArrowEdge::bottom ? kArrow : 0;
    layout()->setContentsMargins(margin_, margin_ + top, margin_, margin_ + bottom);
}

Popover::~Popover() { qApp->removeEventFilter(this); }

void Popover::present()
{
    if (!anchor_)
        return;
    setEdge(askedEdge_);
    adjustSize();
    const QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(a.center() - QPoint(5000, 5000), QSize(10000, 10000));
    const PopoverPlacement place = placePopover(a, size(), area, askedEdge_);
    if (place.edge != edge_)
        setEdge(place.edge); // same size: the arrow's room moves to the other side
    arrowX_ = place.arrowX;
    move(place.topLeft);
    setMask(QRegion(shape().toFillPolygon().toPolygon()));
    show();
    if (behavior_ == PopoverBehavior::semiTransient)
        qApp->installEventFilter(this);
    else
        raise();
}

void Popover::dismiss() { hide(); }

// A popover's buttons are its choices, as in a dialog: Return presses the one
// with the focus (outside a dialog a push button takes only Space).
void Popover::keyPressEvent(QKeyEvent* e)
{
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && focused && focused->isEnabled() && isAncestorOf(focused)) {
        focused->click();
        return;
    }
    QFrame::keyPressEvent(e);
}

void Popover::hideEvent(QHideEvent* e)
{
    QFrame::hideEvent(e);
    qApp->removeEventFilter(this);
    if (onClosed)
        onClosed();
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    // Semi-transient: the next press outside closes it and goes on to its target.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() != this)
            hide();
    }
    // It has no focus of its own, so Escape, wherever it goes, closes it first (and only that).
    if (event->type() == QEvent::KeyPress && isVisible() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        hide();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

QPainterPath Popover::shape() const
{
    const QRectF r = QRectF(rect()).adjusted(0.5, edge_ == PopoverArrowEdge::top ? kArrow + 0.5 : 0.5, -0.5,
                                             edge_ == PopoverArrowEdge::bottom ? -kArrow - 0.5 : -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    QPainterPath arrow;
    const double cx = arrowX_ >= 0 ? arrowX_ : width() / 2.0;
    if (edge_ == PopoverArrowEdge::bottom) {
        arrow.moveTo(cx - kArrow, r.bottom());
        arrow.lineTo(cx, r.bottom() + kArrow);
        arrow.lineTo(cx + kArrow, r.bottom());
    } else {
        arrow.moveTo(cx - kArrow, r.top());
        arrow.lineTo(cx, r.top() - kArrow);
        arrow.lineTo(cx + kArrow, r.top());
    }
    arrow.closeSubpath();
    return shape.united(arrow);
}

void Popover::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    // The window takes the bubble's shape (no compositor needed).
    setMask(QRegion(shape().toFillPolygon().toPolygon()));
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(palette().color(QPalette::ToolTipBase));
    p.drawPath(shape());
}

} // namespace mivo::ui
