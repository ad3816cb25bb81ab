#pragma once
// The previews of an output: the effects preview (a view drawn from the
// preview chain, which runs on the lane's frames with the uncommitted
// picture values), taps after any stage, and the live picture for views.
// Main thread. The preview chain is made when a tap first wants it and
// kept; the lane runs it only while something takes its picture.

#include "misolib/EffectsPreviewView.h"
#include "misolib/OutputTap.h"
#include "misolib/PreviewSource.h"
#include "misolib/Resolution.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mivo {

class MISOLibLivePose;
class MISOLibOutputRoutes;
class MISOLibProcessingChain;

class MISOLibOutputPreview {
public:
    // What the preview asks of its output, on the main thread while it lives.
    struct Host {
        std::function<std::string(const char*)> endpointName;
        std::function<MISOLibStreamResolution()> format;
        // A preview chain exists now: its settings, please.
        std::function<void()> chainMade;
        // Bypass changed: the preview chain's settings and the scopes' colour again.
        std::function<void()> bypassChanged;
        // Returns once no retirement of the output joins its threads.
        std::function<void()> waitForRetirement;
    };
    MISOLibOutputPreview(MISOLibOutputRoutes& routes, Host host);
    ~MISOLibOutputPreview();
    MISOLibOutputPreview(const MISOLibOutputPreview&) = delete;
    MISOLibOutputPreview& operator=(const MISOLibOutputPreview&) = delete;

    // ---- the effects preview ----
    // The view the preview values are drawn into (null detaches it): a tap
    // on the preview chain sized by the view.
    void setProcAmpLivePreviewView(MISOLibEffectsPreviewViewPtr view);
    MISOLibEffectsPreviewViewPtr procAmpLivePreviewView() const { return view_; }
    // The preview shows the whole frame without correction, name tag or images.
    void setProcAmpBypass(bool bypass);
    bool procAmpBypass() const { return bypass_; }
    // The preview shows the cropped picture (false: the whole frame).
    void setDrawCroppedForPreview(bool cropped);
    bool drawCroppedForPreview() const { return drawCropped_; }
    // The preview values' crop (the output keeps the values).
    void setCrop(const CropPose& crop);
    // The preview chain, null until a tap with the preview values wanted it.
    MISOLibProcessingChain* chain() const { return chain_.get(); }

    // ---- taps ----
    // A tap after the Program stage with the committed settings.
    std::unique_ptr<MISOLibPreviewTap> openPreviewTap() { return openTap({}); }
    // A tap after any stage, with the committed or the uncommitted settings.
    std::unique_ptr<MISOLibPreviewTap> openTap(const MISOLibTapOptions& options);
    // Downscaled copies made for taps so far.
    std::uint64_t tapPictures() const { return tapPictures_->load(std::memory_order_relaxed); }

    // ---- the live picture for views (PreviewSource.h) ----
    // The source views hold now, or null while none does.
    std::shared_ptr<MISOLibStreamVideoView> previewView() const { return previewView_.lock(); }
    // That source, made when there is none: a sink routed from the Program
    // stage until its last holder lets it go.
    std::shared_ptr<MISOLibStreamVideoView> openPreviewView();
    // Pictures made for preview sources of this output so far.
    std::uint64_t previewViewPictures() const { return feed_->pictures(); }
    // Of those, the ones made from the small copy the intake made.
    std::uint64_t previewViewPicturesFromIntake() const { return feed_->picturesFromSmallCopies(); }
    // The colours the output's pictures are in (a start's).
    void setMatrix(ColorMatrix matrix) { feed_->setMatrix(matrix); }

private:
    void applyPose();
    void openViewTap();

    MISOLibOutputRoutes& routes_;
    const Host host_;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    const std::shared_ptr<MISOLibLivePose> pose_;
    std::unique_ptr<MISOLibProcessingChain> chain_;
    CropPose crop_;
    MISOLibEffectsPreviewViewPtr view_;
    bool bypass_ = false;
    bool drawCropped_ = true;
    const std::shared_ptr<std::atomic<std::uint64_t>> tapPictures_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::shared_ptr<MISOLibPreviewFeed> feed_ = std::make_shared<MISOLibPreviewFeed>();
    std::weak_ptr<MISOLibStreamVideoView> previewView_;
};

} // namespace mivo
