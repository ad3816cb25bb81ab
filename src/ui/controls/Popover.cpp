#include "ui/controls/Popover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mivo::ui {

Popover::Popover(QWidget* anchor, PopoverBehavior behavior, PopoverArrowEdge edge, QWidget* content, int margin)
    : QFrame(anchor, behavior == PopoverBehavior::transient ? Qt::Popup | Qt::FramelessWindowHint
                                                             : Qt::ToolTip | Qt::FramelessWindowHint),
      anchor_(anchor), behavior_(behavior), edge_(edge), content_(content)
{
    setObjectName(QStringLiteral("Popover"));
    // A click on the control that opened it only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    if (behavior == PopoverBehavior::semiTransient) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
    auto* layout = new QVBoxLayout(this);
    const int top = edge == PopoverArrowEdge::top ? kArrow : 0;
    const int bottom = edge == PopoverArrowEdge::bottom ? kArrow : 0;
    layout->setContentsMargins(margin, margin + top, margin, margin + bottom);
    content->setParent(this);
    layout->addWidget(content);
}

Popover::~Popover() { qApp->removeEventFilter(this); }

void Popover::present()
{
    if (!anchor_)
        return;
    adjustSize();
    const QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const int x = a.center().x() - width() / 2;
    const int y = edge_ == PopoverArrowEdge::bottom ? a.top() - height() : a.bottom() + 1;
    move(x, y);
    show();
    if (behavior_ == PopoverBehavior::semiTransient)
        qApp->installEventFilter(this);
    else
        raise();
}

void Popover::dismiss() { hide(); }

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
    return QFrame::eventFilter(watched, event);
}

QPainterPath Popover::shape() const
{
    const QRectF r = QRectF(rect()).adjusted(0.5, edge_ == PopoverArrowEdge::top ? kArrow + 0.5 : 0.5, -0.5,
                                             edge_ == PopoverArrowEdge::bottom ? -kArrow - 0.5 : -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    QPainterPath arrow;
    const double cx = width() / 2.0;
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
