/*
 * Takes pictures from the preview on a timer and paints them with the layers on top. A tick stores
 * a new picture and asks for a repaint; the paint first brings the layers' combined pixmap up to
 * date, then chooses between painting picture and layers separately and using the kept image that
 * holds both. Serial numbers tell a new picture from a repaint of the same one, and layer
 * generations tell which layers need composing again. Mouse events go to the layer that accepted
 * the press until the release.
 */
#include "ui/effects/preview/ProcAmpPreviewVideoView.h"

#include "ui/effects/preview/PAPreviewLayer.h"

#include <QMouseEvent>

#include <QPainter>
#include <QPainterPath>

namespace mivo::ui {

ProcAmpPreviewLabel::ProcAmpPreviewLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("procAmpPreviewLabel"));
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    setFont(f);
    setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,178); background: rgba(0,0,0,128);"
                                 " border-radius: 4px; padding: 3px 6px; }"));
    adjustSize();
}

ProcAmpPreviewVideoView::ProcAmpPreviewVideoView(std::shared_ptr<ProcAmpPreview> view, QWidget* parent)
    : QWidget(parent), view_(std::move(view))
{
    setObjectName(QStringLiteral("procAmpPreview"));
    // Qt then does not clear the background, so paintEvent has to cover the whole widget itself,
    // including the bars around the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Only configured here; showEvent starts the timer and hideEvent stops it.
    timer_.setInterval(kDisplayIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &ProcAmpPreviewVideoView::displayTick);
    label_ = new ProcAmpPreviewLabel(QStringLiteral("Showing Input"), this);
    label_->hide();
}

