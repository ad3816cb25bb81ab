#pragma once
// Records what one output sends into files on disk, through FFmpeg's
// libraries: mov, mp4, mkv or mxf with H.264, HEVC or ProRes 422 LT, and the
// output's embedded audio when asked to.
//
// Threads. The setters, the start, pause, resume and segment calls belong to
// one controlling thread at a time (the main thread). The output's lane hands
// each picture to `push`, which queues it (one of `pipelineDepth` slots) and
// wakes the encoder without taking a lock: a picture in one of the lane's
// pooled buffers is queued as a handle of that buffer, any other is copied
// into the slot's preallocated frame. The encoder and the file writes run on
// the recorder's own thread, which lets go of each picture once the encoder
// has taken it in. A full queue drops the picture and counts it
// (`isUnderStrain`): the lane never waits for the disk. `stopRecordingSync`
// may run on any thread; it returns once the files are closed. Delegate
// calls come on any of these threads.
//
// Files never overwrite one another: a name that exists already gets "-2",
// "-3", ... before its extension; a segment gets a name of its own the same
// way. mov and mp4 are written fragmented (a fragment per second) and mkv in
// clusters of a second, so a process killed mid-recording leaves a readable
// file up to about its last second; mxf is finished only by its trailer.
//
// A failure (a write refused by a full disk, an encoder error) ends the
// recorder's work at once: it takes no more pictures, and its thread closes
// the file there and then, cut back to its last whole fragment or cluster
// (RecordingTail.h), so that it plays; `stopRecordingSync` then only joins.

#include "misolib/EmbeddedAudio.h"
#include "misolib/Frame.h"
#include "misolib/RecordingTail.h"
#include "misolib/Resolution.h"

#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"
#include "core/rt/MediaMemory.h"
#include "core/rt/SpscRing.h"
#include "core/rt/WakeEvent.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct AVFrame;

namespace mivo {

class MISOFileRecorder;

enum MISOFileRecorderFormat : int { MISOFileRecorderFormatMov = 0, MISOFileRecorderFormatMp4 = 1,
                                    MISOFileRecorderFormatMkv = 2, MISOFileRecorderFormatMxf = 3 };
enum MISOFileRecorderCodec : int { MISOFileRecorderCodecH264 = 0, MISOFileRecorderCodecHEVC = 1,
                                   MISOFileRecorderCodecProRes422LT = 2 };

// Told of the recorder's life; called on any thread.
class MISOFileRecorderDelegate {
public:
    virtual ~MISOFileRecorderDelegate() = default;
    virtual void fileRecorderDidStart(MISOFileRecorder& recorder) = 0;
    virtual void fileRecorderDidStop(MISOFileRecorder& recorder) = 0;
    virtual void fileRecorderDidFailWithError(MISOFileRecorder& recorder, const QString& error) = 0;
    virtual void fileRecorderDidSegmentToNewFile(MISOFileRecorder& recorder, const QString& path) = 0;
};

class MISOFileRecorder : public std::enable_shared_from_this<MISOFileRecorder> {
public:
    static constexpr int kMinPipelineDepth = 1;
    static constexpr int kMaxPipelineDepth = 12;
    // Longest file name (bytes of UTF-8) a file system takes.
    static constexpr int kMaxFileNameBytes = 255;

    static std::shared_ptr<MISOFileRecorder> create();
    MISOFileRecorder();
    ~MISOFileRecorder();
    MISOFileRecorder(const MISOFileRecorder&) = delete;
    MISOFileRecorder& operator=(const MISOFileRecorder&) = delete;

    // ---- before the start ----
    void setOutputDirectory(const QString& directory);
    void setBaseFileName(const QString& baseName); // without extension
    void setFormat(int format);                    // MISOFileRecorderFormat
    void setVideoCodecType(int codec);             // MISOFileRecorderCodec
    void setVideoBitrate(std::int64_t bitsPerSecond);
    void setPipelineDepth(int frames);
    void setDelegate(std::shared_ptr<MISOFileRecorderDelegate> delegate);
    // Adds a stereo audio track fed through `pushAudio` (the output's embedded audio).
    void setAudioEnabled(bool enabled);

    // Why a container cannot hold a codec here (empty when it can).
    static QString pairingError(int format, int codec);
    // "mov", "mp4", "mkv", "mxf" (empty for an unknown format).
    static QString fileExtension(int format);

    // Opens the first file and starts the encoder's thread. False when it
    // cannot (a pairing FFmpeg refuses, no directory, an encoder missing);
    // `lastError` says why and nothing is left on disk.
    bool startRecordingWithResolution(const MISOLibStreamResolution& resolution);
    // Ends the recording: what is queued is encoded, the files are finished
    // and closed. Returns when they are. Safe to call again, from any thread.
    void stopRecordingSync();
    // Pictures are ignored while paused; the file goes on without a gap.
    void pauseRecording();
    void resumeRecording();
    // Closes the current file and goes on in a new one, with this resolution,
    // from the next picture on.
    void segmentToNewFileWithResolution(const MISOLibStreamResolution& resolution);
    // Pictures were dropped for want of room since the last question.
    bool isUnderStrain();

