#pragma once
// A still picture of one size (black, or a loss picture drawn once) in a
// pooled buffer of its own, so that a sink may hold it by a handle as it
// holds the lane's frames instead of copying it on every frame.

#include "misolib/Frame.h"

#include "core/rt/FramePool.h"

namespace mivo {

class MISOLibStillPicture {
public:
    // Black when made. Empty when the memory could not be had.
    MISOLibStillPicture(int width, int height);
    MISOLibStillPicture(const MISOLibStillPicture&) = delete;
    MISOLibStillPicture& operator=(const MISOLibStillPicture&) = delete;

    // For its maker only, before the picture is handed to any chain: once
    // shared, the picture is never written again.
    I420MutView canvas();

    const I420View& view() const { return view_; }
    const rt::FrameRef& frame() const { return frame_; }
    int width() const { return view_.width; }
    int height() const { return view_.height; }
    bool empty() const { return view_.empty(); }

private:
    rt::FramePool pool_;
    rt::FrameRef frame_;
    I420View view_;
};

} // namespace mivo
