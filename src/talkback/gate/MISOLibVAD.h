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
// The decision per 10 ms frame is the WebRTC audio-processing library's
// voice detection at its most conservative setting, on 48 kHz audio (any
// other rate is resampled to 48 kHz first, linearly: the detector only
// listens, the channel's own samples go on untouched). The library alone
// flags loud white noise in about one frame in eight and a steady tone now
// and then; a gate held open for a second by each of those would stay open
// on noise. So voice starts only after `kStartFrames` voiced frames in a row
// that are loud enough (`kMinRms`) and not noise-like (fewer than
// `kMaxCrossings` sign changes per frame: hiss crosses zero about every
// other sample, a voice a few hundred times a second), and ends after
// `kEndFrames` frames in a row without voice.
//
// The pre-roll is the channel's last `kPreRollMs` before the buffer that
// started voice, at the buffer's own rate, handed over as up to two pieces
// of one ring, valid until the next `processAudio` call (the gate sends it
// once the buffer that started voice has been remembered too).

#include <cstdint>
#include <memory>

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
    static constexpr int kStartFrames = 1;
    static constexpr int kEndFrames = 20;
    static constexpr double kMinRms = 60.0;
    static constexpr int kMaxCrossings = 120;
    static constexpr int kSteadyFrames = 30;
    static constexpr double kSteadyRatio = 2.0;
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

private:
    void analyse(std::int16_t sample) noexcept;
    void frameDone() noexcept;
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
    // The energies of the last `kSteadyFrames` frames, newest at `energyAt_`.
    double energies_[kSteadyFrames] = {};
    int energyAt_ = 0;
    int energyFill_ = 0;
    // The pre-roll ring, at the input's rate.
    std::unique_ptr<std::int16_t[]> ring_;
    std::uint32_t ringSize_ = 0;
    std::uint32_t ringHead_ = 0; // next write
    std::uint32_t ringFill_ = 0;
};

} // namespace mivo::talkback
