#include "ui/preview/PreviewSurface.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mivo::ui {

void PreviewSurface::updateShape()
{
    if (shapeSize_ == size())
        return;
    shapeSize_ = size();
    rounded_ = QPainterPath();
    rounded_.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    const QRect middle = middleBand();
    cornerRows_ = middle.isEmpty() ? QRegion(rect())
                                   : QRegion(0, 0, width(), middle.top()) +
                                         QRegion(0, middle.bottom() + 1, width(), height() - middle.bottom() - 1);
}

QRect PreviewSurface::middleBand() const
{
    const int band = int(std::ceil(kCornerRadius));
    if (height() <= 2 * band)
        return {};
    return QRect(0, band, width(), height() - 2 * band);
}

void PreviewSurface::paintEvent(QPaintEvent*)
{
    // Rows the rounding does not touch take a rectangle clip, which keeps
    // the raster engine's plain copy of a picture of the view's size. Only
    // the rows with corners go through the rounded path: a path clip or fill
    // over the whole view costs span by span, in pieces handed to other
    // threads and waited for, on every picture.
    const bool covered = preparePaint();
    QPainter p(this);
    if (const QRect middle = middleBand(); !middle.isEmpty()) {
        p.setClipRect(middle);
        if (!covered)
            p.fillRect(middle, Qt::black);
        p.save();
        paintContent(p);
        p.restore();
    }
    // The whole rounded path, clipped to the rows with corners: its edges come
    // out exactly as when the whole area is clipped at once.
    updateShape();
    p.setClipRegion(cornerRows_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(rounded_, Qt::black);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipPath(rounded_, Qt::IntersectClip);
    paintContent(p);
    paintFinished();
}

void PreviewSurface::drawFitted(QPainter& p, const QRect& area, const QImage& image, bool fill)
{
    if (image.isNull() || area.isEmpty())
        return;
    const QSize size = image.size().scaled(area.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRect target(QPoint(), size);
    target.moveCenter(area.center());
    p.drawImage(target, image);
}

QFont PreviewSurface::captionFont(const QWidget& w)
{
    QFont f = w.font();
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
    return f;
}

void PreviewSurface::drawCaption(QPainter& p, const QRect& area, const QString& text)
{
    p.setPen(QColor(255, 255, 255, 140)); // the secondary style on black
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

} // namespace mivo::ui
