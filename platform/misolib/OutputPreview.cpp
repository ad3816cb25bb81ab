/*
 * Runs the uncommitted picture beside the committed one and hands pictures of either to taps and
 * views. A tap for the uncommitted values makes a second processing chain on first demand; the
 * lane gets it together with this object's own live pose, so the crop, bypass and whole-frame
 * switches act there and leave the committed crop alone. The effects view is fed by such a tap,
 * opened again when the view resizes. Live views instead share one source routed from the
 * committed chain's Program stage, held here only weakly.
 */
#include "misolib/OutputPreview.h"

#include "misolib/OutputLane.h"
#include "misolib/OutputRoutes.h"

#include <QSize>

#include <algorithm>

namespace mivo {

MISOLibOutputPreview::MISOLibOutputPreview(MISOLibOutputRoutes& routes, Host host)
    : routes_(routes), host_(std::move(host)), pose_(std::make_shared<MISOLibLivePose>())
{
    // The lane makes the views' small picture as it takes each frame in.
    std::weak_ptr<bool> alive = alive_;
    // The feed is handed to the live views as a shared reference, so its callback keeps only a
    // weak hold on `alive_` and does nothing once this object is gone.
    feed_->onPictureSize = [this, alive](QSize size) {
        if (alive.lock())
            routes_.lane().setReducedSize(size.width(), size.height());
    };
}

MISOLibOutputPreview::~MISOLibOutputPreview() { *alive_ = false; }

// ---- the effects preview ----

void MISOLibOutputPreview::setCrop(const CropPose& crop)
{
    crop_ = crop;
    applyPose();
}

void MISOLibOutputPreview::applyPose()
{
    // Bypass and the whole-frame preview show the frame uncropped.
    pose_->set(bypass_ || !drawCropped_ ? CropPose{} : crop_);
}

void MISOLibOutputPreview::openViewTap()
{
    if (!view_)
        return;
    // The old tap goes first, so the view does not hold two while the new one is made.
    view_->setTap(nullptr);
    MISOLibTapOptions options;
    options.after = MISOLibStage::Program;
    options.uncommitted = true;
    options.maxWidth = view_->viewSize().width();
    options.maxHeight = view_->viewSize().height();
    options.interval = std::chrono::milliseconds(16);
    view_->setTap(openTap(options));
}

void MISOLibOutputPreview::setProcAmpLivePreviewView(MISOLibEffectsPreviewViewPtr view)
{
    if (view == view_)
        return;
    if (view_) {
        view_->setTap(nullptr); // the preview chain stops once nothing takes its picture
        // Another preview may have taken the view over since; its resize callback must then stay.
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
    applyPose();
    openViewTap();
}

void MISOLibOutputPreview::setProcAmpBypass(bool bypass)
{
    if (bypass == bypass_)
        return;
    bypass_ = bypass;
    // The flag is stored before this, since the pose is worked out from it.
    applyPose();
    host_.bypassChanged();
}

void MISOLibOutputPreview::setDrawCroppedForPreview(bool cropped)
{
    drawCropped_ = cropped;
    applyPose();
}

// ---- taps ----

std::unique_ptr<MISOLibPreviewTap> MISOLibOutputPreview::openTap(const MISOLibTapOptions& options)
{
    MISOLibProcessingChain& committed = routes_.chain();
    MISOLibProcessingChain* chain = &committed;
    if (options.uncommitted) {
        if (!chain_) {
            // A retirement may still be joining the lane's threads; the lane is not given a new
            // chain before that is over.
            host_.waitForRetirement();
            chain_ = std::make_unique<MISOLibProcessingChain>(routes_.core(), host_.endpointName("preview"));
            // Width 0 means the committed chain has no size yet, so there is nothing to prepare
            // the new one with.
            if (committed.width() > 0)
                chain_->prepare(committed.width(), committed.height(), committed.matrix());
            routes_.lane().setPreviewChain(chain_.get(), pose_.get());
            // Told last: `chain()` already returns the new chain when the host comes to give it
            // settings.
            host_.chainMade();
        }
        chain = chain_.get();
    }
    const MISOLibStreamResolution format = host_.format();
    // The format is fitted into the asked box with its shape kept: 1920x1080 in a 400x400 view
    // gives 400x225. The floors of 2 keep a zero size out of the scaling.
    const QSize size = QSize(std::max(2, format.width), std::max(2, format.height))
                           .scaled(std::max(2, options.maxWidth), std::max(2, options.maxHeight), Qt::KeepAspectRatio);
    auto sink = std::make_shared<MISOLibTapSink>(size.width(), size.height(), options.interval, tapPictures_);
    media::MediaCore& core = routes_.core();
    const media::EndpointId id =
        core.addSink({"preview-tap", media::Medium::Video, media::Role::Sink,
                      host_.endpointName(options.uncommitted ? "preview tap" : "tap"), media::Tap},
                     sink);
    return std::unique_ptr<MISOLibPreviewTap>(
        new MISOLibPreviewTap(routes_.coreOwner(), std::move(sink), id, chain->stageSource(options.after)));
}

// ---- the live picture for views ----

std::shared_ptr<MISOLibStreamVideoView> MISOLibOutputPreview::openPreviewView()
{
    if (auto current = previewView_.lock())
        return current;
    const MISOLibStreamResolution format = host_.format();
    const MISOLibProcessingChain& chain = routes_.chain();
    // Without a size the chain's matrix is not taken; the feed keeps the one it has until a start
    // sets it.
    if (chain.width() > 0)
        feed_->setMatrix(chain.matrix());
    auto view = MISOLibStreamVideoView::open(feed_, QSize(format.width, format.height), routes_.coreOwner(),
                                             chain.programSource(), host_.endpointName("preview view"));
    previewView_ = view;
    return view;
}

} // namespace mivo
