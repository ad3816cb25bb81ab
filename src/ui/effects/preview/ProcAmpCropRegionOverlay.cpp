/*
 * Paints the crop window over the full view and turns pointer drags into crop scale, pan and
 * rotation. Painting and hit-testing both start from the upright rectangle of unrotatedCropRect();
 * painting turns it about the view's centre, while pointer code turns the pointer back instead. A
 * press chooses the part, the first accepted move captures that gesture's origin, later moves are
 * computed from this origin, and the release clears it. The moves write straight to the settings,
 * whose observers then call invalidate().
 */
#include "ui/effects/preview/ProcAmpCropRegionOverlay.h"

#include "ui/shell/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

namespace {

const QColor kBorder = QColor::fromRgbF(1, 1, 1, 0.85f);
const QColor kHandleStroke = QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1);

// Pan counts in crop window sizes, not view sizes, so the limit is half a window either way. At
// scale 2 the window just reaches the view's edge; at scale 3 its far side stops at five sixths of
// the width.
double clampPan(double v) { return std::clamp(v, -0.5, 0.5); }

QPointF oppositeCorner(const QRectF& r, CropHandleCorner c)
{
    switch (c) {
    case CropHandleCorner::topLeft:
        return r.bottomRight();
    case CropHandleCorner::topRight:
        return r.bottomLeft();
    case CropHandleCorner::bottomLeft:
        return r.topRight();
    case CropHandleCorner::bottomRight:
        return r.topLeft();
    }
    return r.center();
}

QPointF cornerOf(const QRectF& r, CropHandleCorner c)
{
    switch (c) {
    case CropHandleCorner::topLeft:
        return r.topLeft();
    case CropHandleCorner::topRight:
        return r.topRight();
    case CropHandleCorner::bottomLeft:
        return r.bottomLeft();
    case CropHandleCorner::bottomRight:
        return r.bottomRight();
    }
    return r.center();
}

void shadowedCircle(QPainter& p, QPointF centre, double radius)
{
    // A soft shadow: black at 0.3 spread over 2 points.
    p.setPen(Qt::NoPen);
    // The larger disc goes first, and the two overlap to about 0.28 black near the circle, with
    // 0.15 left in the outer ring.
    for (int i = 2; i >= 1; --i) {
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.15f));
        p.drawEllipse(centre, radius + i, radius + i);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(kHandleStroke, 0.5));
    p.drawEllipse(centre, radius, radius);
}

} // namespace

void paintHandleCircle(QPainter& p, QPointF centre, double radius) { shadowedCircle(p, centre, radius); }

void paintRotationKnob(QPainter& p, QPointF centre, double radius)
{
    shadowedCircle(p, centre, radius);
    // The source rectangle is in the pixmap's own pixels, so a denser pixmap still lands in the 7
    // by 7 point target.
    const QPixmap glyph = symbolPixmap(QStringLiteral("arrow.trianglehead.2.counterclockwise.rotate.90"), 7, kHandleStroke);
    p.drawPixmap(QRectF(centre.x() - 3.5, centre.y() - 3.5, 7, 7), glyph, glyph.rect());
}

