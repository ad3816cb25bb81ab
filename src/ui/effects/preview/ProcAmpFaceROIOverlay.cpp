/*
 * Draws the out-of-frame tint, the auto-crop guides and the face boxes over the preview.
 * ProcAmpFaceROIOverlay::input() copies the stream, engine and settings values into one struct,
 * and drawFaceOverlay() works from that copy alone. Two coordinate systems meet here: tint,
 * margins and target box are fractions of the crop window placed by paPreviewCropRect(), while
 * faces are fractions of the source frame mapped by paFacePoint(). Crop changes only invalidate
 * the picture; stream and engine changes go through changed(), which also refreshes the count
 * label.
 */
#include "ui/effects/preview/ProcAmpFaceROIOverlay.h"

#include "ui/effects/preview/ProcAmpGuidesOverlayView.h"

#include "video/autocrop/AutoCropGeometry.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

namespace {

const QColor kTint = QColor::fromRgbF(1, 0, 0, 0.55f);
const QColor kMargin = QColor::fromRgbF(0, 1, 1, 0.28f);
const QColor kTarget = QColor::fromRgbF(1, 0.5f, 0, 0.85f);
const QColor kFramedFace = QColor::fromRgbF(1, 1, 0, 1);
const QColor kOtherFace = QColor::fromRgbF(1, 1, 1, 0.85f);

// Only the full view shows the window turned; in the other mode it fills the upright video
// rectangle. Angles up to 0.001 degrees count as none.
bool turnsInFullView(const PAFaceOverlayInput& in)
{
    return in.cropPreviewMode == PACropPreviewMode::fullView && std::abs(in.cropRotation) > 0.001;
}

// Callers build paths against the upright window and turn them last, so their own geometry stays
// axis-aligned. The pivot is the centre of the area.
QPainterPath fullViewTurn(QSizeF area, const PAFaceOverlayInput& in, const QPainterPath& path)
{
    if (!turnsInFullView(in))
        return path;
    QTransform t;
    t.translate(area.width() / 2, area.height() / 2);
    t.rotate(in.cropRotation);
    t.translate(-area.width() / 2, -area.height() / 2);
    return t.map(path);
}

} // namespace

QString faceCountText(int count)
{
    return count == 1 ? QStringLiteral("1 face") : QStringLiteral("%1 faces").arg(count);
}

QRectF paPreviewCropRect(QSizeF area, const PAFaceOverlayInput& in)
{
    const QRectF video = paFittedVideoRect(area, in.videoSize);
    if (in.cropPreviewMode != PACropPreviewMode::fullView)
        return video;
    const double s = std::max(in.cropScale, 1.0);
    // Pan counts in window sizes here too. For a video rectangle from 0 to 800, scale 2 and pan
    // 0.25 give a 400 wide window centred at 500, spanning 300 to 700.
    const double w = video.width() / s, h = video.height() / s;
    const QPointF c(video.center().x() + w * in.cropPanX, video.center().y() + h * in.cropPanY);
    return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
}

QPointF paFacePoint(QSizeF area, const PAFaceOverlayInput& in, QPointF q)
{
    double x = q.x(), y = q.y();
    if (std::abs(in.cropRotation) > 0.001) {
        const double t = -in.cropRotation * M_PI / 180;
        const double dx = x - 0.5, dy = y - 0.5;
        x = 0.5 + dx * std::cos(t) - dy * std::sin(t);
        y = 0.5 + dx * std::sin(t) + dy * std::cos(t);
    }
    if (in.cropPreviewMode == PACropPreviewMode::croppedOutput) {
        // Re-expresses a frame fraction as a fraction of the crop window. Scale 2 and pan 0.25 put
        // the window's left edge at 0.125 + 0.5 - 0.25 = 0.375 with width 0.5, so x 0.625 becomes
        // 0.5. Points outside the window land below 0 or above 1 and are not clamped here.
        const double f = 1 / std::max(in.cropScale, 1.0);
        x = (x - (f * in.cropPanX + 0.5 - f / 2)) / f;
        y = (y - (f * in.cropPanY + 0.5 - f / 2)) / f;
    }
    const QRectF video = paFittedVideoRect(area, in.videoSize);
    return QPointF(video.left() + x * video.width(), video.top() + y * video.height());
}

