/*
 * Draws the selected picture overlay with its frame, corner handles and rotation knob, and turns
 * pointer input into changes of position, scale, rotation and selection. pointerPress() finds the
 * part under the pointer, pointerMove() writes new values through writeItem(), and
 * pointerRelease() handles a plain click and clears the drag state; the calls must come in that
 * order. Geometry is kept in unturned view coordinates: fromScreen() takes the crop turn off
 * incoming points and toScreen() puts it on outgoing ones. Settings and selection are shared by
 * reference, and changes to either ask for a redraw.
 */
#include "ui/effects/preview/ProcAmpImageOverlayInteractionView.h"

#include "ui/effects/preview/ProcAmpCropRegionOverlay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

namespace {

// The difference of two angles folded into (−π, π].
double folded(double d)
{
    // An angle just past the half turn comes back from the other side: 3.5 becomes 3.5 − 2π, about
    // −2.78.
    while (d > M_PI)
        d -= 2 * M_PI;
    while (d <= -M_PI)
        d += 2 * M_PI;
    return d;
}

// Offsets run from the overlay's centre with y downwards, so the top corners are negative in y.
// draw(), cornerPoint() and the hit test share them, which keeps the handles where they can be
// grabbed.
QPointF cornerOffset(OverlayCorner c, double w, double h)
{
    switch (c) {
    case OverlayCorner::topLeft:
        return {-w / 2, -h / 2};
    case OverlayCorner::topRight:
        return {w / 2, -h / 2};
    case OverlayCorner::bottomLeft:
        return {-w / 2, h / 2};
    case OverlayCorner::bottomRight:
        return {w / 2, h / 2};
    }
    return {};
}

constexpr std::array<OverlayCorner, 4> kCorners = {OverlayCorner::topLeft, OverlayCorner::topRight,
                                                   OverlayCorner::bottomLeft, OverlayCorner::bottomRight};

} // namespace

ProcAmpImageOverlayInteractionView::ProcAmpImageOverlayInteractionView(ProcAmpSettings& settings,
                                                                       Observable<std::optional<QUuid>>& selectedOverlayID,
                                                                       QWidget* parent)
    : PAPreviewLayer(parent), settings_(settings), selected_(selectedOverlayID)
{
    setObjectName(QStringLiteral("procAmpImageOverlayInteraction"));
    // Taken before subscribing, so the first notification is compared with the real count.
    lastCount_ = settings_.customImageOverlays.get().size();
    subs_.push_back(settings_.objectWillChange.subscribe([this] { invalidate(); }));
    subs_.push_back(settings_.customImageOverlays.observe([this](const auto& now) { overlaysChanged(now); }));
    subs_.push_back(selected_.observe([this](const auto&, const auto&) { invalidate(); }));
}

void ProcAmpImageOverlayInteractionView::setBypass(bool on)
{
    if (on == bypass_)
        return;
    bypass_ = on;
    // overlaysChanged() does not follow the count during bypass, so it is brought up to date here;
    // the cache is next purged when the count changes again.
    lastCount_ = settings_.customImageOverlays.get().size();
    // Ends a drag under way, so its stored origins cannot carry over into the next one.
    pointerRelease({});
    invalidate();
}

void ProcAmpImageOverlayInteractionView::overlaysChanged(const std::vector<CustomImageOverlayItem>& now)
{
    // A drag step rewrites the list without changing its length, so it returns here and the purge
    // runs only when items come or go.
    if (bypass_ || now.size() == lastCount_)
        return;
    lastCount_ = now.size();
    // Collected from the remaining items, so a picture used by two overlays is kept as long as one
    // of them is left.
    QSet<QUrl> keep;
    for (const auto& it : now)
        keep.insert(it.url);
    cache_.purgeUnused(keep);
}

bool ProcAmpImageOverlayInteractionView::fullView() const
{
    return settings_.cropPreviewMode.get() == PACropPreviewMode::fullView;
}

// The crop turn applies only in full view; the cropped output is shown upright, and toScreen() and
// fromScreen() then leave points where they are.
double ProcAmpImageOverlayInteractionView::turnDegrees() const
{
    return fullView() ? settings_.cropRotation.get() : 0.0;
}

// The result is still unturned. In full view the fractions refer to the crop box, otherwise to the
// whole view.
QPointF ProcAmpImageOverlayInteractionView::normalizedToView(double nx, double ny, QSizeF v) const
{
    const double W = v.width(), H = v.height();
    if (fullView()) {
        const QRectF crop = unrotatedCropRect(settings_, v);
        return QPointF(crop.left() + nx * crop.width(), crop.top() + ny * crop.height());
    }
    // The window shows the picture whole: preview scale 1, no pan.
    constexpr double previewScale = 1, panX = 0, panY = 0;
    // With scale 1 and no pan this comes to (nx · W, ny · H): 0.25 in a view 800 wide gives 200.
    return QPointF(W / 2 - panX * W + (nx * W - W / 2) * previewScale, H / 2 + panY * H + (ny * H - H / 2) * previewScale);
}

