/*
 * Draws an editable five-point curve and turns mouse drags into writes to the model. No point is
 * stored here: painting and hit testing read through the getters, and drags write through the
 * setters, so a change made elsewhere shows at the next repaint. The canvas and the editor around
 * it hold separate copies of the same bindings, the canvas for dragging and the editor for
 * resetting and for comparing with the defaults. A drag repaints only the canvas; the reset
 * button's state follows when refresh() runs.
 */
#include "ui/effects/pages/PAToneCurve.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

// gridLines counts the divisions and is a divisor in painting, so it is raised to at least 1,
// which draws no inner lines; 4 draws lines at 1/4, 1/2 and 3/4.
PAToneCurveCanvas::PAToneCurveCanvas(std::array<PAPointBinding, 5> points, double pointSize, double pad, int gridLines,
                                     QWidget* parent)
    : QWidget(parent), points_(std::move(points)), pointSize_(pointSize), pad_(pad), gridLines_(std::max(1, gridLines))
{
    setObjectName(QStringLiteral("paToneCurveCanvas"));
}

QPainterPath PAToneCurveCanvas::catmullRomPath(const std::vector<QPointF>& v, int steps)
{
    QPainterPath path;
    if (v.size() != 5 || steps < 1)
        return path;
    path.moveTo(v[0]);
    for (int i = 0; i < 4; ++i) {
        // The clamped indices repeat the end points, so the first and last spans have four inputs
        // too. With the default points, the middle of the first span (t = 0.5) gives 0.5 * (0.125
        // + 0.125 - 0.03125), about 0.109 on both axes: still on the diagonal, though not halfway
        // to 0.25.
        const QPointF p0 = v[std::size_t(std::max(i - 1, 0))], p1 = v[std::size_t(i)], p2 = v[std::size_t(i + 1)],
                      p3 = v[std::size_t(std::min(i + 2, 4))];
        // Starts at 1 because the path already stands on p1; the last step has t = 1 and lands on
        // p2, so the curve meets each handle.
        for (int j = 1; j <= steps; ++j) {
            const double t = double(j) / steps, t2 = t * t, t3 = t2 * t;
            path.lineTo(0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                               (3 * p1 - p0 - 3 * p2 + p3) * t3));
        }
    }
    return path;
}

QPointF PAToneCurveCanvas::viewPosition(QPointF point) const
{
    // Flips y, since widget coordinates grow downwards. At height 170 and pad 6, y = 0.25 maps to
    // 6 + 0.75 * 158 = 124.5, and pointForPosition turns 124.5 back into 0.25.
    return {pad_ + point.x() * (width() - 2 * pad_), pad_ + (1 - point.y()) * (height() - 2 * pad_)};
}

QPointF PAToneCurveCanvas::pointForPosition(int index, QPointF local) const
{
    const double w = width() - 2 * pad_, h = height() - 2 * pad_;
    if (w <= 0 || h <= 0) // too small to map a pointer: the point stays
        return points_[std::size_t(index)].get();
    double nx = std::clamp((local.x() - pad_) / w, 0.0, 1.0);
    const double ny = std::clamp(1 - (local.y() - pad_) / h, 0.0, 1.0);
    if (index == 0)
        nx = 0;
    else if (index == 4)
        nx = 1;
    return {nx, ny};
}

void PAToneCurveCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width(), H = height();
    // A black rounded plate with a faint border inside its edge; everything is clipped to it.
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(plate);
    p.fillPath(plate, Qt::black);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    // Inset by half the pen width so that the whole one-pixel stroke falls inside the clip.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    p.setPen(QPen(QColor(255, 255, 255, 15), 1));
    for (int k = 1; k < gridLines_; ++k) {
        const double x = pad_ + (double(k) / gridLines_) * (W - 2 * pad_);
        const double y = pad_ + (double(k) / gridLines_) * (H - 2 * pad_);
        p.drawLine(QPointF(x, pad_), QPointF(x, H - pad_));
        p.drawLine(QPointF(pad_, y), QPointF(W - pad_, y));
    }
    QPen dashed(QColor(255, 255, 255, 31), 1);
    dashed.setDashPattern({4, 4});
    p.setPen(dashed);
    p.drawLine(QPointF(pad_, H - pad_), QPointF(W - pad_, pad_));
    std::vector<QPointF> mapped;
    for (const auto& b : points_)
        mapped.push_back(viewPosition(b.get()));
    p.setPen(QPen(QColor(255, 255, 255, 204), 1.5));
    p.setBrush(Qt::NoBrush);
    // The spline runs on view positions, which gives the same shape as mapping it afterwards
    // because the mapping is only scale and offset. It may overshoot the 0 to 1 range between
    // points; only the plate clips it.
    p.drawPath(catmullRomPath(mapped, 64));
    p.setPen(Qt::NoPen);
    const double r = pointSize_ / 2;
    for (const QPointF& at : mapped) {
        // A soft shadow (black at 40 %, about 2 points of blur) under a white handle.
        for (int i = 2; i >= 1; --i) {
            // The wider ring has alpha 40 and the narrower one 80, so the shadow darkens towards
            // the handle.
            p.setBrush(QColor(0, 0, 0, 40 * (3 - i)));
            p.drawEllipse(at, r + i, r + i);
        }
        p.setBrush(Qt::white);
        p.drawEllipse(at, r, r);
    }
}

void PAToneCurveCanvas::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // The topmost handle under the pointer (p4 is drawn last).
    const double r = pointSize_ / 2;
    for (int i = 4; i >= 0; --i) {
        const QPointF d = e->position() - viewPosition(points_[std::size_t(i)].get());
        if (std::hypot(d.x(), d.y()) <= r) {
            dragging_ = i;
            // Writes at once, so the handle's centre jumps to the pointer, by up to its radius,
            // even without a movement.
            points_[std::size_t(i)].set(pointForPosition(i, e->position()));
            update();
            return;
        }
    }
    e->ignore(); // the plot is no target
}

void PAToneCurveCanvas::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_ < 0)
        return;
    points_[std::size_t(dragging_)].set(pointForPosition(dragging_, e->position()));
    update();
}

void PAToneCurveCanvas::mouseReleaseEvent(QMouseEvent*) { dragging_ = -1; }

PAToneCurveEditor::PAToneCurveEditor(std::array<PAPointBinding, 5> points, QWidget* parent)
    : QWidget(parent), points_(points)
{
    setObjectName(QStringLiteral("paToneCurve"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* title = paControlLabel(QStringLiteral("Tone Curve"), this);
    header->addWidget(title);
    reset_ = new PAResetButton(
        [this] {
            // Five separate writes, so the model passes through mixtures of old and default points
            // on the way.
            for (std::size_t i = 0; i < points_.size(); ++i)
                points_[i].set(kToneCurveDefaults[i]);
        },
        this);
    header->addWidget(reset_);
    header->addStretch(1);
    column->addLayout(header);
    canvas_ = new PAToneCurveCanvas(points, 10, 6, 4, this);
    canvas_->setFixedHeight(170);
    column->addWidget(canvas_);
    // Needs both reset_ and canvas_, so it comes after they are created.
    refresh();
}

bool PAToneCurveEditor::isModified() const
{
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const QPointF d = points_[i].get() - kToneCurveDefaults[i];
        // Measures both axes together: 0.008 off in x and in y is about 0.0113 and counts as
        // modified.
        if (std::hypot(d.x(), d.y()) > 0.01)
            return true;
    }
    return false;
}

void PAToneCurveEditor::refresh()
{
    reset_->setModified(isModified());
    canvas_->update();
}

} // namespace mivo::ui
