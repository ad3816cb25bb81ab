#include "FocusRing.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPen>

namespace mivo::ui {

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

QColor focusRingColor() { return QColor(100, 170, 255); }

bool isActivationKey(const QKeyEvent& e)
{
    return (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) && !e.isAutoRepeat();
}

} // namespace mivo::ui
