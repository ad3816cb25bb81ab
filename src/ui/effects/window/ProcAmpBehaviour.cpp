/*
 * Turns changes in the window state, the picture model and the stream's auto-crop engine into
 * calls on the current output, and writes some of them back into the model. The constructor fills
 * the scope feed and registers every observer; `appear` then seeds the model and installs the
 * frame handler, and `disappear` takes the handler and bypass off again. Each reaction looks the
 * output up anew, so a replaced output is picked up and an absent one is skipped. Selection and
 * editing overlay write to each other, so last-seen values and `selecting_` stop the echo.
 */
#include "ui/effects/window/ProcAmpBehaviour.h"

#include "streams/presentation/StreamPresentation.h"

#include "core/MainThread.h"

#include <algorithm>

namespace mivo::ui {

// The last-seen members start with the model's present values, so a notification that merely
// repeats one of them is not taken for a change. The crop is copied into the feed here because its
// observers only deliver later values.
ProcAmpBehaviour::ProcAmpBehaviour(MISOStreamPtr stream, ProcAmpSettings& settings, ProcAmpWindowUIState& uiState,
                                   std::shared_ptr<ProcAmpScopeAnalyzer> analyzer,
                                   Observable<std::optional<QUuid>>& selectedOverlayID)
    : stream_(std::move(stream)), settings_(settings), uiState_(uiState), selectedOverlayID_(selectedOverlayID),
      lastPreviewMode_(settings.cropPreviewMode.get()), lastEditing_(settings.editingOverlayID.get()),
      lastOverlayCount_(settings.customImageOverlays.get().size())
{
    feed_->analyzer = std::move(analyzer);
    feed_->scale = float(settings_.cropScale.get());
    feed_->panX = float(settings_.cropPanX.get());
    feed_->panY = float(settings_.cropPanY.get());
    feed_->rotation = float(settings_.cropRotation.get());
    observeLifecycle();
    observeUIState();
    observeSettings();
}

// A frame handler may still be installed at this point. It shares ownership of the feed, so it
// finds valid memory and returns once `open` is false.
ProcAmpBehaviour::~ProcAmpBehaviour()
{
    feed_->open = false;
    *alive_ = false;
}

void ProcAmpBehaviour::drawCropped()
{
    if (const auto out = output())
        out->preview().setDrawCroppedForPreview(settings_.cropPreviewMode.get() == PACropPreviewMode::croppedOutput);
}

void ProcAmpBehaviour::appear()
{
    // Reseeding comes first so that `drawCropped` uses the preview mode the model holds
    // afterwards.
    if (const auto out = output())
        settings_.reseed(out);
    drawCropped();
    updateScopeHandler(!uiState_.activeProcAmpScopes.get().empty());
}

void ProcAmpBehaviour::disappear()
{
    if (const auto out = output()) {
        out->routes().setPostProcessedFrameHandler(nullptr);
        out->preview().setProcAmpBypass(false);
    }
}

void ProcAmpBehaviour::updateScopeHandler(bool active)
{
    // The handler captures the shared feed and not `this`, so the lane thread never touches this
    // object.
    const auto out = output();
    if (!out)
        return;
    if (!active) {
        out->routes().setPostProcessedFrameHandler(nullptr);
        return;
    }
    // Once the handler is removed (or replaced) no lane thread is inside it any more.
    out->routes().setPostProcessedFrameHandler([feed = feed_](const I420View& picture, std::int64_t) {
        if (!feed->open.load(std::memory_order_acquire) || !feed->analyzer)
            return;
        // `crop()` tests `open` again and falls back to default parameters if the feed closed in
        // between. Its four values are separate atomics, so a frame arriving in the middle of an
        // update may combine a new scale with an old pan.
        feed->analyzer->analyze(picture, feed->crop());
    });
}

void ProcAmpBehaviour::observeLifecycle()
{
    subs_.push_back(uiState_.bypass.observe([this](bool bypass, bool) {
        const auto out = output();
        if (!out)
            return;
        out->preview().setProcAmpBypass(bypass);
        if (bypass)
            out->preview().setDrawCroppedForPreview(false); // the bypassed preview shows the whole picture
        else
            drawCropped();
    }));
    subs_.push_back(uiState_.activeProcAmpScopes.observe(
        [this](const std::set<ProcAmpScopeType>& now, const auto&) { updateScopeHandler(!now.empty()); }));
    subs_.push_back(uiState_.reconnectToken.observe([this](const QUuid&, const QUuid&) {
        if (const auto out = output())
            settings_.reconnect(out);
        // The new output object has received neither the crop flag nor the frame handler from
        // here, so both are set again.
        drawCropped();
        updateScopeHandler(!uiState_.activeProcAmpScopes.get().empty());
    }));
}

void ProcAmpBehaviour::observeUIState()
{
    // Clearing a selection also runs `selectionChanged`, so under Auto Apply a pending overlay
    // edit is committed first.
    subs_.push_back(uiState_.activeGuides.observe([this](const auto&, const auto&) { selectedOverlayID_ = std::nullopt; }));
    subs_.push_back(
        uiState_.aspectRatioOverlay.observe([this](const auto&, const auto&) { selectedOverlayID_ = std::nullopt; }));
    subs_.push_back(uiState_.reseedToken.observe([this](const QUuid&, const QUuid&) {
        if (const auto out = output())
            settings_.reseed(out);
        // The name texts come from the stream itself, so they are refreshed even without an
        // output. Edited and committed name end up equal.
        settings_.overlayName = stream_->overlayNameOverride.get();
        settings_.committedOverlayName = stream_->overlayNameOverride.get();
        settings_.previewFallbackOverlayName = autoOverlayDisplayName(*stream_);
    }));
}

void ProcAmpBehaviour::observeSettings()
{
    subs_.push_back(settings_.cropPreviewMode.observe([this](const PACropPreviewMode& mode) {
        // `std::exchange` stores the new mode and yields the former one, so comparing and
        // remembering happen in one step.
        if (mode == std::exchange(lastPreviewMode_, mode))
            return;
        drawCropped();
    }));
    // The announcement comes before the change: the mirror reads the model a turn later.
    subs_.push_back(settings_.objectWillChange.subscribe([this, alive = std::weak_ptr<bool>(alive_)] {
        // The queued call may run after this object is gone, so it uses `this` only if the weak
        // pointer still locks and the flag is true.
        runOnMainThread([this, alive] {
            if (auto a = alive.lock(); a && *a)
                uiState_.hasUnappliedChanges = settings_.hasUnappliedChanges();
        });
    }));
    subs_.push_back(settings_.customImageOverlays.observe([this](const std::vector<CustomImageOverlayItem>& items) {
        // Only a changed count matters: editing one of three overlays returns here, while going
        // from three to two checks whether the selected one survived.
        if (items.size() == std::exchange(lastOverlayCount_, items.size()))
            return;
        const auto selected = selectedOverlayID_.get();
        if (selected && std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.id == *selected; }))
            selectedOverlayID_ = std::nullopt;
    }));
    // The observer delivers new before old; `selectionChanged` takes them the other way round.
    subs_.push_back(selectedOverlayID_.observe(
        [this](const std::optional<QUuid>& now, const std::optional<QUuid>& old) { selectionChanged(old, now); }));
    subs_.push_back(settings_.editingOverlayID.observe([this](const std::optional<QUuid>& now) {
        // The exchange stands left of `||` so that `lastEditing_` is updated even while
        // `selecting_` is set; otherwise a later comparison would use a stale value.
        if (now == std::exchange(lastEditing_, now) || selecting_)
            return; // the selection is writing it: nothing to mirror back
        if (!now && selectedOverlayID_.get())
            selectedOverlayID_ = std::nullopt;
        else if (now && selectedOverlayID_.get() != now)
            selectedOverlayID_ = now;
    }));
    for (Observable<double>* pose : {&stream_->autoCropEngine->appliedScale, &stream_->autoCropEngine->appliedPanX,
                                     &stream_->autoCropEngine->appliedPanY})
        subs_.push_back(pose->observe([this](double, double) { syncAutoCropPoseToSettings(); }));
    subs_.push_back(stream_->autoCropEnabled.observe([this](bool on, bool) {
        if (on) {
            syncAutoCropPoseToSettings();
            return;
        }
        if (const auto out = output()) { // the manual sliders show the crop the stream put back
            const CropPose crop = out->picture().crop;
            settings_.cropScale = double(crop.scale);
            settings_.cropPanX = double(crop.panX);
            settings_.cropPanY = double(crop.panY);
            settings_.cropRotation = double(crop.rotation);
        }
    }));
    // The lane's copy of the crop.
    subs_.push_back(settings_.cropScale.observe([this](const double& v) { feed_->scale = float(v); }));
    subs_.push_back(settings_.cropPanX.observe([this](const double& v) { feed_->panX = float(v); }));
    subs_.push_back(settings_.cropPanY.observe([this](const double& v) { feed_->panY = float(v); }));
    subs_.push_back(settings_.cropRotation.observe([this](const double& v) { feed_->rotation = float(v); }));
}

