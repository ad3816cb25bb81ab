#pragma once
// The renderer delegate of one ISO stream: a video source of the media core.
//
// Each frame the SDK delivers is checked, stamped (arrival time, the share's
// pointer, the faces the SDK found, whether the source sends only on change)
// and handed through the receiver's source port to every sink routed from it:
// the output's lane, which makes the only copy, and the face tracker while
// auto-crop is on. The receiver knows no output object: which sinks get the
// frames, and with which crop, is the routes' business, so replacing an
// output is one publication in the core. A pointer that moves between frames
// goes the same way (`VideoSourcePort::deliverCursor`).
//
// The main thread publishes the stream's frame settings (share mode, the
// cursor switch, the shown share's id, the clock) as an immutable snapshot;
// the delivery thread loads it once per frame. No lock of the stream, no
// allocation, no wait for the main thread. The figures (size, rate, frames
// handed over, refusals) are the source's statistics block in the core's
// registry; the rate is worked out on the main thread once a second
// (`sampleRate`) from the frames counted over the clock's elapsed time.
//
// Lifetime: the stream owns the receiver and outlives its renderer; removing
// the delegate from the renderer (or destroying the renderer) is quiescent,
// so no callback runs once the stream lets go.

#include "mivosdk/MivoSDKRawDataController.h"

#include "core/Clock.h"
#include "core/media/MediaCore.h"
#include "core/rt/Snapshot.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace mivo {

struct StreamFrameSettings {
    bool shareMode = false;          // a screen share: sparse frames, cursor shown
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
    explicit StreamFrameReceiver(std::shared_ptr<media::MediaCore> core = media::MediaCore::sharedPtr(),
                                 const QString& name = {});
    ~StreamFrameReceiver() override;
    StreamFrameReceiver(const StreamFrameReceiver&) = delete;
    StreamFrameReceiver& operator=(const StreamFrameReceiver&) = delete;

    // ---- main thread ----
    // The receiver's source endpoint: routes from it take its frames.
    media::EndpointId source() const { return port_->id(); }
    media::MediaCore& core() const { return *core_; }
    void rename(const QString& name);
    void publish(StreamFrameSettings settings);
    std::shared_ptr<const StreamFrameSettings> settings() const { return settings_.load(); }
    // A new subscription: size 0, cursor hidden.
    void resetForSubscription();
    // The renderer is gone: rate 0, cursor hidden.
    void resetForTeardown();
    // The loss the next frame ends (its reason stays with the stream).
    void armExpectedLoss() { expectedLossActive_.store(true, std::memory_order_release); }
    // Clears an armed loss; true when one was armed.
    bool disarmExpectedLoss() { return expectedLossActive_.exchange(false, std::memory_order_acq_rel); }
    bool expectedLossActive() const { return expectedLossActive_.load(std::memory_order_acquire); }
    // The cursor switch turned off, or the share ended: the pointer goes at once.
    void hideShareCursor();
    // The receive rate: frames counted since the last call over the time
    // gone by on the clock, into the source's rate gauge. Once a second.
    void sampleRate(TimePoint now);

    // Events the frame thread noted since the last look (each read once).
    bool takeLossRecovered() { return lossRecovered_.exchange(false, std::memory_order_acq_rel); }
    bool takeDataOn() { return dataOn_.exchange(false, std::memory_order_acq_rel); }

    // ---- the source's figures (its block in the registry): any thread ----
    int currentWidth() const { return int(port_->stats().gauge(rt::Gauge::Width)); }
    int currentHeight() const { return int(port_->stats().gauge(rt::Gauge::Height)); }
    float rcvdFPS() const { return float(port_->stats().gauge(rt::Gauge::RateMilli)) / 1000.0f; }
    // Frames checked and handed to the routes (taken by a sink or not).
    std::uint64_t framesHandedOver() const { return port_->stats().in.load(); }
    // Frames refused before the hand-over: a buffer shorter than its
    // planes, a size too large, a missing plane, a turn that is no right
    // angle, values beyond 32 bits.
    std::uint64_t framesRefused() const { return port_->stats().refused(rt::RefuseCause::Malformed); }

    // ---- the SDK's delivery thread ----
    void onSubscribedUserDataOn() override;
    void onSubscribedUserDataOff() override;
    void onRawDataReceived(MivoSDKYUVRawDataI420* data) override;
    void onRendererBeDestroyed() override {}
    void onShareCursorDataReceived(MivoSDKShareCursorData cursor) override;

private:
    static constexpr std::int64_t kNever = INT64_MIN;
    static std::int64_t nowNs(const StreamFrameSettings& settings);
    media::ShareCursor currentCursor() const;
    void setCursor(const media::ShareCursor& cursor, std::int64_t updatedNs);

    std::shared_ptr<media::MediaCore> core_;
    std::shared_ptr<media::VideoSourcePort> port_;
    Snapshot<StreamFrameSettings> settings_;
    // The pointer as last sent: the delivery thread writes it, the main
    // thread hides it; each value exact on its own.
    std::atomic<float> cursorX_{0.0f}, cursorY_{0.0f};
    std::atomic<bool> cursorVisible_{false};
    std::atomic<std::int64_t> cursorUpdatedNs_{kNever};
    std::atomic<bool> expectedLossActive_{false};
    std::atomic<bool> lossRecovered_{false};
    std::atomic<bool> dataOn_{false};
    // The delivery thread's copy of a frame's faces (valid during its delivery).
    std::array<media::FaceRegion, MivoSDKYUVRawDataI420::kMaxFaceRegions> faces_{};
    // The main thread's last rate sample.
    std::optional<TimePoint> rateSampledAt_;
    std::uint64_t rateSampledFrames_ = 0;
};

} // namespace mivo
