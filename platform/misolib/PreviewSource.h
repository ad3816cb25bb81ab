#pragma once
// The live picture of one output for the program's views.
//
// `MISOLibStreamVideoView` is an output's preview source: one per output
// object while any view holds it (`MISOLibStreamOutput::openPreviewView`),
// shared by every view of that output, gone with the last holder. While a
// source is held the output's lane scales each picture it sends to the
// source's size and converts it to RGB, at most one picture every 16 ms,
// into a triple buffer; the main thread takes the newest one and a view
// repaints only when the picture counter moved. While nobody holds a
// source the lane makes no preview picture at all: its whole cost is one
// atomic load per frame.
//
// The lane side (`MISOLibPreviewFeed`) is one call after the output's sink,
// so the source can move onto any point of the output's processing chain.
//
// Threads: `offer` is the lane's; everything else is for the main thread.
// Buffers are replaced (a new size) by publishing a new set; the old set is
// retired to the release pool, so it is never freed under the lane.

#include "misolib/Frame.h"
#include "misolib/FrameOps.h"

#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>

namespace mivo {

class MISOLibPreviewFeed;
struct MISOLibPreviewBuffers;

class MISOLibStreamVideoView {
public:
    // The smallest picture made, and the output's own size as the largest.
    static constexpr int kMinWidth = 480;
    static constexpr int kMinHeight = 270;
    static constexpr auto kMinInterval = std::chrono::milliseconds(16);

    ~MISOLibStreamVideoView();
    MISOLibStreamVideoView(const MISOLibStreamVideoView&) = delete;
    MISOLibStreamVideoView& operator=(const MISOLibStreamVideoView&) = delete;

    // Asks for pictures fitting `devicePixels` (the largest view showing
    // them); the size made is at least 480 × 270 and at most the output's
    // size, at the output's aspect. Takes effect from the lane's next picture.
    void setWantedSize(QSize devicePixels);
    // The size of the pictures now being made.
    QSize pictureSize() const;
    // Pictures made for this output's views so far (moves with each new one).
    std::uint64_t pictureCount() const;
    // The newest picture; null before the first. Valid until the next call.
    const QImage& latest();

private:
    friend class MISOLibStreamOutput;

    MISOLibStreamVideoView(std::shared_ptr<MISOLibPreviewFeed> feed, QSize outputSize);
    void publishBuffers(QSize size);

    std::shared_ptr<MISOLibPreviewFeed> feed_;
    QSize outputSize_;
    QSize size_;
    std::shared_ptr<const MISOLibPreviewBuffers> shown_; // the set `image_` points into
    QImage image_;
    std::uint64_t shownCount_ = 0;
};

// The lane's side of an output's preview.
class MISOLibPreviewFeed {
public:
    // Lane: makes the next preview picture from `picture` when a source is
    // open and the last picture is at least 16 ms old. No allocation, no lock.
    void offer(const I420View& picture, rt::MediaTimePoint now, ColorMatrix matrix) noexcept;
    // Pictures made so far for any source of this output.
    std::uint64_t pictures() const { return pictures_.load(std::memory_order_relaxed); }
    bool open() const { return bool(buffers_.load()); }

private:
    friend class MISOLibStreamVideoView;
    Snapshot<MISOLibPreviewBuffers> buffers_;
    std::atomic<std::uint64_t> pictures_{0};
};

} // namespace mivo
