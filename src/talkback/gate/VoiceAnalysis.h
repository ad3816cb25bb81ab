#pragma once
// What the voice detector (MISOLibVAD.h) hears in each 10 ms frame: the
// sound taken down to 8 kHz, its spectrum over the last 48 ms, and against
// the channel's background (what has been there steadily) what stands out
// of it now: how loud, and whether it is one harmonic sound, at which pitch.
//
// The background is kept per frequency bin, whatever the decision: the
// quietest smoothed power of the last 0.8 s (a noise, and the pauses under
// a voice), raised at once to a bin's level when that level has held steady
// for 0.2 s (a hum's or a held note's partials, a slow sweep, a fan's tone).
// So a steady sound of any spectrum becomes background within a fraction
// of a second, and only what changes stands out.
//
// The pitch is the period (80 to 400 Hz) at which what stands out repeats
// itself best: the peak of the autocorrelation of the foreground. When
// that pitch is mostly partials holding their place and dying away (a
// plucked or struck note, too short to become background), the pitch of
// the foreground without them is found too.

#include "talkback/gate/RealFft.h"

#include <array>
#include <cstdint>
#include <span>

namespace mivo::talkback {

// The analysis' thresholds; the defaults are the detector's (tests and
// tools may try others).
struct VoiceAnalysisSettings {
    // How much a bin's quietest smoothed power of the last 0.8 s lies under
    // its mean, for noise: the background is that much above the minimum.
    float noiseBias = 2.5f;
    // A bin whose power, smoothed over about 100 ms, stayed within this
    // ratio for two sub-windows holds a steady sound: it becomes the
    // background at once.
    float steady = 2.0f;
    // Most of the band (`broadShare`) rising `broadRise` over the background
    // at once and holding there (its smoothed power within `broadSteady`
    // over two sub-windows) for `broadFrames` is a new noise setting in (a
    // voice raises its partials and formants, and they come and go): it
    // becomes the background then, not after the quietest moments of the
    // old one have left the last 0.8 s.
    float broadRise = 4.0f;
    float broadSteady = 8.0f;
    float broadShare = 0.6f;
    int broadFrames = 15;
    // The new noise's background then: this much over its smoothed power
    // (a noise's power often rises over its mean for a frame).
    float broadBias = 1.5f;
    // For this long after a new noise became the background (all at once,
    // or `settleShare` of the bins' background rising by `settleRiseDb` in
    // one frame as they held steady), the background is still that of a few tenths of a
    // second of it, and a noise's low bins wander slowly (a pink or brown
    // noise's): what stands out of it then is not yet to be trusted to
    // start a voice.
    int settleFrames = 30;
    float settleRiseDb = 30.0f;
    float settleShare = 0.4f;
    // A peak of the foreground within this log ratio of one `kGlideFrames`
    // frames before, and weaker (under `heldDecay` times it), holds its place
    // and dies away (a plucked note's partial; a voice's glide moves them,
    // its formants raise them; a hum's or a buzz's hold their strength, and
    // stray pitches beneath them would chain into a glide). When the pitch
    // found is mostly such peaks, the pitch of what lies beneath them is
    // found too, if it repeats itself this well with this many partials
    // standing out.
    float heldShift = 0.004f;
    float heldDecay = 0.995f;
    float beneathVoicing = 0.4f;
    int beneathPartials = 3;
};

// A pitch found in a frame: as VoiceFrame's fields of the same names.
struct Pitch {
    float pitchHz = 0.0f;
    float harmonicity = 0.0f;
    int partials = 0;
    float partialShare = 0.0f;
    float upperShare = 0.0f;
};

struct VoiceFrame {
    // Power of the newest 10 ms (8 kHz, 16-bit units squared), in dB.
    float levelDb = -100.0f;
    // Power in the speech band (80 Hz to 3.5 kHz) of the background and of
    // what stands out of it, from the 48 ms spectrum, in dB.
    float backgroundDb = -100.0f;
    float foregroundDb = -100.0f;
    // How far what stands out lies over the background in the same bins,
    // in dB: about 0 for the strays of a noise, far more for a voice.
    float contrastDb = 0.0f;
    // The best fundamental of what stands out (Hz), how much more its
    // harmonics hold than the points between them (0 to 1), and how many
    // of its first partials stand out clearly of their neighbourhood.
    float pitchHz = 0.0f;
    float harmonicity = 0.0f;
    int partials = 0;
    // The share of what stands out (up to 2.5 kHz) that lies in those
    // partials, and in those above the first (a voice's lie mostly there; a
    // low noise's remainder, around its lowest peak, does not).
    float partialShare = 0.0f;
    float upperShare = 0.0f;
    // The pitch beneath dying partials that hold their place (a plucked
    // note's), the frame's own pitch being mostly theirs; none (0 Hz) else.
    Pitch beneath;
    // A new sound was taken in as the background less than
    // `settleFrames` ago.
    bool settling = false;
    // How the peaks of what stands out moved since `kGlideFrames` frames
    // before: the (weighted) median shift, as a log ratio of frequencies,
    // the share of the peaks' weight that moved by about that, and how many
    // peaks were found again.
    float glide = 0.0f;
    float glideShare = 0.0f;
    int glidePeaks = 0;
};

class VoiceAnalysis {
public:
    static constexpr int kInRate = 48000;
    static constexpr int kRate = 8000;
    static constexpr int kDecimation = kInRate / kRate;
    static constexpr int kHop = kRate / 100;
    static constexpr int kWindow = 384;
    using Fft = RealFft<512>;
    static constexpr float kBinHz = float(kRate) / float(Fft::kSize);
    // The speech band the background and the pitch look at.
    static constexpr int kLowBin = 5;   // 78 Hz
    static constexpr int kHighBin = 224; // 3.5 kHz
    static constexpr int kBins = kHighBin - kLowBin + 1;
    // Pitch periods of 20 to 100 samples at 8 kHz: 400 to 80 Hz.
    static constexpr int kMinLag = 20;
    static constexpr int kMaxLag = 100;
    // The peaks' glide is measured against the frame this many before.
    static constexpr int kGlideFrames = 3;
    // The decimation filter's taps at 48 kHz.
    static constexpr int kTaps = 8 * kDecimation;

