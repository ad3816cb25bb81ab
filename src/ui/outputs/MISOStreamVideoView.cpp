#include "ui/outputs/MISOStreamVideoView.h"

#include "ui/shell/ViewGuard.h"

#include "core/GlobalProperties.h"
#include "streams/MISOStream.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mivo::ui {

MISOStreamVideoView::MISOStreamVideoView(std::shared_ptr<MISOLibStreamOutput> output, QWidget* parent)
    : QWidget(parent), output_(std::move(output))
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
    if (!output_ || !isVisible() || GlobalProperties::shared().disablePreviewView.get())
        return false;
    const QWidget* w = window();
    return !(w && (w->windowState() & Qt::WindowMinimized));
}

void MISOStreamVideoView::updateHolding()
{
    if (wantsPicture()) {
        if (!source_) {
            // The output's one source: the one its other views hold, or a new one.
            source_ = output_->preview().previewView();
            if (!source_)
                source_ = output_->preview().openPreviewView();
            source_->setWantedSize(devicePixelSize());
            StreamPreviewTicker::shared().add(this);
        }
    } else if (source_) {
        StreamPreviewTicker::shared().remove(this);
        source_.reset();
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
    if (source_)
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
    const int slack = MISOLibStreamVideoView::kSlack;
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
    const QImage* picture = source_ ? &source_->latest() : nullptr;
    if (source_)
        shownCount_ = source_->pictureCount();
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
    // Each source makes pictures for the largest of its views (a source has
    // few views: a list searched through is enough).
    std::vector<std::pair<MISOLibStreamVideoView*, QSize>> wanted;
    for (MISOStreamVideoView* v : views_)
        if (v->source_) {
            auto it = std::find_if(wanted.begin(), wanted.end(),
                                   [&](const auto& w) { return w.first == v->source_.get(); });
            if (it == wanted.end())
                wanted.emplace_back(v->source_.get(), v->devicePixelSize());
            else
                it->second = it->second.expandedTo(v->devicePixelSize());
        }
    for (auto& [source, size] : wanted)
        source->setWantedSize(size);
}

void StreamPreviewTicker::tick()
{
    if (sizesDue_ || ++ticksSinceSizes_ >= kSizeRecheckTicks) {
        sizeSources();
        sizesDue_ = false;
        ticksSinceSizes_ = 0;
    }
    for (MISOStreamVideoView* v : views_)
        if (v->source_ && v->source_->pictureCount() != v->shownCount_)
            v->update();
}

} // namespace mivo::ui