void drawFaceOverlay(QPainter& p, QSizeF area, const PAFaceOverlayInput& in)
{
    const QRectF c = paPreviewCropRect(area, in);
    // In a window of two points or less, tint, margins and target box are all skipped; the faces
    // are still considered.
    const bool roomy = c.width() > 2 && c.height() > 2;
    // Out-of-frame tint, whatever auto-crop does.
    if (roomy) {
        // The window in frame fractions: f is its size, gl and gt its left and top edges. A scale
        // below 1 counts as 1.
        const double f = 1 / std::max(in.cropScale, 1.0);
        const double gl = f * in.cropPanX + 0.5 - f / 2, gt = f * in.cropPanY + 0.5 - f / 2;
        // Each overhang is divided by f to become a share of the window, and capped at all of it.
        // At scale 1 with pan 0.2 the window runs from 0.2 to 1.2, so right is 0.2 and the right
        // fifth is tinted.
        const double left = std::min(1.0, std::max(0.0, -gl) / f), right = std::min(1.0, std::max(0.0, gl + f - 1) / f);
        const double top = std::min(1.0, std::max(0.0, -gt) / f), bottom = std::min(1.0, std::max(0.0, gt + f - 1) / f);
        QPainterPath tint;
        tint.setFillRule(Qt::WindingFill); // strips that meet at a corner fill it once
        // The threshold drops slivers left by rounding when the window merely touches the frame's
        // edge.
        if (left > 0.001)
            tint.addRect(QRectF(c.left(), c.top(), left * c.width(), c.height()));
        if (right > 0.001)
            tint.addRect(QRectF(c.right() - right * c.width(), c.top(), right * c.width(), c.height()));
        if (top > 0.001)
            tint.addRect(QRectF(c.left(), c.top(), c.width(), top * c.height()));
        if (bottom > 0.001)
            tint.addRect(QRectF(c.left(), c.bottom() - bottom * c.height(), c.width(), bottom * c.height()));
        if (!tint.isEmpty())
            p.fillPath(fullViewTurn(area, in, tint), kTint);
    }
    if (!in.autoCropEnabled || !in.showGuides)
        return;
    if (roomy) {
        // A margin needs both the permission to extend and its own guide flag. The cap of 0.5 lets
        // opposite strips meet in the middle but not cross.
        const double mx = in.extendHorizontal && in.showOverscanHorizontalGuide
                              ? std::clamp(in.overscanHorizontal, 0.0, 0.5) : 0.0;
        const double my = in.extendVertical && in.showOverscanVerticalGuide ? std::clamp(in.overscanVertical, 0.0, 0.5)
                                                                            : 0.0;
        QPainterPath margins;
        margins.setFillRule(Qt::WindingFill);
        if (mx > 0.001) {
            margins.addRect(QRectF(c.left(), c.top(), mx * c.width(), c.height()));
            margins.addRect(QRectF(c.right() - mx * c.width(), c.top(), mx * c.width(), c.height()));
        }
        if (my > 0.001) {
            margins.addRect(QRectF(c.left(), c.top(), c.width(), my * c.height()));
            margins.addRect(QRectF(c.left(), c.bottom() - my * c.height(), c.width(), my * c.height()));
        }
        if (!margins.isEmpty())
            p.fillPath(fullViewTurn(area, in, margins), kMargin);
        if (in.showTargetSizeGuide) {
            // A video size of one or less on a side falls back to 16:9, which also keeps the
            // division away from zero.
            const double a = in.videoSize.width() > 1 && in.videoSize.height() > 1
                                 ? in.videoSize.width() / in.videoSize.height() : 16.0 / 9.0;
            const AutoCropBox t = autocrop::targetBoxCropLocal(in.targetSize, in.targetVertical, a);
            // The box comes in fractions of the crop window, so it is scaled by and offset from c,
            // not the video rectangle.
            const QRectF box(c.left() + t.x * c.width(), c.top() + t.y * c.height(), t.width * c.width(),
                             t.height * c.height());
            if (box.width() > 1 && box.height() > 1) {
                QPen pen(kTarget, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
                // Dash lengths count in pen widths, hence the division: 6 points on, 4 off.
                pen.setDashPattern({6 / 1.5, 4 / 1.5});
                QPainterPath path;
                path.addRect(box);
                p.strokePath(fullViewTurn(area, in, path), pen);
            }
        }
    }
    if (!in.showFaceGuides)
        return;
    // Widened by one point a side, so a box running past the picture is cut just outside it.
    const QRectF video = paFittedVideoRect(area, in.videoSize).adjusted(-1, -1, 1, 1);
    for (std::size_t i = 0; i < in.faces.size(); ++i) {
        const auto& f = in.faces[i];
        QPolygonF corners;
        // All four corners are mapped because a turn moves each differently. The bounding
        // rectangle is upright, so a turned face gets a larger box, not a tilted one.
        for (QPointF q : {QPointF(f.left, f.top), QPointF(f.right, f.top), QPointF(f.right, f.bottom), QPointF(f.left, f.bottom)})
            corners << paFacePoint(area, in, q);
        const QRectF r = corners.boundingRect().intersected(video);
        // Also skips faces wholly outside the picture, whose intersection is empty.
        if (r.width() <= 1 || r.height() <= 1)
            continue;
        // An index outside the list is harmless: no face is then drawn as the framed one.
        const bool framed = int(i) == in.selectedFaceIndex;
        p.setPen(QPen(framed ? kFramedFace : kOtherFace, framed ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
}

ProcAmpFaceROIOverlay::ProcAmpFaceROIOverlay(MISOStreamPtr stream, ProcAmpSettings& settings,
                                             std::function<QSizeF()> videoSize, QWidget* parent)
    : PAPreviewLayer(parent), stream_(std::move(stream)), settings_(settings), videoSize_(std::move(videoSize))
{
    setObjectName(QStringLiteral("procAmpFaceROIOverlay"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("procAmpFaceCount"));
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label_->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    label_->setFont(font);
    label_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,140); border-radius: 4px;"
                                         " padding: 3px 6px; }"));
    label_->hide();
    // These go straight to invalidate() because the label's text and visibility do not depend on
    // the crop.
    for (Published<double>* f : {&settings_.cropScale, &settings_.cropPanX, &settings_.cropPanY, &settings_.cropRotation})
        subs_.push_back(f->observe([this](double) { invalidate(); }));
    subs_.push_back(settings_.cropPreviewMode.observe([this](PACropPreviewMode) { invalidate(); }));
    auto& s = *stream_;
    for (Observable<bool>* flag : {&s.autoCropEnabled, &s.autoCropShowGuides, &s.autoCropShowFaceGuides,
                                   &s.autoCropShowTargetSizeGuide, &s.autoCropExtendHorizontal, &s.autoCropExtendVertical,
                                   &s.autoCropShowOverscanHorizontalGuide, &s.autoCropShowOverscanVerticalGuide})
        subs_.push_back(flag->observe([this](bool, bool) { changed(); }));
    for (Observable<double>* value : {&s.autoCropOverscanHorizontal, &s.autoCropOverscanVertical, &s.autoCropTargetSize,
                                      &s.autoCropTargetVertical})
        subs_.push_back(value->observe([this](double, double) { changed(); }));
    // The stream and its engine must both exist: they are dereferenced without a test here, in
    // input() and in changed().
    auto& engine = *stream_->autoCropEngine;
    subs_.push_back(engine.faceRects.observe([this](const auto&, const auto&) { changed(); }));
    subs_.push_back(engine.faceCount.observe([this](int, int) { changed(); }));
    subs_.push_back(engine.selectedFaceIndex.observe([this](int, int) { changed(); }));
    // Sets the label and countShown_ from the current values without waiting for a notification.
    changed();
}

QRectF ProcAmpFaceROIOverlay::contentBounds(QSizeF size) const
{
    const PAFaceOverlayInput in = input();
    const double f = 1 / std::max(in.cropScale, 1.0);
    const double gl = f * in.cropPanX + 0.5 - f / 2, gt = f * in.cropPanY + 0.5 - f / 2;
    // Uses the same window edges as the tint in drawFaceOverlay(), so the two must change
    // together. The tolerance absorbs rounding: scale 2 with pan 0.5 ends at exactly 1 and is not
    // tinted.
    const bool tinted = gl < -1e-6 || gt < -1e-6 || gl + f > 1 + 1e-6 || gt + f > 1 + 1e-6;
    if (!tinted && !(in.autoCropEnabled && in.showGuides))
        return {};
    return QRectF(QPointF(0, 0), size);
}

PAFaceOverlayInput ProcAmpFaceROIOverlay::input() const
{
    PAFaceOverlayInput in;
    const auto& s = *stream_;
    in.autoCropEnabled = s.autoCropEnabled.get();
    in.showGuides = s.autoCropShowGuides.get();
    in.showFaceGuides = s.autoCropShowFaceGuides.get();
    in.showTargetSizeGuide = s.autoCropShowTargetSizeGuide.get();
    in.extendHorizontal = s.autoCropExtendHorizontal.get();
    in.extendVertical = s.autoCropExtendVertical.get();
    in.showOverscanHorizontalGuide = s.autoCropShowOverscanHorizontalGuide.get();
    in.showOverscanVerticalGuide = s.autoCropShowOverscanVerticalGuide.get();
    in.overscanHorizontal = s.autoCropOverscanHorizontal.get();
    in.overscanVertical = s.autoCropOverscanVertical.get();
    in.targetSize = s.autoCropTargetSize.get();
    in.targetVertical = s.autoCropTargetVertical.get();
    in.faces = s.autoCropEngine->faceRects.get();
    in.selectedFaceIndex = s.autoCropEngine->selectedFaceIndex.get();
    in.cropPreviewMode = settings_.cropPreviewMode.get();
    in.cropScale = settings_.cropScale.get();
    in.cropPanX = settings_.cropPanX.get();
    in.cropPanY = settings_.cropPanY.get();
    in.cropRotation = settings_.cropRotation.get();
    // The size is asked for on each call and not observed, so a new size shows at the next redraw.
    // Without a function, 1920x1080 is assumed.
    in.videoSize = videoSize_ ? videoSize_() : QSizeF(1920, 1080);
    return in;
}

void ProcAmpFaceROIOverlay::changed()
{
    const auto& s = *stream_;
    // Cached for draw(), so each flag used here has to be among those observed in the constructor.
    countShown_ = s.autoCropEnabled.get() && s.autoCropShowGuides.get() && s.autoCropShowFaceGuides.get();
    label_->setText(faceCountText(s.autoCropEngine->faceCount.get()));
    // The label sits in no layout, so it must be resized by hand after its text changes, or "10
    // faces" would be rendered at the old width.
    label_->adjustSize();
    invalidate();
}

void ProcAmpFaceROIOverlay::draw(QPainter& p, QSizeF size)
{
    drawFaceOverlay(p, size, input());
    if (!countShown_)
        return;
    p.save();
    p.translate(8, 8);
    // Leaving out DrawWindowBackground keeps a plain background from being filled in behind the
    // translucent, rounded label.
    label_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.restore();
}

} // namespace mivo::ui
