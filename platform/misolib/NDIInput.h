#pragma once
// NDI inputs. The NDI runtime is not installed on this machine, so sources
// and receivers are stand-ins: the finder lists the sources that tests and
// scenario events announce, and a receiver makes what a real one would
// deliver, on the media clock: a moving test picture with a visible frame
// counter (I420 with strides, limited or full range), interleaved 16-bit
// audio at the source's rate and channel count (a tone per channel, each at
// its own frequency), its state changes and a BGRA preview. Both say they
// are stand-ins (`kStandInNote`, the version log).
//
//   MISOLibNDISourceFinder::shared().announce("STUDIO (Cam 1)", "10.0.0.7:5961");
//   auto rx = MISOLibNDIInput::make(source, format);          // null for a format no sender makes
//   rx->setAudioCallback([](const QString& name, const std::int16_t* s, std::uint32_t bytes, int rate, int ch) {...});
//   rx->pump(clock.now());    // everything due by then, on the calling thread
//
// A source's clock may run fast or slow against ours (`clockPpm`): its
// frames and samples fall due on its own clock, exactly as many as it made.

#include "core/SharedInstance.h"
#include "core/media/Picture.h"
#include "core/rt/MediaClock.h"
#include "misolib/InputSourceInfo.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo {

inline constexpr const char* MISOLibNDISourceListDidChangeNotification = "MISOLibNDISourceListDidChangeNotification";

// The NDI sources on the network: those announced and not withdrawn. Main thread.
class MISOLibNDISourceFinder : public SharedInstance<MISOLibNDISourceFinder> {
public:
    static MISOLibNDISourceFinder& sharedFinder() { return shared(); }
    std::vector<MISOLibNDISourceInfoPtr> sources() const { return sources_; }
    // A source appears (or changes its address); the list change is posted.
    void announce(const QString& fullName, const QString& urlAddress);
    void withdraw(const QString& fullName);

private:
    std::vector<MISOLibNDISourceInfoPtr> sources_;
};

// The machine part of a full name "MACHINE (Source)".
QString ndiMachineName(const QString& fullName);

class MISOLibNDIInput {
public:
    static inline const QString kStandInNote =
        QStringLiteral("Simulated NDI receiver: the NDI runtime is not installed, the picture and sound are made here");

    struct Format {
        int width = 1920;
        int height = 1080;
        int fps = 30;
        bool fullRange = false;  // else limited (16-235 luma)
        int audioRate = 48000;
        int audioChannels = 2;
        double clockPpm = 0;     // how fast the source's clock runs against ours
        int paddedStride = 64;   // extra bytes at the end of every row
    };
    // What a receiver is doing, told on the thread that pumps it.
    enum class State { Connecting, Receiving, NoSource };

    // Null (and the reason in `why`) for a format no sender makes: odd or
    // non-positive sizes, a rate of 0 or outside 8-192 kHz, 0 or more than 64
    // channels, a frame rate outside 1-120, a drift beyond 1000 ppm.
    static std::unique_ptr<MISOLibNDIInput> make(MISOLibNDISourceInfoPtr source, Format format,
                                                 rt::MediaTimePoint start, QString* why = nullptr);

    using AudioCallback = std::function<void(const QString& fullName, const std::int16_t* samples, std::uint32_t bytes,
                                             int sampleRate, int channels)>;
    using VideoCallback = std::function<void(const I420View& picture, std::int64_t frameNumber)>;
    using StateCallback = std::function<void(State)>;
    // Set before pumping.
    void setAudioCallback(AudioCallback cb) { audio_ = std::move(cb); }
    void setVideoCallback(VideoCallback cb) { video_ = std::move(cb); }
    void setStateCallback(StateCallback cb) { state_ = std::move(cb); }

    // Delivers every frame and 10 ms audio block due by `now` (on the
    // source's clock), in time order, on the calling thread. No allocation.
    void pump(rt::MediaTimePoint now);
    // The source went away: one NoSource state, nothing delivered after.
    void sourceLost();
    // A thread of the receiver's own pumps on `clock` (which must outlive
    // it), waking when the next frame or block falls due; `stop` (and the
    // destructor) returns once it has ended.
    void start(rt::MediaClock& clock);
    void stop();
    ~MISOLibNDIInput();

    const MISOLibNDISourceInfo& source() const { return *source_; }
    const Format& format() const { return format_; }
    std::int64_t framesDelivered() const { return framesSeen_.load(std::memory_order_relaxed); }
    std::int64_t samplesDelivered() const { return samplesSeen_.load(std::memory_order_relaxed); }
    // The last picture as BGRA, made at most every 10th frame (any thread).
    QImage preview() const;

    // The digit drawn for frame counter position `digit` (0 = units) of `picture`: reads
    // the counter back (tests; -1 when the cell is not a digit).
    static int readCounterDigit(const I420View& picture, int digit, bool fullRange);

private:
    MISOLibNDIInput(MISOLibNDISourceInfoPtr source, Format format, rt::MediaTimePoint start);
    void drawFrame(std::int64_t n);
    void makeAudio(std::int64_t firstSample, int frames);

    MISOLibNDISourceInfoPtr source_;
    Format format_;
    rt::MediaTimePoint start_;
    std::vector<std::uint8_t> y_, u_, v_;
    std::vector<std::uint8_t> ramp_, row_; // one row of the background, and of this frame
    int lastBar_ = -1;                     // where the bar was drawn last (-1: nothing drawn yet)
    int strideY_ = 0, strideC_ = 0;
    std::vector<std::int16_t> block_;
    std::int64_t frames_ = 0, samples_ = 0;
    std::atomic<std::int64_t> framesSeen_{0}, samplesSeen_{0};
    // Source time of what falls due next, in nanoseconds since the start.
    long double nextDue() const;
    std::jthread thread_;
    bool receiving_ = false;
    std::atomic<bool> lost_{false};
    AudioCallback audio_;
    VideoCallback video_;
    StateCallback state_;
    mutable std::mutex previewMutex_;
    QImage preview_;
};

} // namespace mivo