QPen paDashedBorderPen()
{
    QPen pen(kBorder, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({4 / 1.5, 3 / 1.5}); // Qt counts dashes in pen widths
    pen.setMiterLimit(10);
    return pen;
}

// The centre lies half a box from the fixed corner, towards the dragged one. For topLeft with the
// opposite corner at (100, 80) and a 40x20 box, it is (80, 70).
QPointF centerPreservingOpposite(CropHandleCorner corner, QPointF opposite, double cropWidth, double cropHeight)
{
    const bool left = corner == CropHandleCorner::topLeft || corner == CropHandleCorner::bottomLeft;
    const bool top = corner == CropHandleCorner::topLeft || corner == CropHandleCorner::topRight;
    return QPointF(left ? opposite.x() - cropWidth / 2 : opposite.x() + cropWidth / 2,
                   top ? opposite.y() - cropHeight / 2 : opposite.y() + cropHeight / 2);
}

// Pan is multiplied by the window's size, not the view's. In a 1000 wide view at scale 2 with pan
// 0.25, the window is 500 wide, its centre is at 500 + 125 = 625, and it spans 375 to 875. The
// corner drag in pointerMove() inverts this formula, so the two must change together.
QRectF unrotatedCropRect(const ProcAmpSettings& settings, QSizeF size)
{
    const double s = settings.cropScale.get() <= 1 ? 1 : settings.cropScale.get();
    const double cw = size.width() / s, ch = size.height() / s;
    const QPointF c(size.width() / 2 + cw * settings.cropPanX.get(), size.height() / 2 + ch * settings.cropPanY.get());
    return QRectF(c.x() - cw / 2, c.y() - ch / 2, cw, ch);
}

ProcAmpCropRegionOverlay::ProcAmpCropRegionOverlay(ProcAmpSettings& settings, QWidget* parent)
    : PAPreviewLayer(parent), settings_(settings)
{
    setObjectName(QStringLiteral("procAmpCropRegionOverlay"));
    // Only the crop's own fields redraw it (an overlay drag step does not).
    for (Published<double>* f : {&settings_.cropScale, &settings_.cropPanX, &settings_.cropPanY, &settings_.cropRotation})
        subs_.push_back(f->observe([this](double) { invalidate(); }));
    subs_.push_back(settings_.cropPreviewMode.observe([this](PACropPreviewMode) { invalidate(); }));
}

void ProcAmpCropRegionOverlay::setInteractive(bool interactive)
{
    if (interactive == interactive_)
        return;
    interactive_ = interactive;
    drag_.reset();
    invalidate();
}

bool ProcAmpCropRegionOverlay::active() const { return settings_.cropPreviewMode.get() == PACropPreviewMode::fullView; }

QPointF ProcAmpCropRegionOverlay::turned(QPointF u, double degrees) const
{
    return paRotatedAbout(u, QPointF(width() / 2.0, height() / 2.0), degrees);
}

// Follows the same steps as draw(), upright rectangle first and then the turn, so the point
// matches the painted handle.
QPointF ProcAmpCropRegionOverlay::cornerPoint(CropHandleCorner corner) const
{
    return turned(cornerOf(unrotatedCropRect(settings_, size()), corner), settings_.cropRotation.get());
}

QPointF ProcAmpCropRegionOverlay::rotationKnobPoint() const
{
    const QRectF r = unrotatedCropRect(settings_, size());
    return turned(QPointF(r.center().x(), r.top() + kRotationStemLength), settings_.cropRotation.get());
}

void ProcAmpCropRegionOverlay::draw(QPainter& p, QSizeF size)
{
    if (!active() || size.width() <= 0 || size.height() <= 0)
        return;
    const double W = size.width(), H = size.height();
    const QRectF r = unrotatedCropRect(settings_, size);
    // Qt applies the last added step to a point first: the view's centre moves to the origin, the
    // turn happens there, and the centre moves back.
    QTransform turn;
    turn.translate(W / 2, H / 2);
    turn.rotate(settings_.cropRotation.get());
    turn.translate(-W / 2, -H / 2);
    QPainterPath dim;
    // Under the odd-even rule the window, lying inside the outer rectangle, counts twice and stays
    // undimmed.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(QRectF(0, 0, W, H));
    dim.addPolygon(turn.map(QPolygonF(r)));
    dim.closeSubpath();
    p.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.55f));

    p.save();
    // Combined with the painter's existing transform, not replacing it. From here on everything is
    // placed in upright coordinates.
    p.setTransform(turn, true);
    p.setPen(paDashedBorderPen());
    p.setBrush(Qt::NoBrush);
    // Inset by half the 1.5 pen width, so the stroke stays inside the crop window.
    p.drawRect(r.adjusted(0.75, 0.75, -0.75, -0.75));
    if (interactive_) {
        for (CropHandleCorner c : kAllCropHandleCorners)
            paintHandleCircle(p, cornerOf(r, c), kHandleRadius);
        p.fillRect(QRectF(r.center().x() - 0.5, r.top(), 1, kRotationStemLength), kBorder);
        paintRotationKnob(p, QPointF(r.center().x(), r.top() + kRotationStemLength), 1.4 * kHandleRadius);
    }
    p.restore();
}

bool ProcAmpCropRegionOverlay::pointerPress(QPointF at)
{
    if (!active() || !interactive_ || width() <= 0 || height() <= 0)
        return false;
    const double rot = settings_.cropRotation.get();
    // Turning the pointer back by the crop rotation lets all the tests below use the upright
    // rectangle; distances are unchanged by a turn.
    const QPointF u = turned(at, -rot);
    const QRectF r = unrotatedCropRect(settings_, size());
    // One point of slack beyond the painted circle: 6 for a corner, 8 for the knob.
    auto near = [&](QPointF c, double radius) { return std::hypot(u.x() - c.x(), u.y() - c.y()) <= radius + 1; };
    part_ = Part::none;
    // The knob and the corners come before the box's own area.
    if (near(QPointF(r.center().x(), r.top() + kRotationStemLength), 1.4 * kHandleRadius)) {
        part_ = Part::rotation;
    } else {
        // When a small window makes the handles overlap, the first match in array order wins, so
        // topLeft is preferred.
        for (CropHandleCorner c : kAllCropHandleCorners)
            if (near(cornerOf(r, c), kHandleRadius)) {
                part_ = Part::corner;
                corner_ = c;
                break;
            }
    }
    if (part_ == Part::none) {
        // A window narrower or lower than 20 points keeps a 20 point grab area around its centre.
        const double mw = std::max(r.width(), 20.0), mh = std::max(r.height(), 20.0);
        if (QRectF(r.center().x() - mw / 2, r.center().y() - mh / 2, mw, mh).contains(u))
            part_ = Part::move;
    }
    if (part_ == Part::none)
        return false;
    // The start is kept in view coordinates, not turned back; the move and rotation cases below
    // rely on that.
    drag_.start = at;
    drag_.pressed = true;
    drag_.dragging = false;
    return true;
}

