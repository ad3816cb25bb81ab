/*
 * Lays a child widget in the background colour over a view and fades that child out. The animation
 * takes the cover's share from 1 to 0, repainting it on the way, and deletes it at the end. Cover
 * and animation are both children of the view, so they go with it if it is destroyed mid-fade.
 */
#include "FadeIn.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace mivo::ui {

namespace {

// The window's background over the whole view, `share` of it (1 hides the view, 0 shows it whole).
class FadeCover final : public QWidget {
public:
    explicit FadeCover(QWidget* view) : QWidget(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(view->rect());
        view->installEventFilter(this);
        raise();
        // A child added to a view that is already visible stays hidden until it is shown itself.
        show();
    }
    void setShare(double share)
    {
        share_ = share;
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parentWidget()) {
            if (e->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child() != this)
                raise(); // a view built later stays under the cover
        }
        // The filter only watches; the view still handles the event.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QColor background = palette().color(QPalette::Window);
        background.setAlphaF(float(share_));
        QPainter(this).fillRect(rect(), background);
    }

private:
    // Starting at 1 hides the view even if a paint comes before the first animation step.
    double share_ = 1.0;
};

} // namespace

QVariantAnimation* fadeIn(QWidget* view, int durationMs)
{
    QPointer<FadeCover> cover = new FadeCover(view);
    auto* animation = new QVariantAnimation(view);
    animation->setDuration(durationMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // With 1500 ms, the share is 0.875 after 375 ms and 0.5 after 750 ms.
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, view, [cover](const QVariant& share) {
        if (cover)
            cover->setShare(share.toDouble());
    });
    // Qt emits finished when the time runs out, not on an early stop(), so the cover's removal
    // depends on the fade reaching its end.
    QObject::connect(animation, &QVariantAnimation::finished, view, [cover] { delete cover.data(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace mivo::ui
