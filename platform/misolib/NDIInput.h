#pragma once
// NDI inputs. The NDI runtime is not installed on this machine, so sources
// and receivers are stand-ins: the finder lists the sources that tests and
// scenario events announce, and a receiver makes what a real one would
// deliver, on the media clock: a moving test picture with a visible frame
// counter (I420 with strides, limited or full range), interleaved 16-bit
// audio at the source's rate and channel count (a tone per channel, each at
// its own frequency; or, on its first channels, a sound the source was
// announced with, in a loop), its state changes and a BGRA preview. Both say they
// are stand-ins (`kStandInNote`, the version log).
//
//   MISOLibNDISourceFinder::shared().announce("STUDIO (Cam 1)", "10.0.0.7:5961");
//   auto rx = MISOLibNDIInput::make(source, format);          // null for a format no sender makes
//   rx->setAudioCallback([](const QString& name, const std::int16_t* s, std::uint32_t bytes, int rate, int ch) {...});
//   rx->pump(clock.now());    // everything due by then, on the calling thread
//
// A source's clock may run fast or slow against ours (`clockPpm`): its
// frames and samples fall due on its own clock, exactly as many as it made.
//
// A receiver can also be made without a source and connected later, as a
// bridge keeps one for its whole life:
//   auto rx = MISOLibNDIInput::create(clock);
//   rx->setWantsVideo(true); rx->setWantsAudio(false);
//   rx->connectToSource(source); rx->startPulling();   // delivery on its own thread
//   rx->stopPulling(); rx->disconnect();               // an Idle state is told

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
#include <utility>
#include <vector>

namespace mivo {

inline constexpr const char* MISOLibNDISourceListDidChangeNotification = "MISOLibNDISourceListDidChangeNotification";

// The NDI sources on the network: those announced and not withdrawn. Main thread.
class MISOLibNDISourceFinder : public SharedInstance<MISOLibNDISourceFinder> {
public:
    static MISOLibNDISourceFinder& sharedFinder() { return shared(); }
    std::vector<MISOLibNDISourceInfoPtr> sources() const { return sources_; }
    // A source appears (or changes its address or its sound); the list
    // change is posted. Its stand-in sender plays `sound` (see `MISOLibNDIInput`).
    void announce(const QString& fullName, const QString& urlAddress,
                  std::shared_ptr<const media::PcmSound> sound = nullptr);
    // A source leaves: receivers connected to it report NoSource and stop
    // delivering (pulling again after it is back reconnects), then the list change is posted.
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
    // What a receiver is doing, told on the thread that pumps it (Idle: on
    // the thread that stopped it). `state()` gives the same as a number, 0 idle.
    enum class State { Connecting, Receiving, NoSource, Idle };

    // Null (and the reason in `why`) for a format no sender makes: odd or
    // non-positive sizes, a rate of 0 or outside 8-192 kHz, 0 or more than 64
    // channels, a frame rate outside 1-120, a drift beyond 1000 ppm.
    static std::unique_ptr<MISOLibNDIInput> make(MISOLibNDISourceInfoPtr source, Format format,
                                                 rt::MediaTimePoint start, QString* why = nullptr);

    // Not connected; `clock` (which must outlive it) paces and starts its deliveries.
    static std::unique_ptr<MISOLibNDIInput> create(rt::MediaClock& clock, Format format);
    static std::unique_ptr<MISOLibNDIInput> create(rt::MediaClock& clock) { return create(clock, Format{}); }
    // Main thread. Connecting stops delivery (start it again with
    // `startPulling`); a source whose format no sender makes is refused.
    bool connectToSource(MISOLibNDISourceInfoPtr source);
    void disconnect();
    void startPulling();
    void stopPulling();
    // Delivering: pulling, and the source has not gone away.
    bool isSending() const { return sending_.load(std::memory_order_acquire) && !lost_.load(std::memory_order_acquire); }
    // Main thread.
    MISOLibNDISourceInfoPtr connectedSource() const { return isConnected() ? source_ : nullptr; }
    // Any thread.
    bool isConnected() const { return connected_.load(std::memory_order_acquire); }
    // 0 idle (not pulling, or the source went away), 1 receiving.
    unsigned state() const { return isSending() ? 1u : 0u; }
    // Which deliveries it makes (every one for a receiver from `make`). Any thread.
    void setWantsVideo(bool on) { wantsVideo_.store(on, std::memory_order_relaxed); }
    void setWantsAudio(bool on) { wantsAudio_.store(on, std::memory_order_relaxed); }
    void setWantsPreview(bool on) { wantsPreview_.store(on, std::memory_order_relaxed); }
    bool wantsVideo() const { return wantsVideo_.load(std::memory_order_relaxed); }
    bool wantsAudio() const { return wantsAudio_.load(std::memory_order_relaxed); }
    bool wantsPreview() const { return wantsPreview_.load(std::memory_order_relaxed); }
    // The tally the source is sent (a stand-in sender only keeps it).
    void setTallyProgram(bool program, bool preview) { tally_ = {program, preview}; }
    std::pair<bool, bool> tally() const { return tally_; }
    // The size of delivered pictures (0: the sender's own), from the next
    // connection on: a stand-in sender makes one size per connection.
    void setTargetOutputWidth(unsigned w) { target_.first = w; }
    void setTargetOutputHeight(unsigned h) { target_.second = h; }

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
    // Sizes the picture and sound buffers for `format`, starting afresh at `start`.
    void prepare(Format format, rt::MediaTimePoint start);
    void drawFrame(std::int64_t n);
    void makeAudio(std::int64_t firstSample, int frames);

    MISOLibNDISourceInfoPtr source_;
    Format format_;
    rt::MediaTimePoint start_;
    std::vector<std::uint8_t> y_, u_, v_;
    std::vector<std::uint8_t> ramp_, row_; // one row of the background, and of this frame
    int lastBar_ = -1;                     // where the bar was drawn last (-1: nothing drawn yet)
    std::int64_t shownCount_ = -1;         // the frame number the counter shows (-1: none drawn)
    int strideY_ = 0, strideC_ = 0;
    std::vector<std::int16_t> block_;
    // The source's sound at the format's rate, as many channels as it plays
    // on (none: tones only); made before delivery starts, only read after.
    std::vector<std::int16_t> sound_;
    int soundChannels_ = 0;
    std::int64_t frames_ = 0, samples_ = 0;
    std::atomic<std::int64_t> framesSeen_{0}, samplesSeen_{0};
    // Source time of what falls due next, in nanoseconds since the start.
    long double nextDue() const;
    std::int64_t nextFrameDue() const;
    std::int64_t nextBlockDue() const;
    std::jthread thread_;
    bool receiving_ = false;
    std::atomic<bool> lost_{false};
    std::atomic<bool> sending_{false};
    std::atomic<bool> wantsVideo_{true}, wantsAudio_{true}, wantsPreview_{true};
    std::atomic<bool> connected_{true};
    rt::MediaClock* clock_ = nullptr;
    std::pair<bool, bool> tally_{false, false};
    std::pair<unsigned, unsigned> target_{0, 0};
    AudioCallback audio_;
    VideoCallback video_;
    StateCallback state_;
    mutable std::mutex previewMutex_;
    QImage preview_;
};

} // namespace mivo
