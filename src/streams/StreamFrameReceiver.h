#pragma once
// The renderer delegate of one ISO output: a video source of the media core.
//
// Each frame the SDK delivers goes through the receiver's source port to
// every sink routed from it (the output's lane, which makes the only copy);
// the stream publishes that route in the core. The main thread also
// publishes the stream's own frame settings (the output object for the share
// cursor and the face tracker, share mode, cursor settings, the clock) as an
// immutable snapshot; the delivery thread loads it once per frame. No lock
// of the stream, no allocation, no wait for the main thread. What the frame
// thread learns (size, rate, drops, the end of an expected loss, data on and
// off) is kept in atomics that the main thread reads: the status texts at
// any time, the participant's figures and the log lines at the stream's
// statistics tick.
//
// Lifetime: the stream owns the receiver and outlives its renderer; removing
// the delegate from the renderer (or destroying the renderer) is quiescent,
// so no callback runs once the stream lets go. A replaced output object stays
// alive in the retired snapshot until the delivery thread has left it.

#include "misolib/StreamOutput.h"
#include "mivosdk/MivoSDKRawDataController.h"

#include "core/Clock.h"
#include "core/media/MediaCore.h"
#include "core/rt/RtStats.h"
#include "core/rt/Snapshot.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace mivo {

// The auto-crop settings a frame is fed with, as the stream had them when
// it published its route.
struct StreamAutoCropFeed {
    QString streamName;
    bool tracking = false;
    double targetSize = 0.55;
    double targetVertical = 0.15;
    int responsiveness = 1; // 0 low, 1 medium, 2 high
    double overscanX = 0;   // 0 unless the horizontal extension is on
    double overscanY = 0;   // likewise vertically
    bool scaleOutOnLostFace = true;
};

// The face-framing engine's intake, on the SDK's delivery thread: it must
// return at once (its own lock at most) and may move the output's crop.
class StreamAutoCropIngest {
public:
    virtual ~StreamAutoCropIngest() = default;
    virtual void ingest(const MivoSDKYUVRawDataI420& frame, const StreamAutoCropFeed& feed,
                        MISOLibStreamOutput& output) = 0;
};

struct StreamFrameRoute {
    MISOLibStreamOutputPtr output;
    // Fed with each frame while auto-crop is on; null otherwise.
    std::shared_ptr<StreamAutoCropIngest> autoCrop;
    StreamAutoCropFeed autoCropFeed;
    bool shareMode = false;          // a screen share: no frame-loss count, cursor shown
    bool displayShareCursor = true;  // the library's global cursor setting
    std::uint64_t shareSourceID = 0; // the shown participant's share, 0 when none
    // The program's clock as the stream saw it when it published (held, so a
    // frame reads the time without looking the clock service up).
    std::shared_ptr<const Clock> clock;
};

class StreamFrameReceiver final : public MivoSDKRendererDelegate {
public:
    static constexpr Duration kShareCursorStaleAfter = std::chrono::seconds(5);

    // Joins `core` as a video source named `name`.
    explicit StreamFrameReceiver(media::MediaCore& core = media::MediaCore::shared(), const QString& name = {});
    ~StreamFrameReceiver() override;
    StreamFrameReceiver(const StreamFrameReceiver&) = delete;
    StreamFrameReceiver& operator=(const StreamFrameReceiver&) = delete;

    // ---- main thread ----
    // The receiver's source endpoint: routes from it take its frames.
    media::EndpointId source() const { return port_->id(); }
    void rename(const QString& name);
    void publish(StreamFrameRoute route);
    std::shared_ptr<const StreamFrameRoute> route() const { return route_.load(); }
    // A new subscription: size 0, cursor hidden.
    void resetForSubscription();
    // The renderer is gone: rate 0, cursor hidden.
    void resetForTeardown();
    // The loss the next frame ends (its reason stays with the stream).
    void armExpectedLoss() { expectedLossActive_.store(true, std::memory_order_release); }
    // Clears an armed loss; true when one was armed.
    bool disarmExpectedLoss() { return expectedLossActive_.exchange(false, std::memory_order_acq_rel); }
    bool expectedLossActive() const { return expectedLossActive_.load(std::memory_order_acquire); }
    // The library's cursor setting turned off: hides the cursor at once.
    void hideShareCursor();

    // Events the frame thread noted since the last look (each read once).
    bool takeLossRecovered() { return lossRecovered_.exchange(false, std::memory_order_acq_rel); }
    bool takeDataOn() { return dataOn_.exchange(false, std::memory_order_acq_rel); }

    // ---- any thread ----
    int currentWidth() const { return width_.load(std::memory_order_relaxed); }
    int currentHeight() const { return height_.load(std::memory_order_relaxed); }
    float rcvdFPS() const { return fps_.load(std::memory_order_relaxed); }
    std::uint64_t framesHandedOver() const { return handedOver_.load(); }
    // Frames dropped before the hand-over: a buffer shorter than its
    // planes, a zero size, a missing plane, values beyond 32 bits.
    std::uint64_t framesDroppedShort() const { return droppedShort_.load(); }
    std::uint64_t framesDroppedMalformed() const { return droppedMalformed_.load(); }

    // ---- the SDK's delivery thread ----
    void onSubscribedUserDataOn() override;
    void onSubscribedUserDataOff() override;
    void onRawDataReceived(MivoSDKYUVRawDataI420* data) override;
    void onRendererBeDestroyed() override {}
    void onShareCursorDataReceived(MivoSDKShareCursorData cursor) override;

private:
    static constexpr std::int64_t kNever = INT64_MIN;
    static std::int64_t nowNs(const StreamFrameRoute& route);
    void hideShareCursorIfStale(MISOLibStreamOutput& output, std::int64_t now);

    media::MediaCore& core_;
    std::shared_ptr<media::VideoSourcePort> port_;
    Snapshot<StreamFrameRoute> route_;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<float> fps_{0.0f};
    std::atomic<std::int64_t> lastFrameNs_{kNever};
    std::atomic<std::int64_t> cursorUpdatedNs_{kNever};
    std::atomic<bool> expectedLossActive_{false};
    std::atomic<bool> lossRecovered_{false};
    std::atomic<bool> dataOn_{false};
    rt::RtCounter handedOver_;
    rt::RtCounter droppedShort_;
    rt::RtCounter droppedMalformed_;
};

} // namespace mivo