    bool isRecording() const { return running_.load(std::memory_order_acquire); }
    bool isPaused() const { return paused_.load(std::memory_order_acquire); }
    bool hasFailed() const { return failed_.load(std::memory_order_acquire); }
    QString lastError() const;
    // How the file that failed was cut back (ok false: nothing failed, or it could not be read).
    RecordingTailTrim lastTailTrim() const;
    // Every file this recorder opened, in order.
    QStringList files() const;

    // ---- the output's threads ----
    // Queues `picture` for the encoder, held through `buffer` when it lies
    // in one, else copied. False when it was not taken: not recording,
    // paused, failed, or no room (counted as a drop).
    bool push(const I420View& picture, rt::MediaTimePoint at, const rt::FrameRef* buffer = nullptr);
    // The most pictures the queue holds at once (the pipeline depth).
    int picturesHeld() const { return depth_; }
    // Takes one packet of the output's audio (dropped without an audio track).
    // `arrival`: when the output took it (`due` less the output's delay).
    void pushAudio(const MISOLibAudioDataStruct& packet, float gain, rt::MediaTimePoint due, rt::MediaTimePoint arrival);

    // For a feeder that would rather wait than drop (a test, an offline
    // render; never the lane): take a ticket, look at `counters` or `push`,
    // and while the encoder is behind, `waitForProgress` sleeps until it has
    // given a queued picture back or the recording has stopped (or `timeout`).
    rt::WakeEvent::Ticket progressTicket() const noexcept { return progress_.ticket(); }
    void waitForProgress(rt::WakeEvent::Ticket seen, std::chrono::nanoseconds timeout) noexcept
    {
        progress_.waitFor(seen, timeout);
    }

    struct Counters {
        std::uint64_t framesQueued = 0, framesEncoded = 0, droppedBacklog = 0, droppedResize = 0, audioFrames = 0,
                      segments = 0;
        // Queued pictures that were copied (not held in the lane's buffer).
        std::uint64_t framesCopied = 0;
    };
    Counters counters() const;

    // Tests: runs on the encoder's thread before each packet is written (a slow disk).
    void setWriteHookForTesting(std::function<void()> hook) { writeHook_ = std::move(hook); }

private:
    struct File;
    struct Slot {
        AVFrame* frame = nullptr; // a copy
        rt::FrameRef held;        // or the picture in the lane's buffer
        I420View view;            // the held picture
        int wantWidth = 0, wantHeight = 0; // > 0: the lane asks for a slot of this size
        rt::MediaTimePoint at{};
        bool afterPause = false; // the first picture after a resume
        rt::CountedOnWrite bytes{rt::MemoryUse::EncoderQueues}; // the copy's, from its first picture
    };
    void run();
    bool encodeSlot(Slot& slot, AVFrame* frame);
    // After the encoder's thread has ended: the pictures still queued go back.
    void releaseQueued();
    std::unique_ptr<File> openFile(int width, int height, double fps, QString* error);
    bool closeFile(std::unique_ptr<File>& file);
    bool writePackets(File& f, void* codec, void* stream);
    bool encodeAudioUntil(File& f, rt::MediaTimePoint now, double seconds);
    bool encodeAudioFrame(File& f, AVFrame* frame);
    QString reserveFileName(QString* error);
    void fail(const QString& error);
    std::shared_ptr<MISOFileRecorderDelegate> delegate() const;

    // Settings (controlling thread, before the start).
    QString directory_;
    QString baseName_;
    int format_ = MISOFileRecorderFormatMov;
    int codec_ = MISOFileRecorderCodecH264;
    std::int64_t bitrate_ = 8'000'000;
    int depth_ = 6;
    bool audioEnabled_ = false;
    double fps_ = 30.0;

    mutable std::mutex delegateMutex_;
    std::shared_ptr<MISOFileRecorderDelegate> delegate_;

    std::unique_ptr<Slot[]> slots_;
    int slotCount_ = 0;
    rt::SpscRing<int, 16> free_;
    rt::SpscRing<int, 16> ready_;
    std::unique_ptr<EmbeddedAudioRing> audio_;
    std::unique_ptr<File> file_; // the encoder thread's while it runs
    AVFrame* wrap_ = nullptr; // a held picture as the encoder takes it (the encoder's thread)
    std::jthread thread_;
    rt::WakeEvent wake_;
    rt::WakeEvent progress_; // a slot given back, or the recording stopped
    std::mutex stopMutex_; // one stop at a time

    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> resumed_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> strained_{false};
    std::atomic<int> frameWidth_{0}, frameHeight_{0}; // the size the lane copies at

    mutable std::mutex stateMutex_; // error text, file list, segment request
    QString lastError_;
    RecordingTailTrim lastTrim_;
    QStringList files_;
    std::optional<MISOLibStreamResolution> segmentRequest_;

    std::function<void()> writeHook_;
    std::atomic<std::uint64_t> framesQueued_{0}, framesEncoded_{0}, droppedBacklog_{0}, droppedResize_{0},
        audioFrames_{0}, segments_{0}, framesCopied_{0};
};

using MISOFileRecorderPtr = std::shared_ptr<MISOFileRecorder>;

} // namespace mivo
