#include "ui/preview/PreviewSurface.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mivo::ui {

void PreviewSurface::updateShape()
{
    if (shapeSize_ == size() && shapeRatio_ == devicePixelRatioF())
        return;
    shapeSize_ = size();
    shapeRatio_ = devicePixelRatioF();
    plain_.clear();
    black_.clear();
    edges_.clear();
    rounded_ = QPainterPath();
    const int band = int(std::ceil(kCornerRadius));
    const int w = width();
    const int h = height();
    if (w <= 2 * band || h <= 2 * band) {
        // Too small for corners of their own: the rounded path over all of it.
        rounded_.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        return;
    }
    // The area inside the rounding in as few rectangles as there are
    // insets: rows of one inset, from the first pixel inside the rounding
    // to the last (a pixel is inside when its centre is), and those of none
    // down to the other corners' rows in one.
    const double r = kCornerRadius;
    int top = 0;
    for (int y = 0; y < band; ++y) {
        const double dy = r - (y + 0.5);
        const int inset = dy <= 0 ? 0 : std::max(0, int(std::ceil(r - std::sqrt(r * r - dy * dy) - 0.5)));
        if (inset == 0)
            break;
        if (!plain_.empty() && plain_.back().left() == inset)
            plain_.back().setHeight(plain_.back().height() + 1);
        else
            plain_.push_back(QRect(inset, y, w - 2 * inset, 1));
        top = y + 1;
    }
    // The same rows mirrored at the bottom.
    const std::size_t cornerRows = plain_.size();
    for (std::size_t i = 0; i < cornerRows; ++i) {
        const QRect row = plain_[i];
        plain_.push_back(QRect(row.left(), h - row.top() - row.height(), row.width(), row.height()));
    }
    plain_.insert(plain_.begin(), QRect(0, top, w, h - 2 * top));
    // Black under a picture that does not cover the area, outside the
    // corners' squares: the squares' black is their edge's.
    black_ = {QRect(0, band, w, h - 2 * band), QRect(band, 0, w - 2 * band, band),
              QRect(band, h - band, w - 2 * band, band)};
    // The smoothed edge of each corner, black over what is there, as a
    // small picture of the whole rounded path made once: its inside is
    // black too, for the picture to cover.
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), r, r);
    const int pixels = int(std::ceil(band * shapeRatio_));
    for (const QPoint at : {QPoint(0, 0), QPoint(w - band, 0), QPoint(0, h - band), QPoint(w - band, h - band)}) {
        QImage edge(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        edge.setDevicePixelRatio(shapeRatio_);
        edge.fill(Qt::transparent);
        QPainter p(&edge);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(-at);
        p.fillPath(rounded, Qt::black);
        p.end();
        edges_.push_back({at, std::move(edge)});
    }
}

void PreviewSurface::paintEvent(QPaintEvent*)
{
    // Rectangle clips only: they keep the raster engine's plain copy of a
    // picture of the view's size. A path clip or fill costs span by span,
    // and sets up clip lines for the whole window, on every picture.
    updateShape();
    const bool covered = preparePaint();
    QPainter p(this);
    for (const Edge& edge : edges_)
        p.drawImage(edge.at, edge.image);
    if (!covered)
        for (const QRect& area : black_)
            p.fillRect(area, Qt::black);
    for (const QRect& area : plain_) {
        p.setClipRect(area);
        p.save();
        paintContent(p);
        p.restore();
    }
    if (!rounded_.isEmpty()) {
        p.setClipping(false);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(rounded_, Qt::black);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setClipPath(rounded_);
        paintContent(p);
    }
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
