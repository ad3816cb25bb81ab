/*
 * Keeps each preview layer's drawing as a pixmap and redraws it only when needed. An input change
 * calls invalidate, which marks the layer and asks the parent for a repaint; ensureRendered then
 * refreshes the pixmap, in part or whole, and composeInto copies it into place. PAPrerendered does
 * the same on a smaller scale for drawings that a drag only moves. The remaining helpers supply
 * rotation geometry and tell a drag from a click.
 */
#include "ui/effects/preview/PAPreviewLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

PAPreviewLayer::PAPreviewLayer(QWidget* parent) : QWidget(parent)
{
    // The layer also paints nothing itself, so the two background attributes keep Qt from filling
    // its area over the parent's picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

// dirty_ is cleared only in ensureRendered. A live layer may never get there, so its flag says
// nothing about a pending repaint and each call must ask for one.
void PAPreviewLayer::invalidate()
{
    if (dirty_ && !drawnLive())
        return; // a repaint is on its way already
    dirty_ = true;
    if (QWidget* preview = parentWidget())
        preview->update();
}

bool PAPreviewLayer::ensureRendered(qreal dpr)
{
    if (!dirty_ && size_ == size() && dpr_ == dpr)
        return false;
    dirty_ = false;
    const QSizeF area(size());
    // Rounded outward to whole points, then cut to the layer: content from 10.2 to 30.2 occupies
    // 10 to 31, which is 21 points, or 42 pixels at a ratio of 2.
    const QRect bounds = contentBounds(area).toAlignedRect().intersected(QRect(QPoint(0, 0), size()));
    if (!cache_.isNull() && size_ == size() && dpr_ == dpr && bounds == bounds_) {
        if (const std::optional<QRectF> part = partialArea(area)) {
            // Only what the change touched: cleared and drawn again, clipped.
            const QRect clip = part->toAlignedRect().intersected(bounds_);
            if (!clip.isEmpty()) {
                QPainter p(&cache_);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(-bounds_.topLeft());
                // Source mode replaces the old pixels with transparent ones; blending a
                // transparent colour over them would change nothing.
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(clip, Qt::transparent);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.setClipRect(clip);
                draw(p, area);
            }
            changed_ = clip;
            // Called after drawing, so a subclass can forget its recorded changes here, once
            // partialArea and draw have used them.
            rendered();
            ++renders_;
            ++generation_;
            return true;
        }
    }
    // Must run while bounds_ still holds the old place. Content moving from 10–30 to 15–35 reports
    // 10–35, so the spot it left is rebuilt too.
    changed_ = QRectF(bounds_) | QRectF(bounds);
    size_ = size();
    dpr_ = dpr;
    bounds_ = bounds;
    if (bounds_.isEmpty()) {
        cache_ = QPixmap();
    } else {
        // A pixmap of the same pixel size is cleared and used again (a moving
        // content keeps its size), so a redraw allocates nothing.
        const QSize px = (QSizeF(bounds_.size()) * dpr).toSize();
        if (cache_.size() != px)
            cache_ = QPixmap(px);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        QPainter p(&cache_);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-bounds_.topLeft());
        draw(p, area);
    }
    rendered();
    ++renders_;
    ++generation_;
    return true;
}

void PAPreviewLayer::composeInto(QPainter& p) const
{
    if (!cache_.isNull())
        p.drawPixmap(bounds_.topLeft(), cache_);
}

void PAPrerendered::draw(QPainter& p, const QRectF& local, std::size_t key, const std::function<void(QPainter&)>& paint)
{
    if (local.isEmpty())
        return;
    const QTransform full = p.deviceTransform();
    // The translation is left out of the lookup, so a pure move finds the same entry, while a new
    // scale or angle makes another.
    const QTransform linear(full.m11(), full.m12(), full.m21(), full.m22(), 0, 0);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == key && e.linear == linear; });
    if (it == entries_.end()) {
        // At most eight entries are kept; the one made first goes, however recently it was used.
        if (entries_.size() >= 8)
            entries_.erase(entries_.begin());
        // The extra pixel on each side holds antialiased edges. A 20×10 box at the origin under a
        // scale of 2 gives 42×22 pixels with offset (-1, -1).
        const QRect box = linear.mapRect(local).toAlignedRect().adjusted(-1, -1, 1, 1);
        QImage pixels(box.size(), QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter tp(&pixels);
        tp.setRenderHints(p.renderHints());
        tp.setTransform(linear * QTransform::fromTranslate(-box.left(), -box.top()));
        paint(tp);
        tp.end();
        entries_.push_back({key, linear, std::move(pixels), box.topLeft()});
        // push_back may move the storage, so the iterator is taken again.
        it = entries_.end() - 1;
    }
    // No transform and whole device pixels: the plain copy path. The origin
    // comes from the world transform, not the device one: painting a child
    // widget straight into its window, the device transform also holds the
    // widget's place in the window, which the painter adds again below.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QTransform world = p.combinedTransform();
    // Rounds to a whole pixel: 10.3 points at a ratio of 2 is 20.6, drawn at 21.
    const QPoint origin(qRound(world.dx() * dpr), qRound(world.dy() * dpr));
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(origin + it->offset, it->pixels);
    p.restore();
}

// With y downward, (10, 0) turned by 90 about the origin lands on (0, 10), below it.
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

// Once dragging is set, the distance no longer matters, so returning to the start point remains
// part of the drag. A first move of (0.6, 0.6) is about 0.85 and is still a click.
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
