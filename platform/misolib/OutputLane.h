#pragma once
// The lane of an output: its intake and its thread.
//
// Intake (any thread). The lane is a video sink of the media core: a source
// routed to it hands each frame over (`consumeVideo`, or `handOver` with
// the SDK's raw planes), and the lane copies it once into a pooled buffer
// and returns: no lock shared with the main thread, no allocation, no wait.
// The output's embedded audio comes in the same way (`takeAudio`).
//
// Thread. At the output's own frame rate, the lane takes the newest frame
// that came by its cycle (older ones are dropped and counted; its cycles
// keep half a frame away from a steady source's arrivals: LanePhase.h; a
// steady source's frame late for its cycle is waited for, up to a quarter
// of a frame from the cycle or from when a lane woken late woke; a lane
// itself woken late shows the frame that came by the cycle it runs and
// keeps a newer one for the next), decides video loss, and runs the
// processing chain, whose Program stage hands the picture to
// every sink routed from it (the destination, a recorder, a frame handler,
// taps).
// A preview chain, when one exists and someone takes its picture, runs on
// the same frame with the output's uncommitted settings.
//
// Main thread: start, stop, the service work (growing the pool for larger
// frames) and the settings. `stop` returns once the thread has ended and
// every pooled frame is back.

#include "misolib/AudioTypes.h"
#include "misolib/EmbeddedAudio.h"
#include "misolib/LanePhase.h"
#include "misolib/OutputChain.h"
#include "misolib/TripleBuffer.h"

#include "core/media/MediaSink.h"
#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"
#include "core/rt/RtLog.h"
#include "core/rt/Snapshot.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace mivo {

class MISOFileRecorder;
class MISOLibDestinationSink;

// An output's crop pose, moved from any thread (the face tracker on the
// frame thread, the operator on the main thread). Each value is exact on
// its own; the lane takes the four once per frame.
class MISOLibLivePose final : public media::LivePose {
public:
    CropPose pose() const noexcept override
    {
        return {scale.load(std::memory_order_relaxed), panX.load(std::memory_order_relaxed),
                panY.load(std::memory_order_relaxed), rotation.load(std::memory_order_relaxed)};
    }
    void set(const CropPose& p) noexcept override
    {
        scale.store(std::isfinite(p.scale) && p.scale > 0 ? p.scale : 1.0f, std::memory_order_relaxed);
        panX.store(std::isfinite(p.panX) ? p.panX : 0.0f, std::memory_order_relaxed);
        panY.store(std::isfinite(p.panY) ? p.panY : 0.0f, std::memory_order_relaxed);
        rotation.store(std::isfinite(p.rotation) ? p.rotation : 0.0f, std::memory_order_relaxed);
    }
    std::atomic<float> scale{1.0f}, panX{0.0f}, panY{0.0f}, rotation{0.0f};
};

// A frame in the lane's pool, on its way from the frame thread to the lane.
struct MISOLibIntakeFrame {
    rt::FrameRef ref;
    int width = 0;
    int height = 0;
    int rotation = 0;
    CropPose pose;
    std::int64_t timestamp = 0;
    rt::MediaTimePoint arrival{};
    std::uint64_t seq = 0;
    // The set of small copies this frame's small copy lies in (0: none made).
    std::uint64_t reducedSerial = 0;

    MISOLibIntakeFrame() = default;
    MISOLibIntakeFrame(MISOLibIntakeFrame&& o) noexcept;
    MISOLibIntakeFrame& operator=(MISOLibIntakeFrame&& o) noexcept;
    ~MISOLibIntakeFrame() { release(); }
    void release() noexcept;
};

struct MISOLibLaneFormat {
    int width = 0;
    int height = 0;
    double fps = 30.0;
    ColorMatrix matrix = ColorMatrix::Rec709;
};

class MISOLibOutputLane final : public media::VideoSink {
public:
    static constexpr int kMinPoolWidth = 1280;
    static constexpr int kMinPoolHeight = 720;
    // The smallest pool a lane starts with (720p unless set; a larger frame
    // grows it). A lane fills its pool black when it starts, so tests that
    // make hundreds of outputs and never send them a picture ask for less.
    // Main thread, before the outputs are made.
    static void setMinimumPoolSize(int width, int height);

