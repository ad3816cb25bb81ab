// The effects window's side of an output: the view its preview chain is
// drawn into, bypass and the whole-frame preview (main thread).

#include "misolib/OutputLane.h"
#include "misolib/StreamOutput.h"

namespace mivo {

void MISOLibStreamOutput::applyPreviewPose()
{
    CropPose pose;
    {
        std::lock_guard lock(mutex_);
        pose = previewPicture_.crop;
    }
    // Bypass and the whole-frame preview show the frame uncropped.
    previewPose_->set(bypass_ || !drawCropped_ ? CropPose{} : pose);
}

void MISOLibStreamOutput::openViewTap()
{
    if (!view_)
        return;
    view_->setTap(nullptr);
    MISOLibTapOptions options;
    options.after = MISOLibStage::Program;
    options.uncommitted = true;
    options.maxWidth = view_->viewSize().width();
    options.maxHeight = view_->viewSize().height();
    options.interval = std::chrono::milliseconds(16);
    view_->setTap(openTap(options));
}

void MISOLibStreamOutput::setProcAmpLivePreviewView(MISOLibStreamVideoViewPtr view)
{
    if (view == view_)
        return;
    if (view_) {
        view_->setTap(nullptr); // the preview chain stops once nothing takes its picture
        if (view_->onResizeOwner == this) {
            view_->onResize = nullptr;
            view_->onResizeOwner = nullptr;
        }
    }
    view_ = std::move(view);
    if (!view_)
        return;
    view_->onResizeOwner = this;
    std::weak_ptr<bool> alive = alive_;
    view_->onResize = [this, alive] {
        if (alive.lock())
            openViewTap();
    };
    applyPreviewPose();
    openViewTap();
}

void MISOLibStreamOutput::setProcAmpBypass(bool bypass)
{
    if (bypass == bypass_)
        return;
    bypass_ = bypass;
    applyPreviewPose();
    scheduleRebuild();
}

void MISOLibStreamOutput::setDrawCroppedForPreview(bool cropped)
{
    drawCropped_ = cropped;
    applyPreviewPose();
}

} // namespace mivo