// The length that a scale of 1 or a position step of 1 stands for; pointerMove() divides by it to
// turn pixels back into fractions.
double ProcAmpImageOverlayInteractionView::effectiveWidth(QSizeF v) const
{
    return fullView() ? unrotatedCropRect(settings_, v).width() : v.width();
}

double ProcAmpImageOverlayInteractionView::effectiveHeight(QSizeF v) const
{
    return fullView() ? unrotatedCropRect(settings_, v).height() : v.height();
}

// Returns a copy, and a placeholder for an index outside the list, so the geometry methods can be
// called with −1 or after an overlay was removed.
CustomImageOverlayItem ProcAmpImageOverlayInteractionView::item(int index) const
{
    const auto& items = settings_.customImageOverlays.get();
    if (index >= 0 && std::size_t(index) < items.size())
        return items[std::size_t(index)];
    CustomImageOverlayItem placeholder;
    placeholder.url = QUrl::fromLocalFile(QStringLiteral("/dev/null"));
    placeholder.filename = QStringLiteral("null");
    return placeholder;
}

QPointF ProcAmpImageOverlayInteractionView::toScreen(QPointF u) const
{
    return paRotatedAbout(u, QPointF(width() / 2.0, height() / 2.0), turnDegrees());
}

// The exact inverse of toScreen(): same centre, opposite angle. A change to one must be made in
// the other and in the turn at the top of draw().
QPointF ProcAmpImageOverlayInteractionView::fromScreen(QPointF s) const
{
    return paRotatedAbout(s, QPointF(width() / 2.0, height() / 2.0), -turnDegrees());
}

// Height follows from width and aspect ratio, and the lower limit keeps a zero ratio out of the
// division. Scale 0.25 in a view 800 wide with aspect 2 gives 200 × 100.
QRectF ProcAmpImageOverlayInteractionView::overlayRect(const CustomImageOverlayItem& it) const
{
    const QPointF c = normalizedToView(it.positionX, it.positionY, size());
    const double w = it.scale * effectiveWidth(size());
    const double h = w / std::max(it.imageAspectRatio, 0.01);
    return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
}

QPointF ProcAmpImageOverlayInteractionView::overlayCentre(int index) const
{
    return toScreen(overlayRect(item(index)).center());
}

QPointF ProcAmpImageOverlayInteractionView::cornerPoint(int index, OverlayCorner corner) const
{
    const CustomImageOverlayItem it = item(index);
    const QRectF r = overlayRect(it);
    // The overlay turns by −rotation (counter-clockwise for a positive value).
    return toScreen(r.center() + paRotatedAbout(cornerOffset(corner, r.width(), r.height()), {}, -it.rotation));
}

// The stem has a fixed length on screen, so the knob stays equally far above the top edge whatever
// the overlay's scale. The overlay's own turn is applied first, then the crop turn.
QPointF ProcAmpImageOverlayInteractionView::knobPoint(int index) const
{
    const CustomImageOverlayItem it = item(index);
    const QRectF r = overlayRect(it);
    return toScreen(r.center() + paRotatedAbout(QPointF(0, -r.height() / 2 - kRotationStemLength), {}, -it.rotation));
}

