#pragma once
// Sends an output's pictures (and its embedded audio) as H.264 or HEVC with
// AAC in MPEG-TS over SRT, through FFmpeg's libraries.
//
// The output's lane hands each picture to `push`, which queues it and wakes
// the encoder without taking a lock: a picture in one of the lane's pooled
// buffers is queued as a handle of that buffer, any other is copied into one
// of a few preallocated encoder frames. The encoder runs on the sender's own
// thread and lets go of each picture once it has taken it in. A full queue or a sender that is not connected drops
// the picture and counts it: nothing waits on the network. The connection
// is an SRTLink: a listener serves one viewer at a time and turns other
// callers away; a peer that vanishes ends its session within the
// peer-idle time-out, and a caller waiting meanwhile is served next; a
// caller whose receiver went silent calls again beside its session and
// moves to the new call once it is answered (a receiver started again).

#include "misolib/EmbeddedAudio.h"
#include "misolib/Frame.h"
#include "misolib/SRTLink.h"
#include "misolib/FrameOps.h" // ColorMatrix

#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"
#include "core/rt/MediaMemory.h"
#include "core/rt/SpscRing.h"
#include "core/rt/WakeEvent.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

struct AVFrame;

namespace mivo {

// The user default that chooses the encoding of every SRT channel.
inline constexpr const char* kSRTEncodingPresetKey = "srtEncodingPreset";

enum SRTEncodingPreset : int {
    SRTEncodingPresetH264Main = 0,
    SRTEncodingPresetH264High = 1,
    SRTEncodingPresetH264Baseline = 2,
    SRTEncodingPresetHEVC = 3,
    SRTEncodingPresetH264Compatible = 4, // for receivers that take a stream key
    SRTEncodingPresetHEVCCompatible = 5,
};
QString srtEncodingPresetLabel(int preset);
bool srtPresetUsesStreamKey(int preset);
// The codec a preset encodes with (MISOLibVideoCodec: 1 HEVC, 0 H.264), and
// the FFmpeg encoder the sender opens for it.
int srtPresetCodec(int preset);
const char* srtVideoEncoderName(int preset);

struct SRTSenderConfig {
    enum class Mode { Caller, Listener, Rendezvous };
    Mode mode = Mode::Caller;
    QString host; // remote address (caller, rendezvous); ignored by a listener
    std::uint16_t port = 0;
    std::int64_t latencyMicroseconds = 120000;
    std::optional<QString> passphrase; // with `keyLength` 16, 24 or 32
    int keyLength = 0;
    std::optional<QString> streamID;
    int preset = SRTEncodingPresetH264Main;
    int width = 0;
    int height = 0;
    double framerate = 30.0;
    ColorMatrix matrix = ColorMatrix::Rec709;
    bool audio = false;
    // A listener takes the next caller when one leaves; otherwise it serves
    // one caller per start.
    bool acceptNextCaller = true;
    // Pause between connection attempts of a rendezvous, and the longest
    // pause of a caller whose calls are refused (one whose calls go
    // unanswered, or whose receiver went away, calls again at once).
    rt::MediaDuration retryDelay = std::chrono::seconds(2);
    // A peer silent for this long is gone: its session ends (a listener
    // then takes the next caller).
    std::chrono::milliseconds peerIdleTimeout{5000};
};

class SRTSender {
public:
    // The encoder's queue holds the pictures of `kQueueCover` (so that a
    // pause of the encoder's thread as long as that costs no picture), at
    // least two and at most `kQueueFrames`. SRT's own send buffer covers the
    // network; the queue covers only the encoder.
    static constexpr int kQueueFrames = 6;
    static constexpr std::chrono::milliseconds kQueueCover{100};
    static int queueFramesFor(double framerate);
    // Sliced encoder threads per 1080p30's worth of pictures (see MISOLibVideoEncoder::threadsFor).
    static constexpr int kEncoderThreadsPerHD30 = 4;
    // A caller's pause after its first refused call; it doubles with each
    // refusal in a row, up to the retry delay.
    static constexpr std::chrono::milliseconds kFirstRefusedPause{250};