void ProcAmpCropRegionOverlay::pointerMove(QPointF at)
{
    if (!drag_.moveTo(at))
        return;
    const double W = width(), H = height();
    switch (part_) {
    case Part::move: {
        // Captured once per drag. Each step is the whole offset from the press applied to these
        // values, so clamped steps do not add up and the box follows the pointer again once it
        // comes back within the limits.
        if (!moveOrigin_)
            moveOrigin_ = MoveOrigin{settings_.cropPanX.get(), settings_.cropPanY.get(), settings_.cropScale.get(),
                                     settings_.cropRotation.get()};
        const double s = moveOrigin_->scale <= 1 ? 1 : moveOrigin_->scale;
        const double cw = W / s, ch = H / s;
        if (cw <= 0 || ch <= 0)
            return;
        const double tx = at.x() - drag_.start.x(), ty = at.y() - drag_.start.y();
        // The offset is turned into the window's own axes, then divided by the window's size to
        // give pan. At 90 degrees a drag of 50 to the right becomes dx 0, dy -50, which lowers the
        // vertical pan by 0.1 for a window 500 high.
        const double t = -moveOrigin_->rotation * M_PI / 180;
        const double dx = std::cos(t) * tx - std::sin(t) * ty, dy = std::sin(t) * tx + std::cos(t) * ty;
        settings_.cropPanX = clampPan(moveOrigin_->panX + dx / cw);
        settings_.cropPanY = clampPan(moveOrigin_->panY + dy / ch);
        break;
    }
    case Part::corner: {
        // The opposite corner must be taken before the first write to cropScale below, since it is
        // computed from the current settings.
        if (!resizeOrigin_)
            resizeOrigin_ = ResizeOrigin{settings_.cropRotation.get(),
                                         oppositeCorner(unrotatedCropRect(settings_, size()), corner_)};
        const QPointF u = turned(at, -resizeOrigin_->rotation);
        const double dx = std::abs(u.x() - resizeOrigin_->oppositeUnrotated.x());
        const double dy = std::abs(u.y() - resizeOrigin_->oppositeUnrotated.y());
        // A distance of one point or less counts as the largest scale, which also avoids dividing
        // by zero.
        const double sx = dx > 1 ? W / dx : 3, sy = dy > 1 ? H / dy : 3;
        // The larger scale gives the smaller window, which fits both distances and keeps W:H. In
        // an 800x400 view, distances of 400 and 160 give 2 and 2.5, so the window is 320x160.
        const double s = std::clamp(std::max(sx, sy), 1.0, 3.0);
        const QPointF c = centerPreservingOpposite(corner_, resizeOrigin_->oppositeUnrotated, W / s, H / s);
        settings_.cropScale = s;
        // The inverse of unrotatedCropRect(): with W 800 and s 2.5, a centre at 480 gives 80 / 320
        // = 0.25.
        settings_.cropPanX = clampPan((c.x() - W / 2) / (W / s));
        settings_.cropPanY = clampPan((c.y() - H / 2) / (H / s));
        break;
    }
    case Part::rotation: {
        if (!rotationOrigin_)
            rotationOrigin_ = settings_.cropRotation.get();
        // Both angles are taken about the view's centre, the pivot of the turn. With y pointing
        // down they grow clockwise, as QTransform's rotation does.
        const double a0 = std::atan2(drag_.start.y() - H / 2, drag_.start.x() - W / 2);
        const double a1 = std::atan2(at.y() - H / 2, at.x() - W / 2);
        // atan2 jumps by a full turn when the pointer crosses the left side of the centre. From
        // 170 to -170 degrees the difference is -340, which the steps below fold back to 20.
        double r = std::fmod(*rotationOrigin_ + (a1 - a0) * 180 / M_PI, 360.0);
        if (r > 180)
            r -= 360;
        if (r < -180)
            r += 360;
        settings_.cropRotation = std::clamp(r, -180.0, 180.0);
        break;
    }
    case Part::none:
        break;
    }
}

// The settings already hold the last step, so only the gesture is forgotten. An origin left behind
// would make the next drag start from old values.
void ProcAmpCropRegionOverlay::pointerRelease(QPointF)
{
    drag_.reset();
    part_ = Part::none;
    moveOrigin_.reset();
    resizeOrigin_.reset();
    rotationOrigin_.reset();
}

} // namespace mivo::ui
