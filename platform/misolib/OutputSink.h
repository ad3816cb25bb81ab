#pragma once
// Where an output's lane hands its finished pictures: a screen, a network
// sender, a stand-in device, or nothing at all.

#include "misolib/EmbeddedAudio.h"
#include "misolib/Frame.h"
#include "misolib/FrameOps.h"

#include "core/media/MediaSink.h"
#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"

#include <QString>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

namespace mivo {

struct SinkFormat {
    int width = 0;
    int height = 0;
    double framerate = 30.0;
    ColorMatrix matrix = ColorMatrix::Rec709;
    // The output's embedded audio (null when the output carries none).
    EmbeddedAudioRing* audio = nullptr;
    rt::MediaClock* clock = nullptr;
};

struct SinkFrame {
    I420View picture;
    // The pooled buffer `picture` lies in, when it does: a sink may keep a
    // handle of it (`share()`) instead of a copy, and only reads it.
    const rt::FrameRef* buffer = nullptr;
    rt::MediaTimePoint at{}; // the lane's tick
    std::int64_t index = 0;  // the lane's tick number since it started
    bool inLoss = false;
    bool transparent = false; // the loss picture is meant to be see-through
};

enum class SinkResult { Taken, Backlog, NotReady };

class OutputSink {
public:
    virtual ~OutputSink() = default;

    // Main thread: gets ready for pictures of `format`. False (and `error`)
    // when it cannot; the output then does not run.
    virtual bool start(const SinkFormat& format, QString* error) = 0;
    // Main thread: stops; no `deliver` runs during or after it.
    virtual void stop() = 0;
    // Whether `stop` may also run on a worker thread (a sink with threads
    // of its own to join); false for a sink tied to the main thread (a window).
    virtual bool stopsOnAnyThread() const { return true; }

    // Lane thread: takes one picture. Never blocks: a sink that cannot take
    // it now answers why, and the lane counts the drop.
    virtual SinkResult deliver(const SinkFrame& frame) = 0;
    // After a start: how many of the lane's pooled pictures the sink may
    // keep at once (its queue), for the lane to have that many more.
    virtual int picturesHeld() const { return 0; }
    // Any thread: pictures the sink copied into its own queue (those it
    // could not hold in the lane's buffer).
    virtual std::uint64_t picturesCopied() const { return 0; }

    // Any thread: the destination is taking pictures now.
    virtual bool running() const = 0;
    // True when the sink empties the audio ring itself (on its own thread);
    // otherwise the lane consumes the audio and counts it.
    virtual bool consumesAudio() const { return false; }
    // Main thread, a few times a second: lines to log, state to refresh.
    virtual void service(QStringList& logLines) { (void)logLines; }
    // Main thread: why the destination keeps failing to send (its last
    // failure since it last worked); empty while it sends or only waits,
    // as a listener does for its viewer.
    virtual QString sendProblem() const { return {}; }
};

// An output's destination as a sink of the media core, routed from the
// Program stage of its chain: it hands each picture to the destination's
// `deliver` and counts what it took (`in`, through the core) and how many
// of those were loss pictures.
class MISOLibDestinationSink final : public media::VideoSink {
public:
    explicit MISOLibDestinationSink(std::unique_ptr<OutputSink> sink) : sink_(std::move(sink)) {}

    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings&) noexcept override;

    OutputSink& sink() const { return *sink_; }
    // Pictures the destination took, and the loss pictures among them. Any thread.
    std::uint64_t taken() const { return stats().in.load(); }
    std::uint64_t lossTaken() const { return lossTaken_.load(std::memory_order_relaxed); }
    // The lane's measure of what went out per second (a gauge of the registry).
    void setSentRate(double perSecond) { stats().setGauge(rt::Gauge::RateMilli, std::llround(perSecond * 1000.0)); }

private:
    std::unique_ptr<OutputSink> sink_;
    std::atomic<std::uint64_t> lossTaken_{0};
};

// Takes every picture and throws it away (an output without destination).
class CountingSink : public OutputSink {
public:
    bool start(const SinkFormat&, QString*) override
    {
        running_.store(true, std::memory_order_release);
        return true;
    }
    void stop() override { running_.store(false, std::memory_order_release); }
    SinkResult deliver(const SinkFrame&) override
    {
        taken_.fetch_add(1, std::memory_order_relaxed);
        return SinkResult::Taken;
    }
    bool running() const override { return running_.load(std::memory_order_acquire); }
    std::uint64_t taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> taken_{0};
};

// A device the machine does not have (NDI sender, SDI card): it plays out
// one picture per frame slot as real hardware does, counting what it shows,
// what came too late for its slot and the slots it had to repeat.
class StandInSink : public OutputSink {
public:
    bool start(const SinkFormat& format, QString* error) override;
    void stop() override;
    SinkResult deliver(const SinkFrame& frame) override;
    bool running() const override { return running_.load(std::memory_order_acquire); }

    struct Counters {
        std::uint64_t shown = 0, late = 0, repeatedSlots = 0;
    };
    Counters counters() const
    {
        return {shown_.load(std::memory_order_relaxed), late_.load(std::memory_order_relaxed),
                repeated_.load(std::memory_order_relaxed)};
    }

private:
    rt::MediaClock* clock_ = nullptr;
    rt::MediaTimePoint nextSlot_{};
    rt::MediaDuration period_{};
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> shown_{0}, late_{0}, repeated_{0};
};

} // namespace mivo
