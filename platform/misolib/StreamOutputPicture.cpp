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
    previewPose_->set(picture.crop);
    if (previewChain_)
        scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewCrop(float CropPose::*component, float value)
{
    CropPose pose;
    {
        std::lock_guard lock(mutex_);
        previewPicture_.crop.*component = value;
        pose = previewPicture_.crop;
    }
    previewPose_->set(pose);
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
    if (previewChain_)
        scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewNameTagZIndex(int z)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.nameTagZIndex = z;
    }
    if (previewChain_)
        scheduleRebuild();
}


} // namespace mivo
