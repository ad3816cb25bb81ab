#pragma once
// The picture treatment of one output as the effects window edits it:
// colour, tone curve, lift/gamma/gain, crop, the preview's crop mode, name
// tag and image overlays with their stacking order.
//
// The model holds no committed state of its own. The output's library
// object (`MISOLibStreamOutput`) keeps every effect value twice: the
// committed value that goes on air and its preview twin that only the
// effects preview shows. The model is seeded from the committed set, pushes
// every edit to the preview set within a frame or two, and writes the
// committed set when the window applies (or by itself 500 ms after the last
// edit while auto-apply is on).
//
//   auto model = std::make_unique<ProcAmpSettings>(stream->outputStream());
//   model->exposure = 0.5;            // preview within 16 ms
//   model->applyToStream();           // on air
//   model->hasUnappliedChanges();     // false
//
// Timing (on the program's clock): edits reach the preview through a 16 ms
// throttle (colour, tone curve, crop, name tag) and a 32 ms throttle (the
// image overlays), each delivering the newest state at most once per
// interval; auto-apply is a 500 ms debounce. Every published field sends
// `objectWillChange` on each assignment, also of an equal value, before the
// value is stored; views observe it (or a field's own `observe`) and read
// the model afterwards.
//
// The output is held weakly: when it is gone every push, commit and check
// does nothing (and `hasUnappliedChanges` is false) until `reconnect` or
// `reseed` gives the model another one. Main thread only.

#include "video/procamp/ImageOverlays.h"
#include "video/procamp/PACorrectionPreset.h"
#include "video/procamp/Published.h"
#include "video/types/PAEnumerations.h"

#include "misolib/StreamOutput.h"