QRect ProcAmpPreviewVideoView::pictureRect() const
{
    // The tighter side decides. An 800x600 widget gives min(800, 1066) = 800 and a height of 450,
    // placed at (0, 75); a 1000x450 one gives 800x450 at (100, 0).
    const int w = std::min(width(), height() * 16 / 9);
    const int h = w * 9 / 16;
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void ProcAmpPreviewVideoView::setLayer(Layer layer, QWidget* w)
{
    // A drag may still be going to the old layer, which is deleted next; without this the
    // following move would reach a dead widget.
    if (pointerLayer_ == layers_[std::size_t(layer)])
        pointerLayer_ = nullptr;
    // The slot owns its widget: the old one is deleted, and a null `w` just empties the slot.
    delete layers_[std::size_t(layer)];
    layers_[std::size_t(layer)] = w;
    composite_ = lower_ = QPixmap(); // composed again whole with the new set
    if (w) {
        w->setParent(this);
        w->show();
    }
    // Keep the stacking: layers in slot order, the label on top.
    for (QWidget* l : layers_)
        if (l)
            l->raise();
    label_->raise();
    placeChildren();
}

void ProcAmpPreviewVideoView::setShowingInput(bool on) { label_->setVisible(on); }

void ProcAmpPreviewVideoView::displayTick()
{
    if (onDisplayTick)
        onDisplayTick();
    if (!view_)
        return;
    // The count is read before the picture. If another picture arrives between the two calls, the
    // next tick sees a higher count and fetches again; in the other order it could be marked as
    // seen without being shown.
    const std::uint64_t now = view_->pictures();
    // While there is no picture at all, each tick tries again even if the count stands still.
    if (now == seen_ && !picture_.isNull())
        return;
    QImage latest = view_->latest();
    seen_ = now;
    if (!latest.isNull())
        showPicture(std::move(latest));
}

void ProcAmpPreviewVideoView::showPicture(QImage picture)
{
    picture_ = std::move(picture);
    ++pictureSerial_;
    update(pictureRect());
}

void ProcAmpPreviewVideoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = pictureRect();
    if (picture_.isNull() || r.isEmpty()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    for (const QRect& bar : QRegion(rect()).subtracted(r))
        p.fillRect(bar, Qt::black);
    QRegion changed;
    // Three cases follow: no composed layers, so the picture alone; the kept image is current, so
    // one draw; or the first paint of a new picture, drawn directly with the composite over it.
    if (!composeLayers(r, changed)) {
        // A null image never matches the needed size, so layers that come back later force a full
        // rebuild.
        framed_ = QImage();
        paintPicture(p, r);
    } else if (updateFramed(r, changed)) {
        p.drawImage(r.topLeft(), framed_);
    } else {
        paintPicture(p, r);
        p.drawPixmap(r.topLeft(), composite_);
    }
    paintLiveLayers(p, r);
    // Rounded corners: the black outside a 4-point rounded rectangle, drawn
    // over the picture's four corners only.
    if (r != cornersFor_) {
        // The path subtraction is done once for each box and reused by later paints.
        cornersFor_ = r;
        QPainterPath outside;
        outside.addRect(QRectF(r));
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(r), 4, 4);
        corners_ = outside.subtracted(rounded);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(corners_, Qt::black);
    ++painted_;
}

void ProcAmpPreviewVideoView::paintPicture(QPainter& p, const QRect& r) const
{
    // The picture keeps its own shape inside the 16:9 box, on whole pixels,
    // and black goes only where it leaves bars (not under the picture).
    const QSizeF fitted = QSizeF(picture_.size()).scaled(r.size(), Qt::KeepAspectRatio);
    // A 640x480 picture in an 800x450 box is fitted to 600x450 and starts 100 points in, leaving
    // two bars 100 points wide.
    const QRect target = QRectF(r.x() + (r.width() - fitted.width()) / 2.0, r.y() + (r.height() - fitted.height()) / 2.0,
                                fitted.width(), fitted.height())
                             .toRect();
    for (const QRect& bar : QRegion(r).subtracted(target))
        p.fillRect(bar, Qt::black);
    if (target.size() == picture_.size() / picture_.devicePixelRatio())
        p.drawImage(target.topLeft(), picture_);
    else
        p.drawImage(target, picture_);
}

void ProcAmpPreviewVideoView::paintLiveLayers(QPainter& p, const QRect& r) const
{
    for (QWidget* w : layers_) {
        auto* layer = qobject_cast<PAPreviewLayer*>(w);
        if (!layer || !layer->drawnLive() || !layer->isVisible())
            continue;
        p.save();
        p.translate(r.topLeft());
        // Set after the translation, so the clip is in the box's own coordinates and keeps handles
        // from spilling over the bars.
        p.setClipRect(QRect(QPoint(0, 0), r.size()));
        p.setRenderHint(QPainter::Antialiasing);
        layer->render(p, QSizeF(r.size()));
        p.restore();
    }
}

bool ProcAmpPreviewVideoView::updateFramed(const QRect& r, const QRegion& changed)
{
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(r.size()) * dpr).toSize();
    QRegion area = changed;
    // The kept image is stale for a new picture, size or pixel ratio and is then redrawn whole;
    // otherwise only `changed` is.
    if (framedSerial_ != pictureSerial_ || framed_.size() != px || framed_.devicePixelRatio() != dpr) {
        // A picture's first repaint (one for every frame that arrives) paints
        // it straight: keeping it would cost one more copy of it.
        if (paintedSerial_ != pictureSerial_) {
            // For picture 7, the first paint records 7 and returns false, the second builds the
            // kept image, and a third with no layer change finds an empty area and reuses it.
            paintedSerial_ = pictureSerial_;
            return false;
        }
        const QImage::Format format = picture_.format() == QImage::Format_RGB32 ? QImage::Format_RGB32
                                                                                 : QImage::Format_ARGB32_Premultiplied;
        if (framed_.size() != px || framed_.format() != format)
            framed_ = QImage(px, format);
        // Set even when the image is reused, since the ratio can change while the pixel size stays
        // the same.
        framed_.setDevicePixelRatio(dpr);
        framedSerial_ = pictureSerial_;
        area = QRect(QPoint(0, 0), r.size());
    }
    if (area.isEmpty())
        return true;
    QPainter p(&framed_);
    // paintPicture works in widget coordinates, so the box is shifted to the image's origin and
    // the clip parts are shifted back to match.
    p.translate(-r.topLeft());
    for (const QRect& part : area) {
        p.setClipRect(part.translated(r.topLeft()));
        // The picture goes down again before the layers, because blending them over their earlier
        // pixels would leave old positions visible and darken translucent parts.
        paintPicture(p, r);
        p.drawPixmap(r.topLeft(), composite_);
    }
    return true;
}

