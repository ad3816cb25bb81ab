#pragma once
// The content of the "Output Effects" window: on the left the output
// picker, the preset buttons, the live preview with the chosen scopes and
// the preview toolbar; on the right the controls panel.
//
// It owns the window's picture model (seeded from the output's committed
// values), the scope analyser and the overlay selection for as long as the
// window shows one output; the controller makes a new content on every
// switch. When the stream's output object is replaced, the row inside is
// built afresh while the model, analyser, selection and behaviour stay (the
// controller's reconnect request then points the model at the new object).

#include "ui/effects/preview/PreviewOverlayImages.h"
#include "ui/effects/window/ProcAmpBehaviour.h"
#include "ui/effects/window/ProcAmpWindowUIState.h"

#include "streams/MISOStream.h"
#include "streams/ProcAmpPreview.h"
#include "video/procamp/ProcAmpSettings.h"
#include "video/scopes/ProcAmpScopeAnalyzer.h"

#include "core/Observable.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;
class QGridLayout;

namespace mivo::ui {

class ExperimentalWarning;
class ProcAmpControlsPanel;
class ProcAmpPreviewVideoView;
class ProcAmpScopeView;
class ProcAmpPreviewToolbar;
class ProcAmpGuidesOverlayView;
class ProcAmpCropRegionOverlay;
class ProcAmpFaceROIOverlay;
class ProcAmpFullViewOverlaysView;
class ProcAmpImageOverlayInteractionView;

class ProcAmpAdjustmentView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kLeftColumnMinimum{950, 650};

    ProcAmpAdjustmentView(MISOStreamPtr stream, std::shared_ptr<ProcAmpPreview> previewView, ProcAmpWindowUIState& uiState,
                          QWidget* parent = nullptr);
    ~ProcAmpAdjustmentView() override;

    // Installed in and removed from the window (the controller calls these).
    void appear();
    void disappear();
    void savePreset();
    void loadPreset();

    const MISOStreamPtr& stream() const { return stream_; }
    ProcAmpSettings& settings() { return *settings_; }
    ProcAmpScopeAnalyzer& scopeAnalyzer() { return *scopeAnalyzer_; }
    ProcAmpBehaviour& behaviour() { return *behaviour_; }
    ProcAmpWindowUIState& uiState() { return uiState_; }
    // The image overlay selected in the preview.
    Observable<std::optional<QUuid>> selectedOverlayID{std::nullopt};

    // The output picture's size: the stream's current frame, else the
    // output's resolution, else 1920 × 1080.
    QSizeF videoSize() const;
    // Histogram, vectorscope, waveform: those that are on.
    std::vector<ProcAmpScopeType> orderedActiveScopes() const;

    // ---- parts (tests) ----
    ProcAmpPreviewVideoView* preview() const { return preview_; }
    std::vector<ProcAmpScopeView*> scopeViews() const;
    ProcAmpControlsPanel* panel() const { return panel_; }
    ExperimentalWarning* banner() const { return banner_; }
    QWidget* metalWarning() const { return metalWarning_; }
    QWidget* warnings() const { return warnings_; }
    int warningsTopPadding() const { return warningsTop_; }
    QToolButton* streamPicker() const { return picker_; }
    QToolButton* saveButton() const { return save_; }
    QToolButton* loadButton() const { return load_; }
    QWidget* previewArea() const { return previewArea_; }
    ProcAmpPreviewToolbar* toolbar() const { return toolbar_; }
    ProcAmpGuidesOverlayView* guidesLayer() const { return guides_; }
    ProcAmpCropRegionOverlay* cropLayer() const { return crop_; }
    ProcAmpFaceROIOverlay* faceLayer() const { return faces_; }
    ProcAmpFullViewOverlaysView* fullViewLayer() const { return fullView_; }
    ProcAmpImageOverlayInteractionView* handlesLayer() const { return handles_; }
    PreviewOverlayImages& fullViewImageCache() { return fullViewCache_; }
    int rowBuilds() const { return rowBuilds_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void buildRow();
    QWidget* buildLeftColumn();
    QWidget* buildHeaderRow();
    void arrangeScopes();
    void refreshRenderer(bool animate);
    void placeWarnings();
    void buildPreviewLayers();
    void refreshPreviewLayers();
    void schedulePreviewLayersRefresh();

    MISOStreamPtr stream_;
    std::shared_ptr<ProcAmpPreview> previewView_;
    ProcAmpWindowUIState& uiState_;
    std::unique_ptr<ProcAmpSettings> settings_;
    std::shared_ptr<ProcAmpScopeAnalyzer> scopeAnalyzer_;
    std::unique_ptr<ProcAmpBehaviour> behaviour_;
    std::vector<Subscription> subs_;
    std::vector<Subscription> rowSubs_;

    QWidget* row_ = nullptr;
    std::vector<QPointer<QWidget>> retiredRows_; // replaced, awaiting their deferred deletion
    QWidget* leftColumn_ = nullptr;
    QWidget* previewArea_ = nullptr;
    QGridLayout* previewGrid_ = nullptr;
    ProcAmpPreviewVideoView* preview_ = nullptr;
    std::map<ProcAmpScopeType, ProcAmpScopeView*> scopes_;
    ProcAmpControlsPanel* panel_ = nullptr;
    QWidget* warnings_ = nullptr;
    ExperimentalWarning* banner_ = nullptr;
    QWidget* metalWarning_ = nullptr;
    QToolButton* picker_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* load_ = nullptr;
    int warningsTop_ = 15;
    QVariantAnimation warningsSlide_;
    int rowBuilds_ = 0;
    PreviewOverlayImages fullViewCache_;
    ProcAmpPreviewToolbar* toolbar_ = nullptr;
    ProcAmpGuidesOverlayView* guides_ = nullptr;
    ProcAmpCropRegionOverlay* crop_ = nullptr;
    ProcAmpFaceROIOverlay* faces_ = nullptr;
    ProcAmpFullViewOverlaysView* fullView_ = nullptr;
    ProcAmpImageOverlayInteractionView* handles_ = nullptr;
    bool layersRefreshQueued_ = false;
};

} // namespace mivo::ui