#include "core/Throttle.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class ProcAmpSettings {
public:
    static constexpr Duration kPreviewInterval = std::chrono::milliseconds(16);
    static constexpr Duration kOverlayInterval = std::chrono::milliseconds(32);
    static constexpr Duration kAutoApplyDelay = std::chrono::milliseconds(500);

    // Defaults, then seeded from the output's committed values; the first
    // preview push follows on the main thread.
    explicit ProcAmpSettings(const MISOLibStreamOutputPtr& outputStream);
    ~ProcAmpSettings();
    ProcAmpSettings(const ProcAmpSettings&) = delete;
    ProcAmpSettings& operator=(const ProcAmpSettings&) = delete;

    // Sent before every assignment of a published field (and by `applyToStream`).
    ChangeSignal objectWillChange;

    // ---- colour (window ranges in brackets; the model clamps nothing) ----
    Published<double> exposure{objectWillChange, 0};          // stops [−2, 2]
    Published<double> contrast{objectWillChange, 1};          // [0, 2]
    Published<double> vibrance{objectWillChange, 0};          // [−1, 1]
    Published<double> sharpness{objectWillChange, 0};         // [0, 2]
    Published<double> whiteBalanceK{objectWillChange, 6500};  // kelvin [3000, 10000]
    Published<double> tint{objectWillChange, 0};              // [−150, 150]
    Published<double> saturation{objectWillChange, 1};        // [0, 2]
    Published<double> highlights{objectWillChange, 0};        // [−1, 1]
    Published<double> shadows{objectWillChange, 0};           // [−1, 1]
    Published<double> vignette{objectWillChange, 0};          // [0, 2]
    // Input level x to output level y.
    Published<QPointF> toneCurveP0{objectWillChange, {0, 0}};
    Published<QPointF> toneCurveP1{objectWillChange, {0.25, 0.25}};
    Published<QPointF> toneCurveP2{objectWillChange, {0.5, 0.5}};
    Published<QPointF> toneCurveP3{objectWillChange, {0.75, 0.75}};
    Published<QPointF> toneCurveP4{objectWillChange, {1, 1}};
    Published<double> liftR{objectWillChange, 0}, liftG{objectWillChange, 0}, liftB{objectWillChange, 0}; // [−0.2, 0.2]
    Published<double> gammaR{objectWillChange, 1}, gammaG{objectWillChange, 1}, gammaB{objectWillChange, 1}; // [0.5, 1.5]
    Published<double> gainR{objectWillChange, 1}, gainG{objectWillChange, 1}, gainB{objectWillChange, 1}; // [0.5, 1.5]

    // ---- crop: the visible window is 1/scale of the frame, pans in crop widths and heights ----
    Published<double> cropScale{objectWillChange, 1};    // [1, 3]
    Published<double> cropPanX{objectWillChange, 0};     // [−0.5, 0.5]
    Published<double> cropPanY{objectWillChange, 0};     // [−0.5, 0.5]
    Published<double> cropRotation{objectWillChange, 0}; // degrees [−180, 180]
    Published<PACropPreviewMode> cropPreviewMode{objectWillChange, PACropPreviewMode::croppedOutput};

    // ---- name tag (text, mode and visibility belong to the output record; these mirror them) ----
    Published<PANameTagNameMode> overlayNameMode{objectWillChange, PANameTagNameMode::automatic};
    Published<QString> overlayName{objectWillChange, QString()};
    // What the preview shows when the mode is auto or the manual text is empty.
    Published<QString> previewFallbackOverlayName{objectWillChange, QString()};
    Published<QString> overlaySubtitle{objectWillChange, QString()};
    Published<bool> showNameTag{objectWillChange, false};
    Published<PANameTagFont> nameTagFont{objectWillChange, PANameTagFont::tahoma};
    Published<double> nameTagSize{objectWillChange, 36};
    Published<double> nameTagPosition{objectWillChange, 10}; // distance from the bottom edge
    Published<PANameTagPlacement> nameTagPlacement{objectWillChange, PANameTagPlacement::center};
    Published<PANameTagTextAlignment> nameTagTextAlignment{objectWillChange, PANameTagTextAlignment::center};
    Published<QColor> nameTextColor{objectWillChange, QColor::fromRgbF(1, 1, 1, 1)};
    Published<QColor> nameTagBgColor{objectWillChange, QColor::fromRgbF(0, 0, 0, 0.7f)};
    Published<double> nameTagCornerRadius{objectWillChange, 8};

    // ---- image overlays and stacking (back to front; a layer's position is its z-index) ----
    Published<std::vector<CustomImageOverlayItem>> customImageOverlays{objectWillChange, {}};
    Published<std::vector<OverlayLayer>> overlayLayerOrder{objectWillChange, {OverlayLayer::nameTag()}};
    // The overlay the window is editing: sent hidden, and no automatic commit meanwhile.
    Published<std::optional<QUuid>> editingOverlayID{objectWillChange, std::nullopt};

    // ---- commit ----
    Published<bool> autoApply{objectWillChange, false};
    QString committedOverlayName;
    PANameTagNameMode committedOverlayNameMode = PANameTagNameMode::automatic;
    // While set, a commit leaves the output's committed crop alone (auto-crop drives it).
    bool skipCropApply = false;
    // Run after each automatic commit.
    std::function<void()> autoApplyHandler;
    bool pushesLivePreviewToStream() const { return pushesLivePreviewToStream_; }

    // ---- modified flags (strict: a value exactly at the tolerance is not modified) ----
    bool anyBasicModified() const;
    bool anyAdvancedModified() const;
    bool toneCurveModified() const;
    bool anyColorGradingModified() const;
    bool anyCropModified() const;
    bool anyOverlayModified() const;

    // ---- resets ----
    // Every value back to its default except the preview mode, the fallback
    // name, the image list and layer order (images go back to the centre at
    // full size), the editing overlay, auto-apply, skipCropApply and the
    // committed mirrors.
    void resetAll();
    void resetCrop();
    void removeAllImageOverlays();
    void resetCustomImageOverlayDefaults();

    // ---- presets: the 29 colour values, taken as they are ----
    PACorrectionPreset currentPreset() const;
    void applyPreset(const PACorrectionPreset& preset);

    // ---- preview and commit ----
    MISOLibStreamOutputPtr outputStream() const { return outputStream_.lock(); }
    void applyToStream();
    // Re-targets to `output` and re-reads its committed values, dropping uncommitted edits.
    void reseed(const MISOLibStreamOutputPtr& output);
    // Re-targets to `output`, keeping the edits, and pushes them to its preview.
    void reconnect(const MISOLibStreamOutputPtr& output);
    void pushCustomImageOverlaysToPreviewStream();
    bool hasUnappliedChanges() const;

    // ---- image overlays ----
    int nameTagZIndexFromLayerOrder() const;
    std::vector<MISOCustomImageOverlay> buildBridgedOverlayArray() const;
    void seedCustomImageOverlays(const MISOLibStreamOutput& output);
    bool customImageOverlaysChanged(const MISOLibStreamOutput& output) const;

    // ---- figures for views and tests ----
    std::uint64_t previewPushes() const { return previewPushes_; }
    std::uint64_t overlayPushes() const { return overlayPushes_; }
    std::uint64_t commits() const { return commits_; }
    std::uint64_t autoApplies() const { return autoApplies_; }

    // The 29 colour values in the library's order (colour, grading, tone curve).
    std::array<double, kColorFieldCount> colorValues() const;
    void setColorValues(const std::array<double, kColorFieldCount>& values);

private:
    void pushToPreviewStream();
    void pushOverlaysToPreview(MISOLibStreamOutput& output);
    // What the preview set shows of the model: the crop (none in the
    // full view), the name tag, the image overlays.
    void writePreviewCrop(CropPose& crop) const;
    void writePreviewNameTag(MISOLibPictureSettings& preview) const;
    void writePreviewOverlays(MISOLibPictureSettings& preview) const;
    // The name tag's style (subtitle, size, font, corner, offset, placement,
    // alignment, colours), for the committed set and the preview set alike.
    void writeNameTagStyle(MISOLibNameTagStyle& style) const;
    void seedFromCommitted(const MISOLibStreamOutput& output);
    void seedOverlay(const MISOLibStreamOutput& output);
    void autoApplyStep();
    void overlayStep();

    std::weak_ptr<MISOLibStreamOutput> outputStream_;
    bool pushesLivePreviewToStream_ = true;
    std::uint64_t previewPushes_ = 0, overlayPushes_ = 0, commits_ = 0, autoApplies_ = 0;

    Throttle previewThrottle_;
    Throttle overlayThrottle_;
    Debounce autoApplyDebounce_;
    Subscription cancellable_;
    Subscription autoApplyCancellable_;
    std::vector<Subscription> overlayCancellables_;
};

// A 64-bit value for a 32-bit library property: out-of-range values
// saturate at the largest float (never infinity); NaN stays NaN.
float narrowToFloat(double value);

} // namespace mivo
