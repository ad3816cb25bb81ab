#include "FocusRing.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace mivo::ui {

namespace {

// The ring over a control that does not paint one: a child that covers it,
// takes no clicks and shows while the control has the focus.
class FocusRingOverlay : public QWidget {
public:
    FocusRingOverlay(QWidget* control, qreal radius) : QWidget(control), control_(control), radius_(radius)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == control_) {
            switch (e->type()) {
            case QEvent::FocusIn:
                focusIn(static_cast<QFocusEvent*>(e)->reason());
                break;
            case QEvent::FocusOut:
                // A popup or another window takes the focus for a while: the
                // ring comes back with it.
                if (const auto reason = static_cast<QFocusEvent*>(e)->reason();
                    reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                    keyboard_ = false;
                hide();
                break;
            case QEvent::Resize:
                setGeometry(control_->rect());
                break;
            case QEvent::ChildAdded:
                if (isVisible())
                    raise(); // a child added later would cover the ring
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, e);
    }

    // The ring marks the keyboard's focus: a click that focuses the control
    // (a picker opened by the mouse) leaves none.
    void focusIn(Qt::FocusReason reason)
    {
        if (reason == Qt::MouseFocusReason)
            keyboard_ = false;
        else if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            keyboard_ = true;
        if (!keyboard_)
            return;
        setGeometry(control_->rect());
        raise();
        show();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintFocusRing(p, rect(), radius_, focusRingColor(), kFocusRingWidth);
    }

private:
    QWidget* control_;
    qreal radius_;
    bool keyboard_ = false;
};

} // namespace

void paintFocusRing(QPainter& p, const QRectF& bounds, qreal radius, const QColor& color, qreal width)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    p.drawRoundedRect(bounds.adjusted(half, half, -half, -half), radius, radius);
    p.restore();
}

void paintFocusMark(QPainter& p, const QWidget& control, const QRectF& bounds, qreal radius)
{
    if (control.hasFocus())
        paintFocusRing(p, bounds, radius, focusRingColor(), kFocusRingWidth);
}

void showFocusRingOver(QWidget* control, qreal radius)
{
    if (control && !control->findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly))
        new FocusRingOverlay(control, radius);
}

QColor focusRingColor() { return QColor(100, 170, 255); }

bool isFocusColour(const QColor& c)
{
    // The ring (hue 213) and the accent (hue 210); antialiased edges keep the
    // hue while they fade into the background.
    const int hue = c.hsvHue();
    return hue >= 200 && hue <= 225 && c.hsvSaturationF() >= 0.35f && c.valueF() >= 0.3f;
}

bool isActivationKey(const QKeyEvent& e)
{
    return (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) && !e.isAutoRepeat();
}

} // namespace mivo::ui