void ProcAmpImageOverlayInteractionView::draw(QPainter& p, QSizeF size)
{
    if (bypass_ || size.isEmpty())
        return;
    const auto& items = settings_.customImageOverlays.get();
    p.save();
    p.translate(size.width() / 2, size.height() / 2);
    p.rotate(turnDegrees());
    p.translate(-size.width() / 2, -size.height() / 2);
    for (const auto& it : items) {
        // Only the selected overlay is drawn in this layer.
        if (!it.isVisible || selected_.get() != it.id)
            continue;
        const QRectF r = overlayRect(it);
        p.save();
        p.translate(r.center());
        p.rotate(-it.rotation);
        const double w = r.width(), h = r.height();
        const QImage img = cache_.image(it.url);
        // The overlay with its frame, knob and handles: a move only shifts it.
        const double m = kRotationStemLength + 2 * kHandleRadius + 4;
        // The margin must take in the whole knob, which reaches a stem plus 1.4 handle radii
        // beyond the top edge; it is added on all four sides.
        const QRectF local = QRectF(-w / 2, -h / 2, w, h).adjusted(-m, -m, m, m);
        // Opacity is part of the key because it is applied inside the drawing; position and
        // rotation sit on the painter outside and stay out of it.
        drawings_.draw(p, local, qHashMulti(0, img.cacheKey(), w, h, it.opacity), [&](QPainter& dp) {
            // Without a picture the frame and handles are still drawn, so the overlay can still be
            // moved and resized.
            if (!img.isNull()) {
                dp.setOpacity(std::clamp(it.opacity, 0.0, 1.0));
                dp.setRenderHint(QPainter::SmoothPixmapTransform);
                dp.drawImage(QRectF(-std::max(w, 1.0) / 2, -std::max(h, 1.0) / 2, std::max(w, 1.0), std::max(h, 1.0)), img);
                // Back to full opacity, so a faint overlay keeps clearly visible handles.
                dp.setOpacity(1);
            }
            dp.setPen(paDashedBorderPen());
            dp.setBrush(Qt::NoBrush);
            dp.drawRect(QRectF(-w / 2 + 0.75, -h / 2 + 0.75, w - 1.5, h - 1.5));
            for (OverlayCorner c : kCorners)
                paintHandleCircle(dp, cornerOffset(c, w, h), kHandleRadius);
            // The stem comes before the knob, so the knob covers its end.
            dp.fillRect(QRectF(-0.5, -h / 2 - kRotationStemLength, 1, kRotationStemLength), QColor::fromRgbF(1, 1, 1, 0.85f));
            paintRotationKnob(dp, QPointF(0, -h / 2 - kRotationStemLength), 1.4 * kHandleRadius);
        });
        p.restore();
    }
    p.restore();
}

bool ProcAmpImageOverlayInteractionView::pointerPress(QPointF at)
{
    if (bypass_)
        return false;
    // Two turns are undone in sequence: the crop turn here, then the overlay's own turn in the
    // loop. After that, the hit tests work on an upright rectangle around zero.
    const QPointF u = fromScreen(at);
    const auto& items = settings_.customImageOverlays.get();
    part_ = Part::none;
    // Later items lie above earlier ones; the selected one's handles above its own body.
    for (int i = int(items.size()) - 1; i >= 0 && part_ == Part::none; --i) {
        const auto& it = items[std::size_t(i)];
        if (!it.isVisible)
            continue;
        const QRectF r = overlayRect(it);
        // The pointer in the overlay's own unturned frame, relative to its centre.
        const QPointF local = paRotatedAbout(u - r.center(), {}, it.rotation);
        // One pixel of tolerance is added to the painted radius.
        auto near = [&](QPointF c, double radius) { return std::hypot(local.x() - c.x(), local.y() - c.y()) <= radius + 1; };
        if (selected_.get() == it.id) {
            // Handles count only on the selected overlay, and the knob is tried before the
            // corners.
            if (near(QPointF(0, -r.height() / 2 - kRotationStemLength), 1.4 * kHandleRadius)) {
                part_ = Part::knob;
                // Kept from the press on as the pivot for the angles in pointerMove(), in the same
                // unturned coordinates as the pointer.
                knobCentre_ = r.center();
            } else {
                for (OverlayCorner c : kCorners)
                    if (near(cornerOffset(c, r.width(), r.height()), kHandleRadius))
                        part_ = Part::corner;
            }
        }
        // A tiny overlay gets a hit area of at least kMinimumHitSide per side, so it can still be
        // picked up.
        const double hw = std::max(r.width(), kMinimumHitSide) / 2, hh = std::max(r.height(), kMinimumHitSide) / 2;
        if (part_ == Part::none && std::abs(local.x()) <= hw && std::abs(local.y()) <= hh)
            part_ = Part::body;
        if (part_ != Part::none)
            index_ = i;
    }
    // Nothing was hit: the press is reported as not taken and no drag begins.
    if (part_ == Part::none)
        return false;
    drag_.start = u;
    drag_.pressed = true;
    drag_.dragging = false;
    return true;
}

void ProcAmpImageOverlayInteractionView::writeItem(int index, const std::function<void(CustomImageOverlayItem&)>& change)
{
    // Works on a copy and assigns the whole list back, so that observers are told of the change.
    // An index outside the list writes nothing.
    auto items = settings_.customImageOverlays.get();
    if (index < 0 || std::size_t(index) >= items.size())
        return;
    change(items[std::size_t(index)]);
    settings_.customImageOverlays = std::move(items);
}

