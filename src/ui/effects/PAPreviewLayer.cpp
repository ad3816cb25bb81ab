/*
 * Keeps each layer's drawing in a pixmap that covers only its content's bounds, and holds the
 * turning and drag helpers. invalidate marks the pixmap stale, ensureRendered redraws it when
 * needed, and composeInto copies it. ensureRendered has to run first, since composeInto does not
 * check for staleness.
 */
#include "PAPreviewLayer.h"

#include <QPainter>

#include <cmath>

namespace mivo::ui {

PAPreviewLayer::PAPreviewLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Calls before the next render collapse into one. The parent is updated because this widget's own
// paintEvent draws nothing.
void PAPreviewLayer::invalidate()
{
    if (dirty_)
        return;
    dirty_ = true;
    if (QWidget* preview = parentWidget())
        preview->update();
}

bool PAPreviewLayer::ensureRendered(qreal dpr)
{
    if (!dirty_ && size_ == size() && dpr_ == dpr)
        return false;
    dirty_ = false;
    size_ = size();
    dpr_ = dpr;
    bounds_ = contentBounds(QSizeF(size_)).toAlignedRect().intersected(QRect(QPoint(0, 0), size_));
    if (bounds_.isEmpty()) {
        cache_ = QPixmap();
    } else {
        cache_ = QPixmap((QSizeF(bounds_.size()) * dpr).toSize());
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        QPainter p(&cache_);
        p.setRenderHint(QPainter::Antialiasing);
        // The pixmap starts at the bounds' corner; this shift lets draw keep using layer points.
        p.translate(-bounds_.topLeft());
        draw(p, QSizeF(size_));
    }
    ++renders_;
    ++generation_;
    return true;
}

void PAPreviewLayer::composeInto(QPainter& p) const
{
    if (!cache_.isNull())
        p.drawPixmap(bounds_.topLeft(), cache_);
}

QPointF paRotatedAbout(QPointF p, QPointF c, double degrees)
{
    const double t = degrees * M_PI / 180;
    return QPointF(c.x() + std::cos(t) * (p.x() - c.x()) - std::sin(t) * (p.y() - c.y()),
                   c.y() + std::sin(t) * (p.x() - c.x()) + std::cos(t) * (p.y() - c.y()));
}

QRectF paTurnedBounds(const QRectF& r, QPointF c, double degrees)
{
    QPolygonF poly;
    for (QPointF q : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
        poly << paRotatedAbout(q, c, degrees);
    return poly.boundingRect();
}

// From a press at (10, 10), a move to (10.6, 10.6) is about 0.85 away and is ignored, while (11,
// 10) starts the drag. Once dragging, even a return to the start counts.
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
