/*
 * Works out where the framing guides and the aspect mask go and paints them. The geometry builds
 * up in steps: the video is fitted into the canvas, the guide rectangle is taken from it, and the
 * mask window is centred in that. drawGuides() and guidesBounds() both start from these helpers
 * and share the same tests for an empty input and for the turn, so the reported bounds follow the
 * drawing. The view itself only holds the input and passes it to these free functions.
 */
#include "ui/effects/preview/ProcAmpGuidesOverlayView.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

namespace {

const QColor kLine = QColor::fromRgbF(0, 0, 0, 0.6f);
constexpr qreal kLineWidth = 1.2;
const QColor kMaskFill = QColor::fromRgbF(0, 0, 0, 0.35f);

QPen linePen(QVector<qreal> dashes = {})
{
    // Flat caps keep each dash at its given length; square or round ones would reach into the
    // gaps.
    QPen pen(kLine, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // A dash of 4 becomes 4 / 1.2, about 3.33 pen widths, which comes out 4 units long again.
    if (!dashes.isEmpty()) {
        // Qt counts dashes in pen widths.
        for (qreal& d : dashes)
            d /= kLineWidth;
        pen.setDashPattern(dashes);
        pen.setDashOffset(0);
    }
    return pen;
}

// A missing or non-local URL and a file that fails to decode all give a null image, which
// drawGuides() answers with the built-in outline.
QImage customGuideImage(const std::optional<QUrl>& url)
{
    if (!url || !url->isLocalFile())
        return {};
    QImageReader reader(url->toLocalFile());
    reader.setAllocationLimit(64); // MiB: a guide never needs more
    return reader.read();
}

} // namespace

QRectF paFittedVideoRect(QSizeF canvas, QSizeF video)
{
    // Returning here also keeps a zero size out of the divisions below.
    if (video.width() <= 0 || video.height() <= 0 || canvas.width() <= 0 || canvas.height() <= 0)
        return QRectF(QPointF(0, 0), canvas);
    // The smaller ratio makes both sides fit. A 1920 × 1080 video in an 800 × 600 canvas gets k =
    // 0.4167, so it is 800 × 450 with bands of 75 above and below.
    const double k = std::min(canvas.width() / video.width(), canvas.height() / video.height());
    const QSizeF s(video.width() * k, video.height() * k);
    return QRectF((canvas.width() - s.width()) / 2, (canvas.height() - s.height()) / 2, s.width(), s.height());
}

QRectF paGuideRect(QSizeF canvas, const PAGuidesInput& in)
{
    const QRectF video = paFittedVideoRect(canvas, in.videoSize);
    if (in.cropPreviewMode != PACropPreviewMode::fullView)
        return video;
    // A scale of 1 or less counts as the whole frame, which also keeps zero out of the division.
    const double s = in.cropScale <= 1 ? 1 : in.cropScale;
    const double w = video.width() / s, h = video.height() / s;
    // The pan is counted in crop-window sizes, not video sizes. For an 800 × 450 video at the
    // origin, scale 2 gives a window 400 wide; a pan of 0.5 moves its centre from 400 to 600, so
    // it spans 400 to 800.
    const QPointF c(video.center().x() + w * in.cropPanX, video.center().y() + h * in.cropPanY);
    return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
}

QRectF paAspectMaskRect(const QRectF& g, AspectRatioOverlay mask)
{
    double mw = 0, mh = 0;
    switch (mask) {
    case AspectRatioOverlay::none:
        return {};
    case AspectRatioOverlay::fourThree:
        // The widest 4:3 window that still fits the height: in 800 × 450 the width is min(800,
        // 600) = 600 and the height 450, which leaves 100 on either side. The other ratios work
        // the same way.
        mw = std::min(g.width(), g.height() * 4 / 3);
        mh = mw * 3 / 4;
        break;
    case AspectRatioOverlay::oneOne:
        mw = mh = std::min(g.width(), g.height());
        break;
    case AspectRatioOverlay::nineSixteen:
        mw = std::min(g.width(), g.height() * 9 / 16);
        mh = mw * 16 / 9;
        break;
    }
    return QRectF(g.center().x() - mw / 2, g.center().y() - mh / 2, mw, mh);
}

const QImage& builtInPersonFrameGuide()
{
    // Head and shoulders, outlined, on a transparent 400 × 225 picture.
    static const QImage image = [] {
        // Painted on the first call and kept for the life of the program, so callers can hold the
        // returned reference.
        QImage img(400, 225, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgbF(1, 1, 1, 0.75f), 2.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(200, 82), 34, 44);
        QPainterPath shoulders;
        // Two separate strokes mirrored about x = 200 (92 and 308, 178 and 222); a change to one
        // side needs its counterpart on the other.
        shoulders.moveTo(92, 225);
        shoulders.cubicTo(98, 170, 140, 150, 178, 140);
        shoulders.lineTo(178, 124);
        shoulders.moveTo(222, 124);
        shoulders.lineTo(222, 140);
        shoulders.cubicTo(260, 150, 302, 170, 308, 225);
        p.drawPath(shoulders);
        return img;
    }();
    return image;
}

void drawGuides(QPainter& p, QSizeF canvas, const PAGuidesInput& in)
{
    if (in.activeGuides.empty() && in.aspectRatio == AspectRatioOverlay::none)
        return;
    const QRectF video = paFittedVideoRect(canvas, in.videoSize);
    const QRectF g = paGuideRect(canvas, in);
    p.save();
    // guidesBounds() uses the same threshold and the same centre; if they differed, the bounds
    // would no longer match the turned drawing.
    if (in.cropPreviewMode == PACropPreviewMode::fullView && std::abs(in.cropRotation) > 0.001) {
        p.translate(video.center());
        p.rotate(in.cropRotation);
        p.translate(-video.center());
    }
    const double x0 = g.left(), y0 = g.top(), w = g.width(), h = g.height();
    const QPointF c = g.center();
    for (GuideOverlay guide : in.activeGuides) {
        // Set anew for each guide, because the safe areas leave a dashed pen behind.
        p.setPen(linePen());
        p.setBrush(Qt::NoBrush);
        switch (guide) {
        case GuideOverlay::thirdsGrid:
            for (int i = 1; i <= 2; ++i) {
                p.drawLine(QPointF(x0 + w * i / 3, y0), QPointF(x0 + w * i / 3, y0 + h));
                p.drawLine(QPointF(x0, y0 + h * i / 3), QPointF(x0 + w, y0 + h * i / 3));
            }
            break;
        case GuideOverlay::centerLines:
            p.drawLine(QPointF(c.x(), y0), QPointF(c.x(), y0 + h));
            p.drawLine(QPointF(x0, c.y()), QPointF(x0 + w, c.y()));
            break;
        case GuideOverlay::crosshair: {
            // The length of one arm, 2 % of the shorter side: 9 in an 800 × 450 rectangle, so each
            // line is 18 long.
            const double a = 0.02 * std::min(w, h);
            p.drawLine(QPointF(c.x() - a, c.y()), QPointF(c.x() + a, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - a), QPointF(c.x(), c.y() + a));
            break;
        }
        case GuideOverlay::personSilhouette: {
            const QImage custom = customGuideImage(in.customFramingGuideURL);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The picture is stretched to the guide rectangle, so one with other proportions is
            // distorted rather than cropped.
            p.drawImage(g, custom.isNull() ? builtInPersonFrameGuide() : custom);
            break;
        }
        case GuideOverlay::safeAreas:
            p.setPen(linePen({4, 4}));
            // Insets of 5 % and 10 % per side leave 90 % and 80 % of each dimension: 720 × 405 and
            // 640 × 360 out of 800 × 450.
            p.drawRoundedRect(g.adjusted(w * 0.05, h * 0.05, -w * 0.05, -h * 0.05), 2, 2);
            p.setPen(linePen({2, 3}));
            p.drawRoundedRect(g.adjusted(w * 0.10, h * 0.10, -w * 0.10, -h * 0.10), 2, 2);
            break;
        }
    }
    if (in.aspectRatio != AspectRatioOverlay::none) {
        const QRectF m = paAspectMaskRect(g, in.aspectRatio);
        QPainterPath strips;
        strips.setFillRule(Qt::WindingFill);
        // The top and bottom strips span the full width while the side strips take only the mask's
        // height, so they do not overlap and the translucent fill is equally dark throughout.
        // Sides without a margin add no strip.
        if (m.top() > g.top())
            strips.addRect(QRectF(g.left(), g.top(), w, m.top() - g.top()));
        if (g.bottom() > m.bottom())
            strips.addRect(QRectF(g.left(), m.bottom(), w, g.bottom() - m.bottom()));
        if (m.left() > g.left())
            strips.addRect(QRectF(g.left(), m.top(), m.left() - g.left(), m.height()));
        if (g.right() > m.right())
            strips.addRect(QRectF(m.right(), m.top(), g.right() - m.right(), m.height()));
        p.fillPath(strips, kMaskFill);
        p.setPen(linePen({4, 4}));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m);
    }
    p.restore();
}

QRectF guidesBounds(QSizeF canvas, const PAGuidesInput& in)
{
    if (in.activeGuides.empty() && in.aspectRatio == AspectRatioOverlay::none)
        return {};
    // The margin is added before the turn so that it turns with the lines.
    QRectF g = paGuideRect(canvas, in).adjusted(-2, -2, 2, 2); // the lines' width
    if (in.cropPreviewMode == PACropPreviewMode::fullView && std::abs(in.cropRotation) > 0.001)
        g = paTurnedBounds(g, paFittedVideoRect(canvas, in.videoSize).center(), in.cropRotation);
    return g;
}

QRectF ProcAmpGuidesOverlayView::contentBounds(QSizeF size) const { return guidesBounds(size, in_); }

ProcAmpGuidesOverlayView::ProcAmpGuidesOverlayView(QWidget* parent) : PAPreviewLayer(parent)
{
    setObjectName(QStringLiteral("procAmpGuidesOverlay"));
}

void ProcAmpGuidesOverlayView::setInput(const PAGuidesInput& in)
{
    if (in == in_)
        return;
    // Stored before invalidate(), since both draw() and contentBounds() read it.
    in_ = in;
    invalidate();
}

} // namespace mivo::ui