void ProcAmpImageOverlayInteractionView::pointerMove(QPointF at)
{
    const QPointF u = fromScreen(at);
    if (!drag_.moveTo(u))
        return;
    const auto& items = settings_.customImageOverlays.get();
    // The list can shrink while a drag is under way, so the index is checked on each step.
    const bool valid = index_ >= 0 && std::size_t(index_) < items.size();
    switch (part_) {
    case Part::body: {
        // An empty origin marks the first step of a drag. Later steps are measured from this
        // origin and the press point, not from the last value, so clamping at an edge causes no
        // drift when the pointer comes back.
        if (!moveOrigin_) {
            const CustomImageOverlayItem it = item(index_);
            moveOrigin_ = QPointF(it.positionX, it.positionY);
        }
        if (valid)
            selected_ = items[std::size_t(index_)].id; // a drag selects, never deselects
        if (!valid)
            return;
        // With an origin of 0.5 and an effective width of 800, a pointer 200 to the right gives
        // 0.75. The clamp keeps the centre inside the picture, though the edges may reach past it.
        const double x = std::clamp(moveOrigin_->x() + (u.x() - drag_.start.x()) / effectiveWidth(size()), 0.0, 1.0);
        const double y = std::clamp(moveOrigin_->y() + (u.y() - drag_.start.y()) / effectiveHeight(size()), 0.0, 1.0);
        writeItem(index_, [x, y](auto& it) {
            it.positionX = x;
            it.positionY = y;
        });
        settings_.pushCustomImageOverlaysToPreviewStream();
        break;
    }
    case Part::corner: {
        if (!scaleOrigin_)
            scaleOrigin_ = item(index_).scale;
        if (!valid)
            return;
        const CustomImageOverlayItem it = item(index_);
        const QPointF c = normalizedToView(it.positionX, it.positionY, size());
        // Scaling goes by distance from the centre, which does not depend on the overlay's
        // rotation. A press within 1 pixel of the centre is ignored, since dividing by so small a
        // distance would make the scale jump.
        const double d0 = std::hypot(drag_.start.x() - c.x(), drag_.start.y() - c.y());
        if (d0 <= 1)
            return;
        const double d1 = std::hypot(u.x() - c.x(), u.y() - c.y());
        // Scale 0.3, pressed 100 from the centre and now at 150, gives 0.45; the result stays
        // between 0.01 and 2.
        const double s = std::clamp(*scaleOrigin_ * d1 / d0, 0.01, 2.0);
        writeItem(index_, [s](auto& item) { item.scale = s; });
        settings_.pushCustomImageOverlaysToPreviewStream();
        break;
    }
    case Part::knob: {
        // Each step's change of angle is folded before it is added, so the
        // turn stays continuous where the pointer crosses the leftward ray.
        const double a = std::atan2(u.y() - knobCentre_.y(), u.x() - knobCentre_.x());
        if (!rotationOrigin_) {
            rotationOrigin_ = item(index_).rotation;
            // The first step counts from the press point, so the movement made before the drag
            // began is included.
            lastAngle_ = std::atan2(drag_.start.y() - knobCentre_.y(), drag_.start.x() - knobCentre_.x());
            turned_ = 0;
        }
        if (!valid)
            return;
        turned_ += folded(a - lastAngle_);
        lastAngle_ = a;
        // Screen angles grow clockwise while the stored rotation grows counter-clockwise, hence
        // the minus: a quarter turn clockwise takes 90 off. Only the result is clamped, not
        // turned_, so after turning past 180 the pointer must come back the same way before the
        // value moves again.
        const double r = std::clamp(*rotationOrigin_ + turned_ * (-180 / M_PI), -180.0, 180.0);
        writeItem(index_, [r](auto& item) { item.rotation = r; });
        settings_.pushCustomImageOverlaysToPreviewStream();
        break;
    }
    case Part::none:
        break;
    }
}

void ProcAmpImageOverlayInteractionView::pointerRelease(QPointF)
{
    // This must be read before the drag state is reset below.
    if (drag_.pressed && !drag_.dragging && part_ == Part::body) {
        // A click toggles the selection of the overlay under it.
        const auto& items = settings_.customImageOverlays.get();
        if (index_ >= 0 && std::size_t(index_) < items.size()) {
            const QUuid id = items[std::size_t(index_)].id;
            if (selected_.get() == id)
                selected_ = std::nullopt;
            else
                selected_ = id;
        }
    }
    drag_.reset();
    part_ = Part::none;
    index_ = -1;
    // pointerMove() takes a set origin to mean a drag under way; one left over would make the next
    // drag start from old values.
    moveOrigin_.reset();
    scaleOrigin_.reset();
    rotationOrigin_.reset();
}

} // namespace mivo::ui
