// The committed and the preview picture values of an output. Main thread; a
// change reaches the chain (or the preview chain) through a rebuild of its
// settings, a crop at once through the live pose.

#include "misolib/OutputLane.h"
#include "misolib/OverlayRenderer.h"
#include "misolib/StreamOutput.h"

#include <cmath>

namespace mivo {

OverlayImageCache& MISOLibStreamOutput::chainImages()
{
    if (!images_)
        images_ = std::make_unique<OverlayImageCache>();
    return *images_;
}


namespace {

// A crop the lane can draw: a finite zoom of 1 to 64, finite pans and turn.
CropPose drawableCrop(CropPose c)
{
    c.scale = std::isfinite(c.scale) ? std::clamp(c.scale, 1.0f, 64.0f) : 1.0f;
    for (float* v : {&c.panX, &c.panY, &c.rotation})
        *v = std::isfinite(*v) ? *v : 0.0f;
    return c;
}

} // namespace

MISOLibPictureSettings MISOLibStreamOutput::picture(MISOLibPictureTarget target) const
{
    std::lock_guard lock(mutex_);
    if (target == MISOLibPictureTarget::preview)
        return previewPicture_;
    MISOLibPictureSettings p = picture_;
    p.crop = pose_->pose();
    return p;
}

void MISOLibStreamOutput::setPicture(const MISOLibPictureSettings& picture, MISOLibPictureTarget target)
{
    const bool preview = target == MISOLibPictureTarget::preview;
    bool redraw = false;
    CropPose crop;
    {
        std::lock_guard lock(mutex_);
        MISOLibPictureSettings& current = preview ? previewPicture_ : picture_;
        MISOLibPictureSettings next = picture;
        next.crop = drawableCrop(picture.crop);
        // A crop alone moves a live pose; anything else needs the chain's
        // settings again.
        MISOLibPictureSettings unmoved = next;
        unmoved.crop = current.crop;
        redraw = !(unmoved == current);
        current = std::move(next);
        crop = current.crop;
    }
    if (preview) {
        applyPreviewPose();
        if (redraw)
            schedulePreviewRebuild();
        return;
    }
    pose_->set(crop);
    if (redraw)
        scheduleRebuild();
}

} // namespace mivo