    explicit MISOLibOutputLane(MISOLibProcessingChain& chain);
    ~MISOLibOutputLane() override;
    MISOLibOutputLane(const MISOLibOutputLane&) = delete;
    MISOLibOutputLane& operator=(const MISOLibOutputLane&) = delete;

    // ---- intake: any thread ----
    // A frame also brings its source's share pointer and whether the source
    // sends only on change (no loss for a pause then).
    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings& route) noexcept override;
    void consumeShareCursor(const media::ShareCursor& cursor, const media::VideoRouteSettings& route) noexcept override;
    // The SDK's planes as they come (packed, no strides), checked against
    // `length`; counted in the lane's statistics like a routed delivery.
    media::Delivery handOver(std::uint64_t length, int height, int width, const std::uint8_t* y, const std::uint8_t* u,
                             const std::uint8_t* v, int rotation, std::int64_t timestamp, const CropPose& pose) noexcept;
    // One embedded audio packet, with the output's gain, due after `delay`,
    // also to `recorder` when one is given.
    bool takeAudio(const MISOLibAudioDataStruct& packet, float gain, rt::MediaDuration delay,
                   MISOFileRecorder* recorder) noexcept;
    // Whether an intake call is possible now (the lane runs).
    bool accepting() const { return accepting_.load(std::memory_order_acquire); }

    // ---- state read anywhere ----
    rt::MediaClock& clock() const { return *clock_; }
    bool running() const { return active_.load(std::memory_order_acquire); }
    bool inLoss() const { return inLoss_.load(std::memory_order_relaxed); }
    // The rates and the latency of the last second: the lane's gauges in
    // the registry (what it sent on, what it received, their delay).
    float sentFPS() const { return float(stats().gauge(rt::Gauge::SentRateMilli)) / 1000.0f; }
    float rcvdFPS() const { return float(stats().gauge(rt::Gauge::RateMilli)) / 1000.0f; }
    std::int64_t latencyMs() const { return (stats().gauge(rt::Gauge::LatencyMicros) + 500) / 1000; }
    std::uint64_t lossEpoch() const { return lossEpoch_.load(std::memory_order_acquire); }

    struct Counters {
        std::uint64_t framesProcessed = 0, ticks = 0, lateTicks = 0, previewRuns = 0;
        // Whole pictures written on the road to the destination: the
        // hand-over's copy into the pool and each stage's own picture.
        std::uint64_t picturesMade = 0;
        // Of the frames superseded, those lost beside a tick that had no new
        // frame: a source no faster than the lane whose frames came unevenly
        // (the rest are the surplus of a faster source).
        std::uint64_t supersededByJitter = 0;
        // Times the ticks moved to stay half a frame after the arrivals.
        std::uint64_t phaseMoves = 0;
        // Cycles that waited for a steady source's late frame, and of
        // those, the ones it came in time for.
        std::uint64_t lateWaits = 0, lateFramesCaught = 0;
    };
    Counters counters() const;
    // Pooled frames held anywhere in the process.
    static std::int64_t pooledFramesOutstanding();

    // ---- the output's controls (any thread) ----
    void forceVideoLoss();
    void clearFreezeFrame() { clearFreeze_.store(true, std::memory_order_release); }
    // The share pointer the lane draws (`visible`, `x`, `y`), as its routed
    // source last sent it (with each frame and when it moves:
    // `VideoSourcePort::deliverCursor`).
    const MISOLibCursorState& cursor() const { return cursor_; }

    // ---- main thread ----
    // Before a start.
    void setClock(rt::MediaClock* clock);
    void setProperties(MISOLibPropertiesView props) { props_ = std::move(props); }
    // The chain run with the uncommitted settings (null: none).
    void setPreviewChain(MISOLibProcessingChain* chain, const media::LivePose* pose);
    // Starts the thread for pictures of `format`; `destination` is the
    // Program stage's sink whose takes make the sent rate, `audio` the
    // embedded audio ring (null without audio), `sinkTakesAudio` whether
    // the destination empties that ring itself.
    void start(const MISOLibLaneFormat& format, MISOLibDestinationSink* destination, EmbeddedAudioRing* audio,
               bool sinkTakesAudio);
    // Closes the intake, ends the thread and returns every pooled frame.
    void stop();
    // The same in two halves: `stopSoon` closes the intake and asks the
    // thread to end (it returns at once; no frame is taken afterwards);
    // `join` waits for the thread and returns the pooled frames (any thread,
    // one at a time).
    void stopSoon();
    void join();
    // Sinks routed from the Program stage may keep up to `pictures` of the
    // lane's frames (encoders' queues hold them instead of copies): the
    // pool gets that many buffers more, so that the intake never runs dry
    // for them.
    void setPicturesHeldBySinks(int pictures);
    // While a view wants the output's pictures at `width` x `height` (both
    // 0: none does), the intake also makes that small copy of each frame as
    // it copies it in (cheap while the rows are in the cache), and the
    // Program picture carries it when it is the frame itself.
    void setReducedSize(int width, int height);
    int poolBuffers() const { return int(pool_.bufferCount()); }
    // A frame too large for the pool, or a turned one without room: makes
    // room with the thread paused for the moment. True when it did.
    bool growIfAsked();
    // Hands the lane's log lines to `sink` (main thread).
    template <class Fn>
    void drainLog(Fn&& sink)
    {
        log_.drain(std::forward<Fn>(sink));
    }