    using Settings = VoiceAnalysisSettings;
    explicit VoiceAnalysis(const Settings& settings = {});
    void reset() noexcept;

    // One 10 ms frame at 48 kHz (480 samples): its features.
    const VoiceFrame& analyse(const std::int16_t* frame) noexcept;
    const VoiceFrame& last() const noexcept { return frame_; }
    // The 8 kHz sound the spectrum is taken of, oldest first (tests).
    std::span<const float> window() const noexcept { return history_; }

private:
    void decimate(const std::int16_t* frame) noexcept;
    void trackBackground() noexcept;
    void findPitch() noexcept;
    bool setAsideHeldPeaks() noexcept;
    void searchPitch(const float* foreground) noexcept;
    void refinePitch(const float* foreground, float coarse) noexcept;
    void findPeaks() noexcept;
    void measureGlide() noexcept;
    float at(const float* a, float hz) const noexcept;

    Settings s_;
    std::array<float, kTaps> taps_{};
    std::array<float, kTaps> input_{};        // the last kTaps input samples, a ring
    int inputAt_ = 0;
    std::array<float, 3> lowCutB_{};
    std::array<float, 2> lowCutA_{};
    std::array<float, 2> lowCutState_{};
    std::array<float, kWindow> history_{};    // 8 kHz, oldest first
    std::array<float, kWindow> hann_{};
    std::array<float, Fft::kSize> windowed_{};
    std::array<float, Fft::kBins> power_{};
    Fft fft_;

    // Background, per bin of the band.
    static constexpr int kSubFrames = 10; // 100 ms
    static constexpr int kSubWindows = 8; // 0.8 s
    std::array<float, kBins> smooth_{};
    std::array<float, kBins> slow_{};
    std::array<float, kBins> held_{}; // the level a steady sound held there
    std::array<std::array<float, kBins>, kSubWindows> subMin_{};
    std::array<std::array<float, kBins>, 2> subMax_{}; // this and the previous sub-window
    std::array<std::array<float, kBins>, 2> subLow_{};
    std::array<float, kBins> background_{};
    std::array<float, kBins> foreground_{};
    std::array<float, kBins> beneath_{}; // the foreground without its held peaks
    std::array<float, Fft::kSize> lagInput_{};
    std::array<float, Fft::kBins> lags_{};
    std::array<float, kMaxLag + 2> windowLags_{};
    std::array<float, kMaxLag + 2> voicing_{};
    int subFrame_ = 0;
    int broadRun_ = 0; // frames in a row with most of the band over its background
    int sinceNewNoise_ = 0; // frames since a new noise became the background
    float settleRise_;      // `settleRiseDb` as a power ratio
    int subWindow_ = 0;
    int frames_ = 0;

    // The peaks of the foreground of the last frames, a ring.
    struct Peak {
        float logHz = 0.0f;
        float weight = 0.0f;
    };
    static constexpr int kMostPeaks = 16;
    using PeakSet = std::array<Peak, kMostPeaks>;
    static int nearestPeak(const PeakSet& peaks, int count, float logHz) noexcept;
    std::array<PeakSet, kGlideFrames + 1> peaks_{};
    std::array<int, kGlideFrames + 1> peakCount_{};
    int peakAt_ = 0;

    VoiceFrame frame_;
};

} // namespace mivo::talkback
