#pragma once
// What else takes an output's picture besides its destination, each a sink
// of the media core routed from a stage of the output's processing chain:
// preview taps (downscaled pictures for views) and a file recorder. (The
// frame callback for the scopes is routed from the chain's scope feed:
// ScopeFeedSink.h.)
//
// Preview taps are usable now: `MISOLibStreamOutput::openTap` gives one
// after any stage, with the committed or the uncommitted (preview) picture
// settings; `latest()` returns the newest picture as a QImage for a view.
// While no tap is open the lane does no work for taps at all.

#include "misolib/Frame.h"
#include "misolib/HorizontalFilter.h"
#include "misolib/OutputChain.h"
#include "misolib/TripleBuffer.h"

#include "core/media/MediaCore.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

class MISOFileRecorder;

struct MISOLibTapOptions {
    // The picture after this stage.
    MISOLibStage after = MISOLibStage::Program;
    // The picture as the output's preview (uncommitted) settings make it,
    // never on air: what the effects window shows while the operator edits.
    bool uncommitted = false;
    // The largest picture the tap keeps (the output's aspect is kept).
    int maxWidth = 480;
    int maxHeight = 270;
    // At most one new picture per interval.
    std::chrono::milliseconds interval{16};
};

// The sink behind a tap: a triple buffer of downscaled pictures that the
// lane fills and the main thread reads.
class MISOLibTapSink final : public media::VideoSink {
public:
    MISOLibTapSink(int width, int height, std::chrono::milliseconds interval,
                   std::shared_ptr<std::atomic<std::uint64_t>> madeForOutput);

    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings&) noexcept override;

    // Main thread: converts the newest picture into `image` when there is a
    // new one; true when it did.
    bool latestInto(QImage& image);
    std::uint64_t pictures() const { return count_.load(std::memory_order_relaxed); }

private:
    I420Buffer pictures_[3];
    TripleIndex index_;
    // Row samplers for the shrink, made here (off the frame path); only the
    // holder of `busy_` uses them.
    std::unique_ptr<ScaleRowFilters> rowFilters_ = std::make_unique<ScaleRowFilters>();
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    rt::MediaDuration interval_;
    rt::MediaTimePoint last_{};
    bool haveLast_ = false;
    std::atomic<std::uint64_t> count_{0};
    std::shared_ptr<std::atomic<std::uint64_t>> madeForOutput_;
};

// A downscaled copy of what an output makes, for views. Main thread. The
// lane stops working for the tap when the tap is destroyed.
class MISOLibPreviewTap {
public:
    static constexpr int kMaxWidth = 480;
    static constexpr int kMaxHeight = 270;
    ~MISOLibPreviewTap();
    MISOLibPreviewTap(const MISOLibPreviewTap&) = delete;
    MISOLibPreviewTap& operator=(const MISOLibPreviewTap&) = delete;

    // The newest picture (null before the first).
    QImage latest();
    // Pictures the lane has made for this tap so far.
    std::uint64_t pictures() const { return sink_->pictures(); }
    // The tap's endpoint in the media core (its figures are read there).
    media::EndpointId endpoint() const { return id_; }

private:
    friend class MISOLibOutputPreview;
    // Routes the tap's sink `id` from `source` until the tap goes.
    MISOLibPreviewTap(std::shared_ptr<media::MediaCore> core, std::shared_ptr<MISOLibTapSink> sink, media::EndpointId id,
                      media::EndpointId source);
    std::shared_ptr<media::MediaCore> core_;
    std::shared_ptr<MISOLibTapSink> sink_;
    media::EndpointId id_;
    const media::RouteOwner routeOwner_;
    QImage image_;
};

// A file recorder as a sink: the pictures go to its `push`.
class MISOLibRecorderSink final : public media::VideoSink {
public:
    explicit MISOLibRecorderSink(std::shared_ptr<MISOFileRecorder> recorder) : recorder_(std::move(recorder)) {}
    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings&) noexcept override;
    const std::shared_ptr<MISOFileRecorder>& recorder() const { return recorder_; }

private:
    std::shared_ptr<MISOFileRecorder> recorder_;
};

} // namespace mivo
