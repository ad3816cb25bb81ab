#pragma once
// What the encoders of an output's destinations (the SRT sender, the file
// recorder) share on FFmpeg: error texts, the frame helpers (a frame's size,
// a held picture taken in without a copy), and the feed that turns an
// output's embedded audio into audio-encoder frames.
//
// The feed takes the packets of the output's audio ring once they are due,
// converts them to 48 kHz stereo in the encoder's sample format and places
// each at its time against the start of the output (AudioTimeline.h): a
// small, slow difference between where the sound falls and where it belongs
// (a sender's clock running fast or slow) is absorbed by resampling, a large
// one (a gap, a stall) by silence or by letting sound go. Whole encoder
// frames go out up to a given time; silence fills in only for sound more
// than the hold-back late, so that late packets still find their place. It
// runs on its owner's encoder thread.

#include "misolib/AudioTimeline.h"
#include "misolib/EmbeddedAudio.h"

#include "misolib/Frame.h"

#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;
struct AVFrame;
struct SwrContext;

namespace mivo {

QString ffmpegErrorText(int code);

// Moves every packet an encoder has ready into the muxer, in the stream's
// time base. `beforeWrite` (optional) runs before each write.
struct EncodedPackets {
    int encodeError = 0; // negative: the encoder failed
    int writeError = 0;  // negative: the muxer or its output failed
    std::uint64_t bytes = 0;
    bool ok() const { return encodeError == 0 && writeError == 0; }
};
EncodedPackets writeEncodedPackets(AVCodecContext* encoder, AVStream* stream, AVFormatContext* format,
                                   AVPacket* packet, const std::function<void()>& beforeWrite = {});

class FFmpegAudioFeed {
public:
    static constexpr int kSampleRate = 48000;

    // `encoder` is open (48 kHz stereo); its frames hold `samplesPerFrame`.
    // Sound is waited for up to `holdBackSeconds` behind the pictures.
    FFmpegAudioFeed(AVCodecContext* encoder, int samplesPerFrame, double holdBackSeconds);
    ~FFmpegAudioFeed();
    FFmpegAudioFeed(const FFmpegAudioFeed&) = delete;
    FFmpegAudioFeed& operator=(const FFmpegAudioFeed&) = delete;

    bool valid() const { return frame_ && fifo_; }
    // Takes every packet of `ring` due at `now`; `origin` is the time of
    // second 0 of the output.
    void take(EmbeddedAudioRing& ring, rt::MediaTimePoint now, rt::MediaTimePoint origin);
    // Hands frames to `send` (which encodes and writes one) until `seconds`
    // of audio have gone out, or until the sound still awaited is less than
    // the hold-back late. False when `send` failed.
    bool sendUntil(double seconds, const std::function<bool(AVFrame*)>& send) { return send_(seconds, holdBack_, send); }
    // The same without waiting for anything (the output ends).
    bool flush(double seconds, const std::function<bool(AVFrame*)>& send) { return send_(seconds, 0, send); }
    std::int64_t samplesOut() const { return samplesOut_; }

    // Samples of silence put in and of sound let go, for large differences.
    struct Counters {
        std::int64_t silenceFilled = 0, samplesDropped = 0;
    };
    const Counters& counters() const { return counters_; }

private:
    bool send_(double seconds, std::int64_t holdBack, const std::function<bool(AVFrame*)>& send);
    bool prepareResampler(int rate, int channels);
    // Moves the sound toward `at` (in output samples) before a piece goes in.
    void align(double at);
    void writeSilence(int samples);
    // Puts `samples` just converted into the FIFO, less a pending drop.
    void writeConverted(int samples);
    void reserveConverted(int samples);

    AVCodecContext* encoder_;
    const std::int64_t holdBack_;
    AudioTimeline timeline_;
    Counters counters_;
    AVFrame* frame_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    SwrContext* resampler_ = nullptr;
    int resamplerRate_ = 0, resamplerChannels_ = 0;
    std::uint8_t** convertBuffer_ = nullptr;
    int convertCapacity_ = 0;
    std::int64_t samplesOut_ = 0;
    // Converted samples still to be let go (sound that came too late).
    std::int64_t pendingDrop_ = 0;
};

// The muxer and encoders of one FFmpeg output (a file, an SRT connection),
// freed together: the audio feed first, then the packet, the encoders and
// the muxer with its output.
struct FFmpegEncoderSet {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = nullptr;
    std::unique_ptr<FFmpegAudioFeed> audioFeed;

    FFmpegEncoderSet() = default;
    ~FFmpegEncoderSet();
    FFmpegEncoderSet(const FFmpegEncoderSet&) = delete;
    FFmpegEncoderSet& operator=(const FFmpegEncoderSet&) = delete;
};

// The bytes an FFmpeg frame's buffers hold (0 for none).
std::int64_t avFrameBufferBytes(const AVFrame* frame);

// Makes `frame` (empty, owned by the caller) the 4:2:0 `picture` that lies
// in the pooled buffer `held`, without copying it: the frame's buffer holds
// the handle, read-only, and drops it when the encoder and the caller have
// both let go of the frame (`av_frame_unref`), on whichever thread that is.
// False (the handle dropped) when the memory for the reference cannot be had.
// The encoder's own thread: it allocates a little.
bool wrapHeldPicture(AVFrame* frame, rt::FrameRef held, const I420View& picture);

} // namespace mivo
