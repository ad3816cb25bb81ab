#pragma once
// The effects window's preview picture of one output. The window makes one
// view, tells it its size in pixels and hands it to the output it edits
// (`MISOLibStreamOutput::setProcAmpLivePreviewView`); that output's lane
// then renders the preview set into the view's triple buffer (at most
// every 16 ms, nothing while no view is attached), and the window paints
// `latest()` from its own display timer. The picture keeps the output's
// shape, fitted into the view's size.
//
// Threads: everything here is for the main thread, except that the lane
// fills the buffers it loads through `target()`.

#include "misolib/Frame.h"
#include "misolib/TripleBuffer.h"

#include "core/rt/Snapshot.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

class MISOLibStreamVideoView {
public:
    MISOLibStreamVideoView();
    ~MISOLibStreamVideoView();
    MISOLibStreamVideoView(const MISOLibStreamVideoView&) = delete;
    MISOLibStreamVideoView& operator=(const MISOLibStreamVideoView&) = delete;

    // The view's size in pixels (its widget's size times the screen's scale).
    void setViewSize(QSize size);
    QSize viewSize() const { return viewSize_; }
    // The size of the pictures the lane draws: the output's shape fitted
    // into the view, even on both axes (empty before both are known).
    QSize pictureSize() const { return pictureSize_; }

    // The newest picture (null before the first); cheap when nothing new came.
    QImage latest();
    // Pictures drawn into this view so far.
    std::uint64_t pictures() const;

    // ---- the output library ----
    // The shape of the output the view is attached to.
    void setPictureShape(QSize outputSize);
    struct Target {
        I420Buffer pictures[3];
        TripleIndex index;
        std::atomic<std::uint64_t> count{0};
        int width = 0, height = 0;
    };
    // What the lane draws into; null while the size is unknown.
    std::shared_ptr<Target> target() const { return target_; }
    // Run after the picture size changed; set by the output that shows the view.
    std::function<void()> onResize;
    const void* onResizeOwner = nullptr;

private:
    void resize();

    QSize viewSize_;
    QSize shape_;
    QSize pictureSize_;
    std::shared_ptr<Target> target_;
    std::uint64_t earlier_ = 0; // pictures of targets replaced by a resize
    QImage image_;
};

using MISOLibStreamVideoViewPtr = std::shared_ptr<MISOLibStreamVideoView>;

} // namespace mivo
