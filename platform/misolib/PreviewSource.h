#pragma once
// The live picture of one output for the program's views.
//
// `MISOLibStreamVideoView` is an output's preview source: one per output
// object while any view holds it (`MISOLibStreamOutput::openPreviewView`),
// shared by every view of that output, gone with the last holder. While a
// source is held the output's lane scales each picture it sends to the
// source's size (the largest view's size in device pixels, so that the
// view draws it unscaled) and converts it to RGB, at most 30 pictures a
// second, into a triple buffer; the main thread takes the newest one and a
// view repaints only when the picture counter moved. A frame the lane only
// repeats (nothing new since the last one) makes no picture, so the counter
// moves only for a picture that may differ. While nobody holds a source the
// lane makes no preview picture at all.
//
// The cadence is a monitoring one, the same for every output rate from 30
// frames per second up: a 60 fps output shows every other picture, so its
// previews cost the lane and the main thread what a 30 fps output's do.
//
// The lane side (`MISOLibPreviewFeed`) is a sink of the media core, routed
// from the Program stage of the output's processing chain while a source
// exists: while none does, no route names it and the lane does nothing for
// it at all.
//
// Threads: `consumeVideo` is the lane's; everything else is for the main thread.
// Buffers are replaced (a new size) by publishing a new set; the old set is
// retired to the release pool, so it is never freed under the lane.

#include "misolib/Frame.h"
#include "misolib/FrameOps.h"

#include "core/media/MediaCore.h"
#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

class MISOLibPreviewFeed;
struct MISOLibPreviewBuffers;

// The plan of a view's or a tap's sink: fed from one source (nothing while
// the sink could not be made).
media::RoutePlan misoLibTapPlan(media::EndpointId source, media::EndpointId sink);

class MISOLibStreamVideoView {
public:
    // Before any view has said how large it is.
    static constexpr int kFirstWidth = 480;
    static constexpr int kFirstHeight = 270;
    // How far from the output's aspect a picture may stretch to fill its view.
    static constexpr int kSlack = 2;
    // At most 30 pictures a second on average; a frame up to `kEarly` ahead
    // of its turn still counts, so that a 30 fps output's frames all pass
    // despite the lane's jitter, and a 60 fps output's every other one.
    static constexpr auto kInterval = std::chrono::microseconds(33'333);
    static constexpr auto kEarly = std::chrono::milliseconds(8);

    ~MISOLibStreamVideoView();
    MISOLibStreamVideoView(const MISOLibStreamVideoView&) = delete;
    MISOLibStreamVideoView& operator=(const MISOLibStreamVideoView&) = delete;

    // Asks for pictures fitting `devicePixels` (the largest view showing
    // them): the largest size at the output's aspect that fits inside (the
    // wanted size itself when that is at most `kSlack` pixels away), at most
    // the output's own size. An empty size changes nothing. Takes effect
    // from the lane's next picture.
    void setWantedSize(QSize devicePixels);
    // The size of the pictures now being made.
    QSize pictureSize() const;
    // Pictures made for this output's views so far (moves with each new one).
    std::uint64_t pictureCount() const;
    // The newest picture; null before the first. Valid until the next call.
    const QImage& latest();

    // A preview source of any video source of `core` (an input's picture):
    // `feed` is routed from `source` until the returned object goes.
    // `sourceSize` bounds the pictures and gives their aspect.
    static std::shared_ptr<MISOLibStreamVideoView> open(std::shared_ptr<MISOLibPreviewFeed> feed, QSize sourceSize,
                                                        std::shared_ptr<media::MediaCore> core,
                                                        media::EndpointId source, std::string name);

private:
    // Routes `feed` from `program` (the output's Program stage) in `core`
    // until the source goes.
    MISOLibStreamVideoView(std::shared_ptr<MISOLibPreviewFeed> feed, QSize outputSize, std::shared_ptr<media::MediaCore> core,
                           media::EndpointId program, std::string name);
    void publishBuffers(QSize size);

    std::shared_ptr<MISOLibPreviewFeed> feed_;
    std::shared_ptr<media::MediaCore> core_;
    const media::RouteOwner routeOwner_;
    media::EndpointId endpoint_;
    QSize outputSize_;
    QSize size_;
    std::shared_ptr<const MISOLibPreviewBuffers> shown_; // the set `image_` points into
    QImage image_;
    std::uint64_t shownCount_ = 0;
};

// The lane's side of an output's preview: a sink of the media core.
class MISOLibPreviewFeed final : public media::VideoSink {
public:
    // Lane: makes the next preview picture from the frame when a source is
    // open and the frame's turn has come. No allocation, no lock.
    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings&) noexcept override;
    // Pictures made so far for any source of this output.
    std::uint64_t pictures() const { return pictures_.load(std::memory_order_relaxed); }
    // Of those, the ones made from a small copy that came with the frame.
    std::uint64_t picturesFromSmallCopies() const { return fromSmall_.load(std::memory_order_relaxed); }
    bool open() const { return bool(buffers_.load()); }
    // The colours of the output's pictures (main thread, before a start).
    void setMatrix(ColorMatrix matrix) { matrix_.store(matrix, std::memory_order_relaxed); }
    // Told the pictures' size whenever a source sets it, and an empty size
    // when the source goes (main thread): whoever can make the small
    // picture earlier and cheaper (`VideoFrame::reduced`) does.
    std::function<void(QSize)> onPictureSize;

private:
    friend class MISOLibStreamVideoView;
    Snapshot<MISOLibPreviewBuffers> buffers_;
    std::atomic<std::uint64_t> pictures_{0};
    std::atomic<std::uint64_t> fromSmall_{0};
    std::atomic<ColorMatrix> matrix_{ColorMatrix::Rec709};
};

} // namespace mivo
