#include "ui/preview/PreviewSurface.h"

#include <QPainter>
#include <QPainterPath>

namespace mivo::ui {

void PreviewSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(rounded, Qt::black);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipPath(rounded);
    paintContent(p);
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
