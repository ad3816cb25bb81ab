#pragma once
// The effects window's part of an output's lane. While the window's video
// view is attached, the lane draws the same source frame a second time
// with the preview set (its crop, or the whole frame when the preview is
// not drawn cropped; its colour; its name tag and image overlays) into the
// view, at most every 16 ms; in bypass it draws the whole frame without
// any correction. The frame callback for the scopes gets the source frame
// before any crop, reduced (fitted into the output's size and 640 × 360)
// and with the preview colour, so that the window applies its own crop
// once. Nothing of this runs while no view and no callback are attached.
//
// Main thread: `setView`, `setBypass`, `setDrawCropped`, `update`. Lane:
// `render`, `feedHandler`.

#include "misolib/ColorStage.h"
#include "misolib/OverlayRenderer.h"
#include "misolib/StreamVideoView.h"

#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

using MISOLibPostProcessedFrameHandler = std::function<void(const I420View& picture, std::int64_t timestamp)>;

class EffectsPreview {
public:
    static constexpr auto kInterval = std::chrono::milliseconds(16);
    static constexpr int kHandlerMaxWidth = 640;
    static constexpr int kHandlerMaxHeight = 360;

    EffectsPreview();
    ~EffectsPreview();
    EffectsPreview(const EffectsPreview&) = delete;
    EffectsPreview& operator=(const EffectsPreview&) = delete;

    // ---- main thread ----
    void setView(MISOLibStreamVideoViewPtr view);
    const MISOLibStreamVideoViewPtr& view() const { return view_; }
    void setBypass(bool bypass);
    bool bypass() const { return bypass_; }
    void setDrawCropped(bool cropped);
    bool drawCropped() const { return drawCropped_; }
    // The preview set, the output's size and matrix: what the lane draws with.
    void update(const MISOLibPictureSettings& preview, int outputWidth, int outputHeight, ColorMatrix matrix,
                OverlayImageCache& images, QStringList* problems);

    // ---- lane ----
    // Draws `source` into the view when one is attached, at most every 16 ms,
    // and only for a new frame (`fresh`) or changed settings.
    void render(const I420View& source, rt::MediaTimePoint now, bool fresh);
    // Hands the reduced, preview-coloured source to `handler`.
    void feedHandler(const I420View& source, const MISOLibPostProcessedFrameHandler& handler, std::int64_t stamp);
    std::uint64_t pictures() const { return pictures_.load(std::memory_order_relaxed); }

private:
    struct Settings;
    struct Lane;
    void publish();
    void letGoOfView();

    MISOLibStreamVideoViewPtr view_;
    bool bypass_ = false;
    bool drawCropped_ = true;
    MISOLibPictureSettings last_;
    int width_ = 0, height_ = 0;
    ColorMatrix matrix_ = ColorMatrix::Rec709;
    OverlayImageCache* images_ = nullptr;
    std::shared_ptr<const I420ALayer> overlays_;
    QSize overlaySize_; // the size `overlays_` was drawn for
    ColorStage color_;
    Snapshot<Settings> settings_;
    std::unique_ptr<Lane> lane_;
    std::atomic<std::uint64_t> pictures_{0};
};

} // namespace mivo
