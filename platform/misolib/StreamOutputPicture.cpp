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
    p.crop = {cropScale(), cropPanX(), cropPanY(), cropRotation()};
    return p;
}

void MISOLibStreamOutput::setPicture(const MISOLibPictureSettings& picture, MISOLibPictureTarget target)
{
    if (target == MISOLibPictureTarget::preview) {
        bool redraw = false;
        {
            std::lock_guard lock(mutex_);
            MISOLibPictureSettings next = picture;
            next.crop = drawableCrop(picture.crop);
            // A crop alone moves the preview's live pose; anything else
            // needs the preview chain's settings again.
            MISOLibPictureSettings unmoved = next;
            unmoved.crop = previewPicture_.crop;
            redraw = !(unmoved == previewPicture_);
            previewPicture_ = std::move(next);
        }
        applyPreviewPose();
        if (redraw)
            schedulePreviewRebuild();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        picture_ = picture;
    }
    setCropScale(picture.crop.scale);
    setCropPanX(picture.crop.panX);
    setCropPanY(picture.crop.panY);
    setCropRotation(picture.crop.rotation);
    scheduleRebuild();
}

void MISOLibStreamOutput::setColorCorrection(const MISOLibColorCorrection& color)
{
    {
        std::lock_guard lock(mutex_);
        picture_.color = color;
    }
    scheduleRebuild();
}

void MISOLibStreamOutput::setNameTagStyle(const MISOLibNameTagStyle& style)
{
    {
        std::lock_guard lock(mutex_);
        picture_.nameTag = style;
    }
    scheduleRebuild();
}

QString MISOLibStreamOutput::overlayName() const
{
    std::lock_guard lock(mutex_);
    return picture_.overlayName;
}

void MISOLibStreamOutput::setOverlayName(const QString& name)
{
    {
        std::lock_guard lock(mutex_);
        if (picture_.overlayName == name)
            return;
        picture_.overlayName = name;
    }
    scheduleRebuild();
}

bool MISOLibStreamOutput::showOverlayName() const
{
    std::lock_guard lock(mutex_);
    return picture_.showOverlayName;
}

void MISOLibStreamOutput::setShowOverlayName(bool show)
{
    {
        std::lock_guard lock(mutex_);
        if (picture_.showOverlayName == show)
            return;
        picture_.showOverlayName = show;
    }
    scheduleRebuild();
}

std::vector<MISOCustomImageOverlay> MISOLibStreamOutput::customImageOverlays() const
{
    std::lock_guard lock(mutex_);
    return picture_.customImageOverlays;
}

void MISOLibStreamOutput::setCustomImageOverlays(std::vector<MISOCustomImageOverlay> overlays)
{
    {
        std::lock_guard lock(mutex_);
        picture_.customImageOverlays = std::move(overlays);
    }
    scheduleRebuild();
}

int MISOLibStreamOutput::nameTagZIndex() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTagZIndex;
}

void MISOLibStreamOutput::setNameTagZIndex(int z)
{
    {
        std::lock_guard lock(mutex_);
        picture_.nameTagZIndex = z;
    }
    scheduleRebuild();
}

// ---- one by one ----

float MISOLibStreamOutput::colorValue(MISOLibColorField field) const
{
    std::lock_guard lock(mutex_);
    return mivo::colorValue(picture_.color, field);
}

void MISOLibStreamOutput::setColorValue(MISOLibColorField field, float value)
{
    {
        std::lock_guard lock(mutex_);
        mivo::setColorValue(picture_.color, field, value);
    }
    scheduleRebuild();
}

float MISOLibStreamOutput::nameTagValue(MISOLibNameTagNumber field) const
{
    std::lock_guard lock(mutex_);
    return nameTagNumber(picture_.nameTag, field);
}

void MISOLibStreamOutput::setNameTagValue(MISOLibNameTagNumber field, float value)
{
    {
        std::lock_guard lock(mutex_);
        setNameTagNumber(picture_.nameTag, field, value);
    }
    scheduleRebuild();
}

namespace {

// One member of the committed or the preview set.
template <class T>
void assign(std::mutex& mutex, T& slot, const T& value)
{
    std::lock_guard lock(mutex);
    slot = value;
}

} // namespace

QString MISOLibStreamOutput::overlaySubtitle() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlaySubtitle;
}

void MISOLibStreamOutput::setOverlaySubtitle(const QString& text)
{
    assign(mutex_, picture_.nameTag.overlaySubtitle, text);
    scheduleRebuild();
}

QString MISOLibStreamOutput::overlayFontName() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlayFontName;
}

void MISOLibStreamOutput::setOverlayFontName(const QString& family)
{
    assign(mutex_, picture_.nameTag.overlayFontName, family);
    scheduleRebuild();
}

int MISOLibStreamOutput::overlayPlacement() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlayPlacement;
}

void MISOLibStreamOutput::setOverlayPlacement(int placement)
{
    assign(mutex_, picture_.nameTag.overlayPlacement, placement);
    scheduleRebuild();
}

int MISOLibStreamOutput::overlayTextAlignment() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlayTextAlignment;
}

void MISOLibStreamOutput::setOverlayTextAlignment(int alignment)
{
    assign(mutex_, picture_.nameTag.overlayTextAlignment, alignment);
    scheduleRebuild();
}

} // namespace mivo
