#pragma once
// The effects window's preview picture of one output. The window makes one
// view, tells it its size in pixels and hands it to the output it edits
// (`MISOLibStreamOutput::setProcAmpLivePreviewView`). That output then
// opens a tap on its preview chain (the uncommitted settings, never on
// air) sized by the view: the picture keeps the output's shape, fitted into
// the view, at most one new picture every 16 ms, and no work at all while no
// view is attached. The window paints `latest()` from its own display
// timer. Main thread.

#include "misolib/OutputTap.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

class MISOLibEffectsPreviewView {
public:
    MISOLibEffectsPreviewView() = default;
    MISOLibEffectsPreviewView(const MISOLibEffectsPreviewView&) = delete;
    MISOLibEffectsPreviewView& operator=(const MISOLibEffectsPreviewView&) = delete;

    // The view's size in pixels (its widget's size times the screen's scale).
    void setViewSize(QSize size);
    QSize viewSize() const { return viewSize_; }

    // The newest picture (null before the first); cheap when nothing new came.
    QImage latest();
    // Pictures drawn for this view so far.
    std::uint64_t pictures() const { return earlier_ + (tap_ ? tap_->pictures() : 0); }
    bool attached() const { return tap_ != nullptr; }

    // ---- the output library ----
    // The tap the view shows (null: none).
    void setTap(std::unique_ptr<MISOLibPreviewTap> tap);
    // Run after the size changed; set by the output that shows the view.
    std::function<void()> onResize;
    const void* onResizeOwner = nullptr;

private:
    QSize viewSize_{480, 270};
    std::unique_ptr<MISOLibPreviewTap> tap_;
    std::uint64_t earlier_ = 0; // pictures of taps replaced since
    QImage image_;
};

using MISOLibEffectsPreviewViewPtr = std::shared_ptr<MISOLibEffectsPreviewView>;

} // namespace mivo