    // `audio` (may be null) is consumed only by this sender while it runs.
    SRTSender(SRTSenderConfig config, rt::MediaClock& clock, EmbeddedAudioRing* audio);
    ~SRTSender();
    SRTSender(const SRTSender&) = delete;
    SRTSender& operator=(const SRTSender&) = delete;

    // Main thread: allocates the frames and starts the sender's thread.
    // False when the configuration cannot be served (a text says why).
    bool start(QString* error);
    // Main thread: stops at once, interrupting a pending connection.
    void stop();

    // Lane thread: queues `picture` (the configured size) for the encoder,
    // held through `buffer` when it lies in one, else copied. False when it
    // was dropped: not connected, or the queue is full.
    bool push(const I420View& picture, rt::MediaTimePoint at, const rt::FrameRef* buffer = nullptr);
    // Pictures the queue may hold at once (after a start).
    int queueFrames() const { return queueFrames_; }

    bool connected() const { return connected_.load(std::memory_order_acquire); }
    // A listener that holds its port, serving a viewer or waiting for one.
    bool listening() const { return link_.listening(); }
    // The sender gave up (a listener that served its one caller, a setting
    // the encoder refused).
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    struct Counters {
        std::uint64_t framesQueued = 0, framesEncoded = 0, droppedBacklog = 0, droppedNotConnected = 0,
                      bytesSent = 0, connections = 0, failedAttempts = 0, audioFrames = 0;
        // Queued pictures that were copied (not held in the lane's buffer).
        std::uint64_t framesCopied = 0;
        // A caller's calls beside a silent session, and those answered (the
        // session moved to them).
        std::uint64_t recalls = 0, recallsAnswered = 0;
    };
    Counters counters() const;
    // Callers a listener refused (it was serving a viewer) since the last call.
    SRTLink::Refusals takeRefusals() { return link_.takeRefusals(); }
    // The last failure, for the main thread's log (taken, then cleared).
    QString takeLastError();

    // The FFmpeg options the connection uses (for the log and tests); a
    // stream key is masked.
    static QString describe(const SRTSenderConfig& config);
    // Why the settings cannot make a connection (empty when they can): an
    // address that is no IP literal or host name, port 0, a negative
    // latency, a passphrase or stream ID of a size SRT refuses.
    static QString configProblem(const SRTSenderConfig& config);

private:
    struct Session;
    void run(std::stop_token stop);
    bool serveSession(Session& s);
    bool stopping() const { return stop_.load(std::memory_order_acquire); }
    void setError(const QString& text);
    // Lets go of the pictures left in the queue (the encoder's thread, or any
    // thread once it has ended and no push runs).
    void releaseQueued();
    static int interruptCallback(void* opaque);

    SRTSenderConfig config_;
    SRTLink link_;
    rt::MediaClock& clock_;
    EmbeddedAudioRing* audio_;
    int queueFrames_ = 0;
    // The slots' own frames, for pictures that are not in the lane's
    // buffers; each counts in the media figures from its first copy.
    struct CopyFrame {
        AVFrame* frame = nullptr;
        rt::CountedOnWrite bytes{rt::MemoryUse::EncoderQueues};
    };
    CopyFrame copies_[kQueueFrames];
    rt::MediaTimePoint frameTimes_[kQueueFrames] = {};
    // A slot's picture held in the lane's buffer (empty: it is in copies_).
    rt::FrameRef held_[kQueueFrames];
    I420View heldViews_[kQueueFrames];
    AVFrame* wrap_ = nullptr; // a held picture as the encoder takes it
    rt::SpscRing<int, 8> free_;
    rt::SpscRing<int, 8> ready_;
    std::jthread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> ended_{false};
    rt::WakeEvent wake_;
    std::mutex errorMutex_;
    QString lastError_;
    std::atomic<std::uint64_t> framesQueued_{0}, framesEncoded_{0}, droppedBacklog_{0}, droppedNotConnected_{0},
        bytesSent_{0}, connections_{0}, failedAttempts_{0}, audioFrames_{0}, framesCopied_{0};
};

} // namespace mivo
