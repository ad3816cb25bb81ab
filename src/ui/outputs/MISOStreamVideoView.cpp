#include "ui/outputs/MISOStreamVideoView.h"

#include "ui/shell/ViewGuard.h"

#include "core/GlobalProperties.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mivo::ui {

MISOStreamVideoView::MISOStreamVideoView(OutputLivePicture picture, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture))
{
    setObjectName(QStringLiteral("MISOStreamVideoView"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    disabled_ = GlobalProperties::shared().disablePreviewView.observe(
        whileAlive(this, [this](bool, bool) { updateHolding(); }));
}

MISOStreamVideoView::~MISOStreamVideoView()
{
    if (StreamPreviewTicker::hasShared())
        StreamPreviewTicker::shared().remove(this);
}

QSize MISOStreamVideoView::devicePixelSize() const { return size() * devicePixelRatioF(); }

bool MISOStreamVideoView::wantsPicture() const
{
    if (!picture_.output() || !isVisible() || GlobalProperties::shared().disablePreviewView.get())
        return false;
    const QWidget* w = window();
    return !(w && (w->windowState() & Qt::WindowMinimized));
}

void MISOStreamVideoView::updateHolding()
{
    if (wantsPicture()) {
        if (!picture_.held()) {
            picture_.hold(devicePixelSize());
            StreamPreviewTicker::shared().add(this);
        }
    } else if (picture_.held()) {
        StreamPreviewTicker::shared().remove(this);
        picture_.release();
        update();
    }
}

void MISOStreamVideoView::watchWindow()
{
    QWidget* w = window();
    if (w == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    if (w && w != this)
        w->installEventFilter(this);
}

void MISOStreamVideoView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    watchWindow();
    updateHolding();
}

void MISOStreamVideoView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    updateHolding();
}

void MISOStreamVideoView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ParentChange)
        watchWindow();
}

void MISOStreamVideoView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (picture_.held())
        StreamPreviewTicker::shared().sizesChanged();
}

bool MISOStreamVideoView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == watchedWindow_ && e->type() == QEvent::WindowStateChange)
        updateHolding();
    return QWidget::eventFilter(watched, e);
}

void MISOStreamVideoView::setOpaqueOnWindowBackground(bool opaque)
{
    opaque_ = opaque;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    update();
}

QRectF MISOStreamVideoView::pictureRect(QSize pictureSize) const
{
    const qreal ratio = devicePixelRatioF();
    QSize fitted = pictureSize.scaled(devicePixelSize(), Qt::KeepAspectRatio);
    // A picture made for this view (the source stretches it a pixel or two
    // to fill the view) is drawn pixel for pixel.
    const int slack = OutputLivePicture::kSlack;
    if (std::abs(fitted.width() - pictureSize.width()) <= slack &&
        std::abs(fitted.height() - pictureSize.height()) <= slack)
        fitted = pictureSize;
    const QSizeF logical = QSizeF(fitted) / ratio;
    // Whole device pixels, so that an unscaled picture stays unscaled.
    const QPointF at(std::floor((width() - logical.width()) / 2 * ratio) / ratio,
                     std::floor((height() - logical.height()) / 2 * ratio) / ratio);
    return {at, logical};
}

void MISOStreamVideoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The corners as a region: clipping to it costs a few rectangles, where an
    // antialiased path would blend every pixel of every picture.
    if (clipSize_ != size()) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        clip_ = QRegion(rounded.toFillPolygon().toPolygon());
        const int corner = int(std::ceil(kCornerRadius));
        middle_ = QRect(0, corner, width(), std::max(0, height() - 2 * corner));
        edges_ = clip_.subtracted(QRegion(middle_));
        outside_ = QRegion(rect()).subtracted(clip_);
        clipSize_ = size();
    }
    const bool held = picture_.held();
    const QImage* picture = held ? &picture_.latest() : nullptr;
    if (held)
        shownCount_ = picture_.pictureCount();
    const bool hasPicture = picture && !picture->isNull();
    const QRectF target = hasPicture ? pictureRect(picture->size()) : QRectF();
    const auto draw = [&] {
        // Black only where the picture leaves room (another aspect, or none yet).
        for (const QRect& bar : QRegion(rect()).subtracted(QRegion(target.toAlignedRect())))
            p.fillRect(bar, Qt::black);
        if (hasPicture)
            p.drawImage(target, *picture);
    };
    if (opaque_) {
        // Unclipped (the painter's fast path), then the room outside the
        // corners in the window colour: the same pixels as a clipped draw.
        draw();
        for (const QRect& r : outside_)
            p.fillRect(r, palette().color(QPalette::Window));
    } else {
        // Drawn twice: the band between the corners under a plain rectangle
        // (the painter's fast path), then the rows holding the corners under
        // the rounded region (a slow path of its own, so kept to those few
        // rows). The pixels are the same as one draw under the whole region.
        p.setClipRect(middle_);
        draw();
        p.setClipRegion(edges_);
        draw();
    }
    if (hasPicture)
        ++painted_;
}

// ---- the tick ----

void StreamPreviewTicker::add(MISOStreamVideoView* view)
{
    views_.insert(view);
    sizesChanged();
    if (!timer_.isActive())
        timer_.start(kInterval, true, [this] { tick(); });
}

void StreamPreviewTicker::remove(MISOStreamVideoView* view)
{
    views_.erase(view);
    sizesChanged();
    if (views_.empty())
        timer_.stop();
}

void StreamPreviewTicker::sizeSources()
{
    // Each source makes pictures for the largest of its views.
    std::vector<OutputLivePicture::Holder> holders;
    holders.reserve(views_.size());
    for (MISOStreamVideoView* v : views_)
        holders.push_back({&v->picture_, v->devicePixelSize()});
    OutputLivePicture::sizeSources(holders);
}

void StreamPreviewTicker::tick()
{
    if (sizesDue_ || ++ticksSinceSizes_ >= kSizeRecheckTicks) {
        sizeSources();
        sizesDue_ = false;
        ticksSinceSizes_ = 0;
    }
    for (MISOStreamVideoView* v : views_)
        if (v->picture_.held() && v->picture_.pictureCount() != v->shownCount_)
            v->update();
}

} // namespace mivo::ui