void ProcAmpBehaviour::selectionChanged(const std::optional<QUuid>& old, const std::optional<QUuid>& now)
{
    selecting_ = true;
    // Going from overlay A to B with unapplied changes clears the editing overlay, applies,
    // records the committed name, and only then makes B the editing overlay. Going from nothing to
    // A commits nothing, since `old` is empty. Without `selecting_`, the temporary clearing would
    // be mirrored back and drop the selection of B.
    if (old && now != old && settings_.autoApply.get() && settings_.hasUnappliedChanges()) {
        // Commit the edit before the overlay stops being the one edited.
        settings_.editingOverlayID = std::nullopt;
        settings_.applyToStream();
        settings_.committedOverlayNameMode = settings_.overlayNameMode.get();
        settings_.committedOverlayName = settings_.overlayName.get();
        if (settings_.autoApplyHandler)
            settings_.autoApplyHandler();
    }
    settings_.editingOverlayID = now;
    selecting_ = false;
    settings_.pushCustomImageOverlaysToPreviewStream();
}

void ProcAmpBehaviour::syncAutoCropPoseToSettings()
{
    // The engine's observers stay subscribed while auto-crop is off, so without this test a late
    // pose would overwrite the manual crop.
    if (!stream_->autoCropEnabled.get())
        return;
    settings_.cropScale = stream_->autoCropEngine->appliedScale.get();
    settings_.cropPanX = stream_->autoCropEngine->appliedPanX.get();
    settings_.cropPanY = stream_->autoCropEngine->appliedPanY.get();
    // The engine's pose supplies scale and pan only, so a manual rotation left in the model must
    // be zeroed.
    settings_.cropRotation = 0.0;
}

} // namespace mivo::ui
