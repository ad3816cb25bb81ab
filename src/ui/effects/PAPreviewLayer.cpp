#include "PAPreviewLayer.h"

#include <QPainter>

#include <cmath>

namespace mivo::ui {

PAPreviewLayer::PAPreviewLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PAPreviewLayer::invalidate()
{
    if (dirty_)
        return;
    dirty_ = true;
    update();
}

void PAPreviewLayer::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (dirty_ || cache_.size() != pixels) {
        cache_ = QPixmap(pixels);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        if (!pixels.isEmpty()) {
            QPainter p(&cache_);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p, QSizeF(size()));
        }
        dirty_ = false;
        ++renders_;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}

QPointF paRotatedAbout(QPointF p, QPointF c, double degrees)
{
    const double t = degrees * M_PI / 180;
    return QPointF(c.x() + std::cos(t) * (p.x() - c.x()) - std::sin(t) * (p.y() - c.y()),
                   c.y() + std::sin(t) * (p.x() - c.x()) + std::cos(t) * (p.y() - c.y()));
}

bool PADragTracker::moveTo(QPointF at)
{
    if (!pressed)
        return false;
    if (!dragging && std::hypot(at.x() - start.x(), at.y() - start.y()) < 1.0)
        return false;
    dragging = true;
    return true;
}

} // namespace mivo::ui
