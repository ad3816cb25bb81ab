/*
 * Keeps a triple buffer sized to the output's shape within the view, and turns its newest picture
 * into an ARGB image on request. A change of view size or shape replaces the buffers as a whole
 * instead of resizing them, because a lane may still be drawing into the old ones.
 */
#include "misolib/StreamVideoView.h"

#include "misolib/FrameOps.h"

#include "core/rt/ReleasePool.h"

#include <algorithm>

namespace mivo {

MISOLibStreamVideoView::MISOLibStreamVideoView() = default;

MISOLibStreamVideoView::~MISOLibStreamVideoView()
{
    // A lane may still hold the buffers: they die on the main thread once it lets go.
    ReleasePool::shared().retire(std::move(target_));
}

void MISOLibStreamVideoView::setViewSize(QSize size)
{
    if (size == viewSize_)
        return;
    viewSize_ = size;
    resize();
}

void MISOLibStreamVideoView::setPictureShape(QSize outputSize)
{
    if (outputSize == shape_)
        return;
    shape_ = outputSize;
    resize();
}

void MISOLibStreamVideoView::resize()
{
    QSize fitted;
    if (viewSize_.width() >= 2 && viewSize_.height() >= 2 && shape_.width() > 0 && shape_.height() > 0) {
        fitted = shape_.scaled(std::min(viewSize_.width(), kMaxFrameDimension),
                               std::min(viewSize_.height(), kMaxFrameDimension), Qt::KeepAspectRatio);
        // Rounded down to even sizes, at least 2: a 1920x1080 shape in a 400x300 view fits as
        // 400x225 and becomes 400x224.
        fitted = QSize(std::max(2, fitted.width() & ~1), std::max(2, fitted.height() & ~1));
    }
    if (fitted == pictureSize_)
        return;
    pictureSize_ = fitted;
    // Carried over so that `pictures()` does not start again from zero with the new buffers.
    if (target_)
        earlier_ += target_->count.load(std::memory_order_relaxed);
    ReleasePool::shared().retire(std::move(target_));
    target_.reset();
    image_ = QImage();
    if (fitted.isEmpty()) {
        if (onResize)
            onResize();
        return;
    }
    auto t = std::make_shared<Target>();
    t->width = fitted.width();
    t->height = fitted.height();
    for (I420Buffer& b : t->pictures) {
        b.reserve(t->width, t->height);
        b.setSize(t->width, t->height);
        fillBlack(b.view());
    }
    // Set only once all three buffers are sized and black; `onResize` follows, so its owner finds
    // the new target in place.
    target_ = std::move(t);
    if (onResize)
        onResize();
}

QImage MISOLibStreamVideoView::latest()
{
    if (!target_)
        return image_;
    Target& t = *target_;
    if (t.index.update()) {
        const I420Buffer& pic = t.pictures[t.index.front()];
        if (image_.width() != pic.width() || image_.height() != pic.height())
            image_ = QImage(pic.width(), pic.height(), QImage::Format_ARGB32);
        // `bits()` detaches a shared image, so a copy returned earlier keeps its pixels.
        pictureToArgb(pic.constView(), image_.bits(), int(image_.bytesPerLine()), ColorMatrix::Rec709);
    }
    return image_;
}

std::uint64_t MISOLibStreamVideoView::pictures() const
{
    return earlier_ + (target_ ? target_->count.load(std::memory_order_relaxed) : 0);
}

} // namespace mivo
