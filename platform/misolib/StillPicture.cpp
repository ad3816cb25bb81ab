/*
 * Keeps one picture in a pool of a single buffer, with a view for reading and a canvas that writes
 * the same memory.
 */
#include "misolib/StillPicture.h"

namespace mivo {

MISOLibStillPicture::MISOLibStillPicture(int width, int height) : pool_(1, rt::MemoryUse::Pictures)
{
    // A pool's buffers are black when made.
    if (width > 0 && height > 0 && pool_.resize(width, height))
        frame_ = pool_.acquire();
    if (frame_)
        view_ = {frame_.dataY(), frame_.dataU(), frame_.dataV(), frame_.strideY(),
                 frame_.strideU(), frame_.strideV(), width, height};
}

I420MutView MISOLibStillPicture::canvas()
{
    // No frame exists when a side was not positive or the pool failed.
    if (!frame_)
        return {};
    return {frame_.dataY(), frame_.dataU(), frame_.dataV(), frame_.strideY(),
            frame_.strideU(), frame_.strideV(), view_.width, view_.height};
}

} // namespace mivo
