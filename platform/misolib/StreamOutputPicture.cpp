// The committed picture values of an output and their preview twins. Main
// thread; a change reaches the chain (or the preview chain) through a
// rebuild of its settings, a crop at once through the live pose.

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


MISOLibPictureSettings MISOLibStreamOutput::picture() const
{
    std::lock_guard lock(mutex_);
    MISOLibPictureSettings p = picture_;
    p.crop = {cropScale(), cropPanX(), cropPanY(), cropRotation()};
    return p;
}

void MISOLibStreamOutput::setPicture(const MISOLibPictureSettings& picture)
{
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

MISOLibPictureSettings MISOLibStreamOutput::previewPicture() const
{
    std::lock_guard lock(mutex_);
    return previewPicture_;
}

void MISOLibStreamOutput::setPreviewPicture(const MISOLibPictureSettings& picture)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_ = picture;
    }
    applyPreviewPose();
    scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewCrop(float CropPose::*component, float value)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.crop.*component = value;
    }
    applyPreviewPose();
}

void MISOLibStreamOutput::setPreviewCropScale(float v)
{
    setPreviewCrop(&CropPose::scale, std::isfinite(v) ? std::clamp(v, 1.0f, 64.0f) : 1.0f);
}
void MISOLibStreamOutput::setPreviewCropPanX(float v) { setPreviewCrop(&CropPose::panX, std::isfinite(v) ? v : 0.0f); }
void MISOLibStreamOutput::setPreviewCropPanY(float v) { setPreviewCrop(&CropPose::panY, std::isfinite(v) ? v : 0.0f); }
void MISOLibStreamOutput::setPreviewCropRotation(float v)
{
    setPreviewCrop(&CropPose::rotation, std::isfinite(v) ? v : 0.0f);
}

void MISOLibStreamOutput::setPreviewCustomImageOverlays(std::vector<MISOCustomImageOverlay> overlays)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.customImageOverlays = std::move(overlays);
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewNameTagZIndex(int z)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.nameTagZIndex = z;
    }
    schedulePreviewRebuild();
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

void MISOLibStreamOutput::setPreviewColorValue(MISOLibColorField field, float value)
{
    {
        std::lock_guard lock(mutex_);
        mivo::setColorValue(previewPicture_.color, field, value);
    }
    schedulePreviewRebuild();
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

void MISOLibStreamOutput::setPreviewNameTagValue(MISOLibNameTagNumber field, float value)
{
    {
        std::lock_guard lock(mutex_);
        setNameTagNumber(previewPicture_.nameTag, field, value);
    }
    schedulePreviewRebuild();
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

void MISOLibStreamOutput::setPreviewOverlaySubtitle(const QString& text)
{
    assign(mutex_, previewPicture_.nameTag.overlaySubtitle, text);
    schedulePreviewRebuild();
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

void MISOLibStreamOutput::setPreviewOverlayFontName(const QString& family)
{
    assign(mutex_, previewPicture_.nameTag.overlayFontName, family);
    schedulePreviewRebuild();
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

void MISOLibStreamOutput::setPreviewOverlayPlacement(int placement)
{
    assign(mutex_, previewPicture_.nameTag.overlayPlacement, placement);
    schedulePreviewRebuild();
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

void MISOLibStreamOutput::setPreviewOverlayTextAlignment(int alignment)
{
    assign(mutex_, previewPicture_.nameTag.overlayTextAlignment, alignment);
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewShowOverlayName(bool show)
{
    assign(mutex_, previewPicture_.showOverlayName, show);
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewOverlayName(const QString& name)
{
    assign(mutex_, previewPicture_.overlayName, name);
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::syncPreviewColorFromCommitted()
{
    const MISOLibPictureSettings committed = picture(); // with the crop as it is now
    assign(mutex_, previewPicture_, committed);
    applyPreviewPose();
    schedulePreviewRebuild();
}


} // namespace mivo
