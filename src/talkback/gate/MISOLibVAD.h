#pragma once
// The voice-activity detector of one talkback input channel, as the gate
// (TalkbackAudioGate.h) sees it: buffers in, voice start (with what came
// just before it, the pre-roll) and voice end out, reported to the delegate
// during the `processAudio` call that finds them, on that call's thread, in
// alternation.
//
//   MISOLibVAD vad;                              // main thread: makes every buffer it needs
//   vad.setDelegate(&gate);
//   vad.processAudio(samples, 480, 48000);       // the audio thread: no allocation, no lock
//
// The decision is made per 10 ms frame at 48 kHz (any other rate is
// resampled to 48 kHz first, linearly: the detector only listens, the
// channel's own samples go on untouched). A frame is speech when it is
// louder than the channel's noise floor by `kMargin` (the floor: the quietest
// frame of the last one and a half seconds, so steady noise, a hum or a held
// chord become the floor) and voiced: the sound, taken down to 8 kHz, cut
// below about 50 Hz (`kLowCut`) and whitened against the noise (a predictor of order `kOrder` fitted to the
// frames that were not voice, smoothed by `kNoiseSmoothing`; a frame far
// louder than that noise, such as the first of a sound after digital silence,
// by its own predictor), repeats itself
// at a lag of a speaking pitch (80 to 400 Hz) with a normalised
// autocorrelation of at least `kVoicing`, at a peak of its own. Whitened
// noise of any colour has no such peak, however its loudness swings (a fixed
// differencing made white noise blue, let its swells pass now and then, and
// took speech's low harmonics away under white noise). Nothing is voice in the first
// `kWarmUpFrames`, while the noise is being learnt. The WebRTC
// audio-processing library's voice detection is one input: a frame it flags
// needs only `kVoicingFlagged`. A frame is voiced too when it ends
// `kSteadyPitchFrames` in a row of at least `kVoicingSteady` at about one
// pitch, each flagged by the library (the quiet start of a word).
// Voice starts after `kStartFrames` speech frames in a row at about one
// pitch, or with the
// frame that completes a steady-pitch run (itself several frames of
// evidence), and ends after `kEndFrames` frames in a row without one (the pauses between words, and
// the consonants, which are not voiced, are held over).
//
// The pre-roll is the channel's last `kPreRollMs` before the buffer that
// started voice, at the buffer's own rate, handed over as up to two pieces
// of one ring, valid until the next `processAudio` call (the gate sends it
// once the buffer that started voice has been remembered too).

#include <cstdint>
#include <memory>
#include <span>

namespace webrtc {
class AudioProcessing;
class AudioFrame;
} // namespace webrtc

namespace mivo::talkback {

struct VADPreRoll {
    const std::int16_t* first = nullptr;
    std::uint32_t firstFrames = 0;
    const std::int16_t* second = nullptr;
    std::uint32_t secondFrames = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t frames() const { return firstFrames + secondFrames; }
};

class MISOLibVADDelegate {
public:
    virtual ~MISOLibVADDelegate() = default;
    virtual void vadDidDetectVoiceStart(const VADPreRoll& preRoll) noexcept = 0;
    virtual void vadDidDetectVoiceEnd() noexcept = 0;
};

class MISOLibVAD {
public:
    static constexpr std::uint32_t kAnalysisRate = 48000;
    static constexpr std::uint32_t kFrame = kAnalysisRate / 100;
    static constexpr int kStartFrames = 2;
    static constexpr int kEndFrames = 20;
    static constexpr double kMinRms = 60.0;
    static constexpr double kMargin = 1.5;
    static constexpr float kVoicing = 0.45f;
    static constexpr float kVoicingFlagged = 0.40f;
    static constexpr float kVoicingSteady = 0.30f;
    static constexpr int kSteadyPitchFrames = 3;
    // The voicing analysis at 8 kHz: pitch periods of 20 to 100 samples (400
    // to 80 Hz) looked for in the newest `kWindow` samples.
    static constexpr int kDecimation = 6;
    static constexpr int kMinLag = 20;
    static constexpr int kMaxLag = 100;
    static constexpr int kWindow = 160;
    static constexpr double kNoiseSmoothing = 0.05;
    static constexpr int kWarmUpFrames = 10;
    static constexpr int kOrder = 4;
    // A frame this many times (20 dB) louder than the learnt noise is of a
    // colour not yet learnt: it is whitened by its own predictor.
    static constexpr double kUnknownColourRatio = 100.0;
    // The low cut before the voicing analysis: one pole at 8 kHz, its
    // corner at about 50 Hz, under the lowest pitch looked for.
    static constexpr float kLowCut = 0.96f;
    static constexpr int kFloorBlockFrames = 25;
    static constexpr int kFloorBlocks = 6;
    static constexpr std::uint32_t kPreRollMs = 250;
    static constexpr std::uint32_t kMinRate = 8000;
    static constexpr std::uint32_t kMaxRate = 192000;

