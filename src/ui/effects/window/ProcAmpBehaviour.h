#pragma once
// What keeps the effects window, its picture model and the edited output in
// step, as three groups of reactions (each acts on a change only, never on
// the value the content starts with):
//
// - lifecycle: on appear the model re-reads the output and the scope feed
//   follows the chosen scopes; on disappear the feed and bypass come off the
//   output; bypass, scope and reconnect requests of the window state;
// - window state: a guide or mask change drops the overlay selection; a
//   reseed request re-reads the model and the stream's name-tag texts;
// - model: the preview's crop mode, the unapplied-changes mirror (read a
//   turn later, after the change landed), the overlay selection kept equal
//   to the model's editing overlay (committing first under Auto Apply), and
//   the auto-crop pose copied into the model's crop.
//
// "The output" is always the stream's current output object. The scope
// feed runs on the output's lane thread: it reads the crop from atomics the
// main thread keeps up to date, and hands the frame to the analyser, which
// drops it while busy. Main thread otherwise.

#include "ui/effects/window/ProcAmpWindowUIState.h"

#include "streams/MISOStream.h"
#include "video/procamp/ProcAmpSettings.h"
#include "video/scopes/ProcAmpScopeAnalyzer.h"

#include "core/Observable.h"

#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace mivo::ui {

// What the lane's frame handler reads. The main thread writes the crop on
// every change of the model's crop and closes the feed when the content goes.
struct ProcAmpScopeFeed {
    std::atomic<float> scale{1}, panX{0}, panY{0}, rotation{0};
    std::atomic<bool> open{true};
    std::shared_ptr<ProcAmpScopeAnalyzer> analyzer;
    ProcAmpScopeCropParams crop() const
    {
        if (!open.load(std::memory_order_acquire))
            return {};
        return {scale.load(std::memory_order_relaxed), panX.load(std::memory_order_relaxed),
                panY.load(std::memory_order_relaxed), rotation.load(std::memory_order_relaxed)};
    }
};

class ProcAmpBehaviour {
public:
    ProcAmpBehaviour(MISOStreamPtr stream, ProcAmpSettings& settings, ProcAmpWindowUIState& uiState,
                     std::shared_ptr<ProcAmpScopeAnalyzer> analyzer, Observable<std::optional<QUuid>>& selectedOverlayID);
    ~ProcAmpBehaviour();
    ProcAmpBehaviour(const ProcAmpBehaviour&) = delete;
    ProcAmpBehaviour& operator=(const ProcAmpBehaviour&) = delete;

    void appear();
    void disappear();
    // Installs (true) or removes (false) the output's frame handler for the scopes.
    void updateScopeHandler(bool active);
    // While auto-crop runs, the model's crop follows the pose the engine applied.
    void syncAutoCropPoseToSettings();

    const std::shared_ptr<ProcAmpScopeFeed>& scopeFeed() const { return feed_; }

private:
    void drawCropped();
    void observeLifecycle();
    void observeUIState();
    void observeSettings();
    void selectionChanged(const std::optional<QUuid>& old, const std::optional<QUuid>& now);

    MISOStreamPtr stream_;
    ProcAmpSettings& settings_;
    ProcAmpWindowUIState& uiState_;
    Observable<std::optional<QUuid>>& selectedOverlayID_;
    std::shared_ptr<ProcAmpScopeFeed> feed_ = std::make_shared<ProcAmpScopeFeed>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    PACropPreviewMode lastPreviewMode_;
    std::optional<QUuid> lastEditing_;
    std::size_t lastOverlayCount_ = 0;
    bool selecting_ = false; // inside `selectionChanged`
    std::vector<Subscription> subs_;
};

} // namespace mivo::ui
