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
// channel's own samples go on untouched). Each frame is analysed against
// the channel's background, which follows every steady sound whatever the
// decision (VoiceAnalysis.h), and voice is called only on evidence of a
// speaking voice: a pitch that moves, or a syllable's rise and fall
// (VoiceEvidence.h). Hiss, rumble, hum and buzz, held or slowly swept tones,
// fans, and music whose notes hold their pitch do not open it; speech does,
// in them too, and so does singing.
//
// Evidence takes some frames to gather (a voice's pitch must be seen moving
// for a few), so voice starts 50 to 200 ms into a word: the pre-roll, the
// channel's last `kPreRollMs` before the buffer that started voice, holds
// its beginning. It is handed over at the buffer's own rate as up to two
// pieces of one ring, valid until the next `processAudio` call (the gate
// sends it once the buffer that started voice has been remembered too).

#include "talkback/gate/VoiceAnalysis.h"
#include "talkback/gate/VoiceEvidence.h"

#include <cstdint>
#include <memory>
#include <span>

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
    static constexpr std::uint32_t kAnalysisRate = VoiceAnalysis::kInRate;
    static constexpr std::uint32_t kFrame = kAnalysisRate / 100;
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
    bool isVoiceActive() const noexcept { return evidence_.active(); }

    // What the last frame held (tests).
    const VoiceFrame& lastFrame() const noexcept { return analysis_->last(); }
    // The 8 kHz sound the analysis works on, oldest first (tests).
    std::span<const float> analysisWindow() const noexcept { return analysis_->window(); }

private:
    void analyse(std::int16_t sample) noexcept;
    void frameDone() noexcept;
    void remember(const std::int16_t* samples, std::uint32_t frames, std::uint32_t rate) noexcept;

    MISOLibVADDelegate* delegate_ = nullptr;
    // Made once: a few tens of kilobytes of tables and history.
    std::unique_ptr<VoiceAnalysis> analysis_;
    VoiceEvidence evidence_;
    std::unique_ptr<std::int16_t[]> frame_;
    std::uint32_t filled_ = 0;
    // Linear resampling to 48 kHz: where between `previous_` and the next input sample the next output falls.
    double phase_ = 0.0;
    std::int16_t previous_ = 0;
    std::uint32_t rate_ = 0;
    // The pre-roll ring, at the input's rate.
    std::unique_ptr<std::int16_t[]> ring_;
    std::uint32_t ringSize_ = 0;
    std::uint32_t ringHead_ = 0; // next write
    std::uint32_t ringFill_ = 0;
};

} // namespace mivo::talkback