bool ProcAmpPreviewVideoView::composeLayers(const QRect& picture, QRegion& changed)
{
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(picture.size()) * dpr).toSize();
    const QRect all(QPoint(0, 0), picture.size());
    changed = QRegion();
    QRegion lowerChanged;
    bool any = false;
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (auto* layer = qobject_cast<PAPreviewLayer*>(layers_[i]); layer && !layer->drawnLive()) {
            any = true;
            // Has to come before generation() and changedArea() are read, so that both describe
            // the current drawing.
            layer->ensureRendered(dpr);
            if (composed_[i] != layer->generation()) {
                // Rounded outwards so that partly touched pixels are included: a span from 10.2 to
                // 20.6 becomes 10 to 21.
                changed += layer->changedArea().toAlignedRect();
                // A lower layer's change goes into both regions, since composite_ is built on top
                // of lower_.
                if (i < kFirstMovingLayer)
                    lowerChanged += layer->changedArea().toAlignedRect();
            }
        }
    if (!any)
        return false;
    if (composite_.isNull() || composite_.size() != px) {
        // Filled transparent first: a new pixmap on X11 has no alpha channel
        // until then, and the areas cleared below would turn opaque black.
        for (QPixmap* pm : {&composite_, &lower_}) {
            *pm = QPixmap(px);
            pm->fill(Qt::transparent);
            pm->setDevicePixelRatio(dpr);
        }
        changed = lowerChanged = all;
    }
    changed &= all;
    lowerChanged &= all;
    // Only the changed area is composed again, clipped: a drag step rebuilds
    // what moved, not the rest. The lower layers' own picture is the
    // composite's first stage, so a change in the upper layers only copies it
    // and draws those above, with the same pixels as a composition from scratch.
    auto compose = [&](QPixmap& target, const QRegion& area, const QPixmap* below, std::size_t from, std::size_t to) {
        if (area.isEmpty())
            return;
        QPainter p(&target);
        for (const QRect& part : area) {
            p.setClipRect(part);
            // Source mode replaces the old pixels, transparency included, where normal blending
            // would leave them showing through.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // The target is in points but the source rectangle is in pixmap pixels, hence the
            // factor: at ratio 2, a part at (10, 20) sized 30x40 is read from (20, 40) sized
            // 60x80.
            if (below)
                p.drawPixmap(part, *below, QRectF(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr));
            else
                p.fillRect(part, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (std::size_t i = from; i < to; ++i)
                if (auto* layer = qobject_cast<PAPreviewLayer*>(layers_[i]); layer && !layer->drawnLive())
                    layer->composeInto(p);
        }
    };
    // Must run first, as the second call copies from lower_.
    compose(lower_, lowerChanged, nullptr, 0, kFirstMovingLayer);
    compose(composite_, changed, &lower_, kFirstMovingLayer, LayerCount);
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (auto* layer = qobject_cast<PAPreviewLayer*>(layers_[i]))
            composed_[i] = layer->generation();
    return true;
}

void ProcAmpPreviewVideoView::mousePressEvent(QMouseEvent* e)
{
    pointerLayer_ = nullptr;
    if (e->button() != Qt::LeftButton)
        return;
    // The topmost visible layer that accepts the press gets the drag. Empty slots and layers that
    // take no pointer fail the cast and are passed over.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        auto* target = dynamic_cast<PAPreviewPointerTarget*>(*it);
        if (target && (*it)->isVisible() && target->pointerPress(e->position() - (*it)->pos())) {
            pointerLayer_ = *it;
            return;
        }
    }
}

void ProcAmpPreviewVideoView::mouseMoveEvent(QMouseEvent* e)
{
    // With no accepted press the pointer is null, the cast gives null and the move is ignored.
    // Otherwise the layer keeps receiving moves even outside its area.
    if (auto* target = dynamic_cast<PAPreviewPointerTarget*>(pointerLayer_))
        target->pointerMove(e->position() - pointerLayer_->pos());
}

void ProcAmpPreviewVideoView::mouseReleaseEvent(QMouseEvent* e)
{
    if (auto* target = dynamic_cast<PAPreviewPointerTarget*>(pointerLayer_))
        target->pointerRelease(e->position() - pointerLayer_->pos());
    pointerLayer_ = nullptr;
}

void ProcAmpPreviewVideoView::placeChildren()
{
    const QRect r = pictureRect();
    for (QWidget* l : layers_)
        if (l)
            l->setGeometry(r);
    label_->adjustSize();
    // QRect's right() and bottom() are the last point inside, hence the + 1. In a box 800 wide at
    // 0, a 70-point label goes to 799 - 6 - 70 + 1 = 724 and ends 6 points before the edge.
    label_->move(r.right() - 6 - label_->width() + 1, r.bottom() - 6 - label_->height() + 1);
}

void ProcAmpPreviewVideoView::resizeEvent(QResizeEvent*)
{
    placeChildren();
    if (view_) {
        // The preview is sized in device pixels, so an 800x450 box at ratio 2 asks for 1600x900.
        // An empty box is not passed on.
        const QSize px = pictureRect().size() * devicePixelRatioF();
        if (!px.isEmpty())
            view_->setViewSize(px);
    }
}

void ProcAmpPreviewVideoView::showEvent(QShowEvent*)
{
    timer_.start();
    // Looks at once, so the picture does not wait for the first timer interval.
    displayTick();
}

void ProcAmpPreviewVideoView::hideEvent(QHideEvent*) { timer_.stop(); }

} // namespace mivo::ui