    MISOLibVAD();
    ~MISOLibVAD();
    MISOLibVAD(const MISOLibVAD&) = delete;
    MISOLibVAD& operator=(const MISOLibVAD&) = delete;

    // Main thread, before the first buffer (or between buffers of one thread).
    void setDelegate(MISOLibVADDelegate* delegate) { delegate_ = delegate; }

    // The audio thread. Mono 16-bit samples at `sampleRate` (8 to 192 kHz;
    // others are ignored). Returns whether voice is active after the buffer.
    bool processAudio(const std::int16_t* samples, std::uint32_t frameCount, std::uint32_t sampleRate) noexcept;
    // Forgets everything heard; reports no voice end.
    void reset() noexcept;
    bool isVoiceActive() const noexcept { return active_; }

    // The library's own flag for one 10 ms frame at 48 kHz (benchmarks, tests).
    bool libraryFlags(const std::int16_t* frame) noexcept;
    // The 8 kHz sound the pitch search works on, oldest first (tests).
    std::span<const float> pitchHistory() const noexcept { return history_; }

private:
    void analyse(std::int16_t sample) noexcept;
    void frameDone() noexcept;
    double noiseFloor() const noexcept;
    void trackFloor(double energy) noexcept;
    float periodicity() noexcept;
    bool samePitchAs(int lag) const noexcept;
    void updateWhitening() noexcept;
    void remember(const std::int16_t* samples, std::uint32_t frames, std::uint32_t rate) noexcept;

    MISOLibVADDelegate* delegate_ = nullptr;
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    std::unique_ptr<webrtc::AudioFrame> frame_;
    std::uint32_t filled_ = 0;
    // Linear resampling to 48 kHz: where between `previous_` and the next input sample the next output falls.
    double phase_ = 0.0;
    std::int16_t previous_ = 0;
    std::uint32_t rate_ = 0;
    bool active_ = false;
    int voicedRun_ = 0;
    int silentRun_ = 0;
    // The noise floor: the quietest frame energy of each of the last
    // `kFloorBlocks` blocks of `kFloorBlockFrames` frames, and of the block under way.
    double blockMin_[kFloorBlocks] = {};
    double runningMin_ = 0.0;
    int blockAt_ = 0;
    int blockFrames_ = 0;
    // The sound at 8 kHz, oldest first: `kMaxLag` samples before the window, then the window.
    float history_[kMaxLag + kWindow] = {};
    float past_[kOrder] = {};
    // The low cut's last input and output.
    float lowIn_ = 0.0f;
    float lowOut_ = 0.0f;
    float predictor_[kOrder] = {};
    double noiseC_[kOrder + 1] = {};
    int noiseFrames_ = 0;
    // The lag of the last window's best peak; the weakly periodic frames in a row at about one lag, and that lag.
    int bestLag_ = 0;
    // The lag of the last frame when it was voiced, else 0.
    int voicedLag_ = 0;
    int weakLag_ = 0;
    int steadyRun_ = 0;
    float voicing_[kMaxLag + 2] = {};
    // The pre-roll ring, at the input's rate.
    std::unique_ptr<std::int16_t[]> ring_;
    std::uint32_t ringSize_ = 0;
    std::uint32_t ringHead_ = 0; // next write
    std::uint32_t ringFill_ = 0;
};

} // namespace mivo::talkback