private:
    media::Delivery take(const I420View& picture, int rotation, std::int64_t timestamp, const CropPose& pose) noexcept;
    void closeIntake();
    void run(std::stop_token stop);
    // Before the cycle due at `due`: waits for a steady source's frame that
    // has not come yet. False when the thread is being stopped.
    bool waitForLateFrame(rt::MediaTimePoint due, rt::MediaDuration period, std::stop_token stop);
    // One cycle, due at `due`; returns how far to move the next ones.
    rt::MediaDuration tick(rt::MediaTimePoint now, std::int64_t index, rt::MediaTimePoint due);
    // Counts the frames superseded since the last tick (`arrivals` - 1)
    // that a tick without a new frame stands beside.
    void countJitter(std::uint64_t arrivals);
    // The frame the cycle shows: the newest that came by `cutoff`, else
    // the oldest that came since; a newer one waits in `pending_`. Empty
    // when nothing new came.
    MISOLibIntakeFrame takeFrameFor(rt::MediaTimePoint cutoff);
    // Intake: whether a waiting frame that a newer one replaces is still
    // owed to a cycle the lane has not run yet (it was woken late).
    bool owedToLateCycle(rt::MediaTimePoint waiting, rt::MediaTimePoint newer) const noexcept;
    void drainMailbox();
    // The small copies for the pool's current buffers, anew (main thread).
    void publishReduced();
    // Starts the thread; `resume`: on the cadence the last thread left off
    // (a pause of our own, to swap what the thread reads), not a new one.
    void spawn(bool resume);

    MISOLibProcessingChain& chain_;
    MISOLibProcessingChain* previewChain_ = nullptr;
    const media::LivePose* previewPose_ = nullptr;
    rt::MediaClock* clock_;
    MISOLibPropertiesView props_;

    // Normally one frame waits for the lane: a newer one takes its place and
    // gives its buffer back at once (the lane would show only the newest
    // anyway). Only when the lane was woken late, past the cycle the
    // waiting frame was due for, does the replaced frame wait beside the
    // newer one (in `older_`), so that the late cycle still shows it, and
    // the lane then holds the newer one for its next cycle. So the lane's
    // frames need six buffers: the frame shown (kept until the next), the
    // one the lane is taking in, the one it holds for its next cycle, the
    // one waiting, the one being written, and a frame kept for a late cycle
    // that lands just after the lane took a newer one (let go at the next
    // cycle). Sinks that hold frames get buffers of their own on top. A
    // steady show has three out at most: only those are written when the
    // pool is sized; the others take memory from the first burst that
    // needs them.
    static constexpr int kIntakeBuffers = 6;
    static constexpr int kIntakeBuffersReady = 3;
    rt::FramePool pool_{kIntakeBuffers, rt::MemoryUse::FramePools, kIntakeBuffersReady};
    // The waiting frame, in a triple buffer: the intake writes its own slot
    // and swaps it into the middle, the lane takes the middle one. A frame
    // kept for a late cycle goes through a second one the same way.
    MISOLibIntakeFrame slots_[3];
    MISOLibIntakeFrame olderSlots_[3];
    TripleIndex older_;
    // The time by which a frame counts for the lane's next cycle (its due
    // time and a quarter frame), for the intake (nanoseconds of the clock),
    // and the cycles' period (0 until the thread first runs).
    std::atomic<std::int64_t> nextCutoff_{0};
    std::atomic<std::int64_t> cyclePeriod_{0};
    // A frame that came after its cycle's cutoff while the lane was late,
    // kept for the next cycle (the lane's own).
    MISOLibIntakeFrame pending_;
    // One small copy per buffer of the pool's current allocation: a buffer
    // and its small copy are written together by whoever holds the buffer.
    struct Reduced {
        std::uint64_t serial = 0;
        const void* allocation = nullptr;
        int width = 0;
        int height = 0;
        mutable std::vector<I420Buffer> pictures;
    };
    Snapshot<Reduced> reduced_;
    int reducedWidth_ = 0, reducedHeight_ = 0;
    TripleIndex mailbox_;
    std::atomic_flag producing_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> accepting_{false};
    std::atomic<int> inside_{0}; // callers inside the intake right now
    std::atomic<bool> active_{false};
    std::atomic<std::uint64_t> seq_{0};
    std::atomic<int> wantWidth_{0}, wantHeight_{0};

    std::atomic<bool> lossCountDisabled_{false};
    std::atomic<bool> forceLoss_{false};
    std::atomic<std::uint64_t> forceLossSeq_{0};
    std::atomic<bool> clearFreeze_{false};
    std::atomic<bool> inLoss_{true};
    std::atomic<std::uint64_t> lossEpoch_{0};
    // How long a picture waits for the lane, on average (microseconds).
    std::atomic<std::int64_t> laneDelayUs_{0};
    std::atomic<std::uint64_t> framesProcessed_{0}, ticks_{0}, lateTicks_{0}, previewRuns_{0}, intakeCopies_{0};
    std::atomic<std::uint64_t> jitterDrops_{0}, phaseMoves_{0}, lateWaits_{0}, lateFramesCaught_{0};
    MISOLibCursorState cursor_;

    // The newest frame the chain used, kept until the next one: without new
    // frames (a still share) the preview chain and the scope feed still
    // work from it.
    MISOLibIntakeFrame held_;

    // The thread's own state (set up on the main thread before a start).
    MISOLibLaneFormat format_;
    MISOLibDestinationSink* destination_ = nullptr;
    EmbeddedAudioRing* audio_ = nullptr;
    bool sinkTakesAudio_ = false;
    bool hadFrame_ = false;
    // The cadence's origin and the next cycle due: kept across a pause, so
    // that a resumed thread makes no cycle between two of the cadence's.
    rt::MediaTimePoint t0_{};
    std::int64_t nextCycle_ = 0;
    // The ticks' offset from t0_'s cadence, kept half a frame after a
    // steady source's arrivals.
    MISOLibLanePhase phase_;
    std::uint64_t lastSeq_ = 0;
    bool lastTickEmpty_ = false;
    // Cycles in a row that had a new frame: a source that long is steady.
    int arrivingTicks_ = 0;
    std::uint64_t pendingGap_ = 0;
    bool resume_ = false;
    rt::MediaTimePoint lastArrival_{};
    rt::MediaTimePoint windowStart_{};
    std::uint64_t windowSentBase_ = 0, windowReceived_ = 0;
    double windowLatencyMs_ = 0;
    std::jthread thread_;
    rt::RtLog log_{64};
};

} // namespace mivo
