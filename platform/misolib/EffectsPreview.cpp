/*
 * Draws a second picture of an output's source frame into an attached view and feeds a reduced
 * copy to a callback. The main thread changes plain members and then calls publish(), which packs
 * them into a new snapshot with a higher revision. The lane works from the newest snapshot and its
 * own state. Colour travels separately through color_, so update() changes it before it publishes.
 */
#include "misolib/EffectsPreview.h"

#include <algorithm>

namespace mivo {

struct EffectsPreview::Settings {
    std::shared_ptr<MISOLibStreamVideoView::Target> target;
    CropPose crop;
    bool cropped = true;
    bool bypass = false;
    int outputWidth = 0, outputHeight = 0;
    std::shared_ptr<const I420ALayer> overlays; // at the view's picture size
    std::uint64_t revision = 0;
};

// Used by the lane alone after construction. The starting drawnRevision differs from the first
// published revision, 0, so a source frame that is not fresh can still be drawn once.
struct EffectsPreview::Lane {
    I420Buffer reduced{kHandlerMaxWidth, kHandlerMaxHeight};
    rt::MediaTimePoint last{};
    std::uint64_t drawnRevision = ~std::uint64_t(0);
};

EffectsPreview::EffectsPreview() : lane_(std::make_unique<Lane>()) { publish(); }

EffectsPreview::~EffectsPreview() { letGoOfView(); }

// The callback captures this object, so it must be gone before the object is destroyed or takes
// another view. The owner check spares a callback that someone else has since installed.
void EffectsPreview::letGoOfView()
{
    if (view_ && view_->onResizeOwner == this) {
        view_->onResize = nullptr;
        view_->onResizeOwner = nullptr;
    }
}

void EffectsPreview::setView(MISOLibStreamVideoViewPtr view)
{
    letGoOfView();
    view_ = std::move(view);
    // Forgetting the size makes update() draw the overlays again, even when the new view has the
    // same size as the old one.
    overlaySize_ = QSize();
    if (view_) {
        view_->setPictureShape(QSize(width_, height_));
        // A new size: new buffers, and the name tag and images drawn again for them.
        view_->onResizeOwner = this;
        view_->onResize = [this] {
            if (images_)
                update(last_, width_, height_, matrix_, *images_, nullptr);
            else
                publish();
        };
    }
    if (images_)
        update(last_, width_, height_, matrix_, *images_, nullptr);
    else
        publish();
}

void EffectsPreview::setBypass(bool bypass)
{
    bypass_ = bypass;
    publish();
}

void EffectsPreview::setDrawCropped(bool cropped)
{
    drawCropped_ = cropped;
    publish();
}

void EffectsPreview::update(const MISOLibPictureSettings& preview, int outputWidth, int outputHeight,
                            ColorMatrix matrix, OverlayImageCache& images, QStringList* problems)
{
    // Kept for later resizes, which call update() without a caller to supply a cache, so the cache
    // must outlive those calls.
    images_ = &images;
    width_ = outputWidth;
    height_ = outputHeight;
    matrix_ = matrix;
    if (view_)
        view_->setPictureShape(QSize(width_, height_)); // nothing when unchanged
    color_.update(preview.color, matrix);
    const QSize size = view_ ? view_->pictureSize() : QSize();
    const bool drawn = overlaySize_ == size && last_.nameTag == preview.nameTag &&
                       last_.showOverlayName == preview.showOverlayName && last_.overlayName == preview.overlayName &&
                       last_.customImageOverlays == preview.customImageOverlays &&
                       last_.nameTagZIndex == preview.nameTagZIndex;
    if (!size.isEmpty() && !drawn) {
        overlays_ = renderOverlayLayer(preview, size.width(), size.height(), images, matrix, problems);
        overlaySize_ = size;
    }
    last_ = preview;
    publish();
}

void EffectsPreview::publish()
{
    auto s = std::make_shared<Settings>();
    const auto old = settings_.load();
    s->revision = old ? old->revision + 1 : 0;
    s->target = view_ ? view_->target() : nullptr;
    s->crop = last_.crop;
    s->cropped = drawCropped_;
    s->bypass = bypass_;
    s->outputWidth = width_;
    s->outputHeight = height_;
    // A layer drawn for another size is left out: 480 × 270 overlays are not blended into a 640 ×
    // 360 target.
    if (s->target && overlays_ && overlays_->picture.width() == s->target->width &&
        overlays_->picture.height() == s->target->height)
        s->overlays = overlays_;
    settings_.publish(std::move(s));
}

void EffectsPreview::render(const I420View& source, rt::MediaTimePoint now, bool fresh)
{
    const auto s = settings_.load();
    if (!s || !s->target || source.empty())
        return;
    Lane& l = *lane_;
    // Returning here leaves drawnRevision as it was, so a settings change that arrives within the
    // interval is picked up by a later call.
    if (now - l.last < kInterval || (!fresh && s->revision == l.drawnRevision))
        return;
    MISOLibStreamVideoView::Target& t = *s->target;
    I420Buffer& back = t.pictures[t.index.back()];
    const bool whole = s->bypass || !s->cropped;
    renderCrop(source, whole ? CropPose{} : s->crop, back.view());
    if (!s->bypass) {
        color_.run(back.view());
        if (s->overlays)
            blendLayer(*s->overlays, back.view());
    }
    t.index.publish();
    t.count.fetch_add(1, std::memory_order_relaxed);
    pictures_.fetch_add(1, std::memory_order_relaxed);
    l.last = now;
    l.drawnRevision = s->revision;
}

void EffectsPreview::feedHandler(const I420View& source, const MISOLibPostProcessedFrameHandler& handler,
                                 std::int64_t stamp)
{
    if (source.empty() || !handler)
        return;
    const auto s = settings_.load();
    int boxW = kHandlerMaxWidth, boxH = kHandlerMaxHeight;
    if (s && s->outputWidth > 0 && s->outputHeight > 0) {
        boxW = std::min(boxW, s->outputWidth);
        boxH = std::min(boxH, s->outputHeight);
    }
    // Capped at 1, so a small source is not enlarged. A 1080 × 1920 source and output give min(1,
    // 640/1080, 360/1920) = 0.1875, hence 202 × 360.
    const double k = std::min({1.0, double(boxW) / source.width, double(boxH) / source.height});
    const int w = std::max(2, int(source.width * k)), h = std::max(2, int(source.height * k));
    I420Buffer& reduced = lane_->reduced;
    if (!reduced.setSize(w, h))
        return;
    scalePicture(source, reduced.view());
    if (!s || !s->bypass)
        color_.run(reduced.view());
    // The view points into the lane's reused buffer, so a handler must copy whatever it wants to
    // keep past this call.
    handler(reduced.constView(), stamp);
}

} // namespace mivo
