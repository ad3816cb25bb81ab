#include "talkback/gate/MISOLibVAD.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace mivo::talkback {

// Twice the longest pre-roll: the buffer that starts voice (at most a
// pre-roll's worth is kept of it) goes into the ring before the pre-roll is
// sent, and must not write over it.
MISOLibVAD::MISOLibVAD()
    : apm_(webrtc::AudioProcessing::Create()), frame_(std::make_unique<webrtc::AudioFrame>()),
      ring_(std::make_unique<std::int16_t[]>(2 * kMaxRate * kPreRollMs / 1000)), ringSize_(2 * kMaxRate * kPreRollMs / 1000)
{
    apm_->Initialize(int(kAnalysisRate), int(kAnalysisRate), int(kAnalysisRate), webrtc::AudioProcessing::kMono,
                     webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono);
    auto* vd = apm_->voice_detection();
    vd->Enable(true);
    vd->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood);
    vd->set_frame_size_ms(10);
    frame_->sample_rate_hz_ = int(kAnalysisRate);
    frame_->num_channels_ = 1;
    frame_->samples_per_channel_ = kFrame;
    reset();
}

MISOLibVAD::~MISOLibVAD() = default;

bool MISOLibVAD::libraryFlags(const std::int16_t* frame) noexcept
{
    std::copy(frame, frame + kFrame, frame_->data_);
    frame_->sample_rate_hz_ = int(kAnalysisRate);
    frame_->num_channels_ = 1;
    frame_->samples_per_channel_ = kFrame;
    if (apm_->ProcessStream(frame_.get()) != webrtc::AudioProcessing::kNoError)
        return false;
    return apm_->voice_detection()->stream_has_voice();
}

bool MISOLibVAD::processAudio(const std::int16_t* samples, std::uint32_t frameCount, std::uint32_t sampleRate) noexcept
{
    if (!samples || frameCount == 0 || sampleRate < kMinRate || sampleRate > kMaxRate)
        return active_;
    if (sampleRate != rate_) {
        // Another rate: what the ring and the resampler hold belongs to the old one.
        rate_ = sampleRate;
        ringHead_ = ringFill_ = 0;
        phase_ = 0.0;
    }
    if (sampleRate == kAnalysisRate) {
        // Whole runs into the frame: no per-sample work at the library's own rate.
        for (std::uint32_t done = 0; done < frameCount;) {
            const std::uint32_t n = std::min(kFrame - filled_, frameCount - done);
            std::copy(samples + done, samples + done + n, frame_->data_ + filled_);
            filled_ += n;
            done += n;
            if (filled_ == kFrame) {
                filled_ = 0;
                frameDone();
            }
        }
    } else {
        const double step = double(sampleRate) / kAnalysisRate;
        for (std::uint32_t i = 0; i < frameCount; ++i) {
            const std::int16_t s = samples[i];
            while (phase_ < 1.0) {
                analyse(std::int16_t(std::lround(previous_ + (s - previous_) * phase_)));
                phase_ += step;
            }
            phase_ -= 1.0;
            previous_ = s;
        }
    }
    remember(samples, frameCount, sampleRate);
    return active_;
}

void MISOLibVAD::analyse(std::int16_t sample) noexcept
{
    frame_->data_[filled_++] = sample;
    if (filled_ == kFrame) {
        filled_ = 0;
        frameDone();
    }
}

double MISOLibVAD::noiseFloor() const noexcept
{
    return std::min(runningMin_, *std::min_element(blockMin_, blockMin_ + kFloorBlocks));
}

void MISOLibVAD::trackFloor(double energy) noexcept
{
    runningMin_ = std::min(runningMin_, energy);
    if (++blockFrames_ == kFloorBlockFrames) {
        blockMin_[blockAt_] = runningMin_;
        blockAt_ = (blockAt_ + 1) % kFloorBlocks;
        blockFrames_ = 0;
        runningMin_ = std::numeric_limits<double>::infinity();
    }
}

// The highest normalised autocorrelation of the window at a pitch lag that
// is a peak (higher than both neighbours): smoothly falling correlation, as
// of low-pass noise, has no peak.
float MISOLibVAD::periodicity() noexcept
{
    const float* x = history_ + kMaxLag;
    float e0 = 0.0f;
    for (int n = 0; n < kWindow; ++n)
        e0 += x[n] * x[n];
    // The energy of the window `lag` samples back, slid one lag at a time.
    float eLag = 0.0f;
    for (int n = 0; n < kWindow; ++n)
        eLag += x[n - kMinLag + 1] * x[n - kMinLag + 1];
    for (int lag = kMinLag - 1; lag <= kMaxLag; ++lag) {
        float c = 0.0f;
        for (int n = 0; n < kWindow; ++n)
            c += x[n] * x[n - lag];
        voicing_[lag - kMinLag + 1] = e0 > 0.0f && eLag > 0.0f ? c / std::sqrt(e0 * eLag) : 0.0f;
        if (lag < kMaxLag)
            eLag += x[-lag - 1] * x[-lag - 1] - x[kWindow - 1 - lag] * x[kWindow - 1 - lag];
    }
    float best = 0.0f;
    bestLag_ = 0;
    for (int i = 1; i <= kMaxLag - kMinLag; ++i)
        if (voicing_[i] > voicing_[i - 1] && voicing_[i] >= voicing_[i + 1] && voicing_[i] > best) {
            best = voicing_[i];
            bestLag_ = kMinLag - 1 + i;
        }
    return best;
}

// A predictor of order `kOrder` for autocorrelation `r` (Levinson-Durbin):
// subtracting what the past predicts of a sample leaves a sound of that
// colour white, so that its chance periodicity is that of white noise.
static void fitPredictor(const double* r, float* predictor) noexcept
{
    std::fill(predictor, predictor + MISOLibVAD::kOrder, 0.0f);
    if (r[0] <= 0.0)
        return;
    constexpr int kOrder = MISOLibVAD::kOrder;
    double a[kOrder + 1] = {1.0};
    double tmp[kOrder + 1];
    double err = r[0];
    for (int m = 1; m <= kOrder; ++m) {
        double acc = r[m];
        for (int i = 1; i < m; ++i)
            acc -= a[i] * r[m - i];
        if (err <= 1e-9 * r[0])
            break;
        const double k = std::clamp(acc / err, -0.999, 0.999);
        std::copy(a, a + m, tmp);
        for (int i = 1; i < m; ++i)
            a[i] = tmp[i] - k * tmp[m - i];
        a[m] = k;
        err *= 1.0 - k * k;
    }
    for (int i = 0; i < kOrder; ++i)
        predictor[i] = float(a[i + 1]);
}

bool MISOLibVAD::samePitchAs(int lag) const noexcept { return lag > 0 && std::abs(bestLag_ - lag) <= std::max(2, bestLag_ / 8); }

// The noise's predictor, from its tracked autocorrelation.
void MISOLibVAD::updateWhitening() noexcept { fitPredictor(noiseC_, predictor_); }

// After sound, a silence leaves the low cut's output and the whitened
// signal decaying towards zero, down through subnormal floats, on which the
// processor works many times slower: one such sample in the window costs
// the pitch search every product that meets it (it doubled the first
// frame of voice after a digital silence). Values this far under one step
// of a 16-bit sample are zero; their squares and their squares' products
// stay normal.
static float negligibleToZero(float x) noexcept
{
    constexpr float kNegligible = 1e-6f;
    return std::abs(x) < kNegligible ? 0.0f : x;
}

void MISOLibVAD::frameDone() noexcept
{
    const std::int16_t* d = frame_->data_;
    double energy = 0.0;
    for (std::uint32_t i = 0; i < kFrame; ++i)
        energy += double(d[i]) * d[i];
    energy /= kFrame;
    // Judged against the floor before this frame joins it.
    const bool loud = energy >= std::max(kMinRms * kMinRms, kMargin * noiseFloor());
    trackFloor(energy);
    // Down to 8 kHz (the mean of each run of six), whitened by the noise's
    // predictor: the noise's chance periodicity is then that of white noise
    // whatever its colour, while speech keeps its low, loud harmonics where
    // the noise is thin (a fixed differencing threw them away under white noise).
    constexpr int kNew = int(kFrame) / kDecimation;
    std::copy(history_ + kNew, history_ + kMaxLag + kWindow, history_);
    float* out = history_ + kMaxLag + kWindow - kNew;
    float v[kNew];
    double c[kOrder + 1] = {};
    for (int k = 0; k < kNew; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < kDecimation; ++j)
            sum += d[k * kDecimation + j];
        // Below the lowest pitch out: brown noise is mostly there, and a
        // predictor learnt on quieter noise of another colour (a room tone)
        // left it swaying slowly enough to pass for a pitch as it set in.
        const float mean = sum / kDecimation;
        v[k] = negligibleToZero(mean - lowIn_ + kLowCut * lowOut_);
        lowIn_ = mean;
        lowOut_ = v[k];
        c[0] += double(v[k]) * v[k];
        for (int i = 0; i < kOrder; ++i)
            c[i + 1] += double(v[k]) * (k > i ? v[k - i - 1] : past_[i - k]);
    }
    // A sound far louder than any noise learnt so far (the first sound after
    // digital silence, say) is of a colour the noise's predictor does not
    // know: unwhitened, pink or brown noise starting after silence looked
    // periodic often enough to open the gate. Such a frame is whitened by
    // its own predictor instead, which leaves the pitch of a voice standing.
    float own[kOrder];
    const bool unknownColour = c[0] > kUnknownColourRatio * noiseC_[0];
    if (unknownColour)
        fitPredictor(c, own);
    const float* predictor = unknownColour ? own : predictor_;
    for (int k = 0; k < kNew; ++k) {
        float predicted = 0.0f;
        for (int i = 0; i < kOrder; ++i)
            predicted += predictor[i] * past_[i];
        out[k] = negligibleToZero(v[k] - predicted);
        std::copy_backward(past_, past_ + kOrder - 1, past_ + kOrder);
        past_[0] = v[k];
    }
    // The library keeps its own state across frames: every frame goes through it.
    frame_->sample_rate_hz_ = int(kAnalysisRate);
    frame_->num_channels_ = 1;
    frame_->samples_per_channel_ = kFrame;
    const bool flagged = apm_->ProcessStream(frame_.get()) == webrtc::AudioProcessing::kNoError
                         && apm_->voice_detection()->stream_has_voice();
    // Until the noise has been heard for a while its colour is not known,
    // and a wrong whitening leaves it periodic enough to pass.
    const bool ready = noiseFrames_ >= kWarmUpFrames && loud;
    // The pitch search is most of the work: only frames over the floor need it.
    const float per = ready ? periodicity() : 0.0f;
    // A quiet start of a word (a nasal under pink noise) is only weakly
    // periodic, but its pitch holds still where chance peaks of noise jump
    // about: `kSteadyPitchFrames` weak frames at one pitch count as voiced.
    // Three frames (30 ms) are the most a word's start may wait; under pink
    // noise its first frame holds half noise and reaches only about 0.3, so
    // the bar sits there. Noise of every colour, steady or swelling, seldom
    // held a pitch that long at that bar, but did now and then as a swell or
    // an onset rose: a weak frame needs the library's flag too, two
    // detectors of different kinds agreeing.
    const bool weak = ready && per >= kVoicingSteady && flagged;
    const bool samePitch = samePitchAs(weakLag_);
    steadyRun_ = weak ? (samePitch ? steadyRun_ + 1 : 1) : 0;
    weakLag_ = weak ? bestLag_ : 0;
    const bool voiced = (ready && per >= (flagged ? kVoicingFlagged : kVoicing)) || steadyRun_ >= kSteadyPitchFrames;
    // Every frame that is not voice is the noise, the pauses between words
    // too: a gate opened by mistake does not freeze a wrong picture of it.
    if (!voiced) {
        noiseFrames_ = std::min(noiseFrames_ + 1, 1000);
        const double w = std::max(kNoiseSmoothing, 1.0 / noiseFrames_);
        for (int i = 0; i <= kOrder; ++i)
            noiseC_[i] += w * (c[i] - noiseC_[i]);
        updateWhitening();
    }
    if (voiced) {
        silentRun_ = 0;
        // Voice starts on frames that agree on a pitch: a voice holds its
        // pitch from one 10 ms frame to the next, two chance peaks of noise
        // seldom fall at one lag.
        voicedRun_ = active_ || voicedRun_ == 0 || samePitchAs(voicedLag_) ? voicedRun_ + 1 : 1;
        voicedLag_ = bestLag_;
    } else {
        voicedLag_ = 0;
        voicedRun_ = 0;
        ++silentRun_;
    }
    // A steady pitch held over `kSteadyPitchFrames` frames is already more
    // evidence than `kStartFrames` frames in a row: it starts voice at once.
    if (!active_ && (voicedRun_ >= kStartFrames || steadyRun_ >= kSteadyPitchFrames)) {
        active_ = true;
        if (delegate_) {
            // The ring holds what came before the buffer being processed.
            const std::uint32_t want = std::min(ringFill_, rate_ * kPreRollMs / 1000);
            const std::uint32_t start = (ringHead_ + ringSize_ - want) % ringSize_;
            VADPreRoll p;
            p.sampleRate = rate_;
            p.first = ring_.get() + start;
            p.firstFrames = std::min(want, ringSize_ - start);
            p.second = ring_.get();
            p.secondFrames = want - p.firstFrames;
            delegate_->vadDidDetectVoiceStart(p);
        }
    } else if (active_ && silentRun_ >= kEndFrames) {
        active_ = false;
        if (delegate_)
            delegate_->vadDidDetectVoiceEnd();
    }
}

void MISOLibVAD::remember(const std::int16_t* samples, std::uint32_t frames, std::uint32_t rate) noexcept
{
    const std::uint32_t keep = rate * kPreRollMs / 1000;
    // Only the newest `keep` samples can ever be a pre-roll.
    if (frames > keep) {
        samples += frames - keep;
        frames = keep;
    }
    // At most two runs: up to the ring's end, then from its start.
    const std::uint32_t first = std::min(frames, ringSize_ - ringHead_);
    std::copy(samples, samples + first, ring_.get() + ringHead_);
    std::copy(samples + first, samples + frames, ring_.get());
    ringHead_ = (ringHead_ + frames) % ringSize_;
    ringFill_ = std::min(ringSize_, ringFill_ + frames);
}

void MISOLibVAD::reset() noexcept
{
    active_ = false;
    voicedRun_ = silentRun_ = 0;
    filled_ = 0;
    phase_ = 0.0;
    previous_ = 0;
    ringHead_ = ringFill_ = 0;
    std::fill(std::begin(history_), std::end(history_), 0.0f);
    std::fill(std::begin(past_), std::end(past_), 0.0f);
    std::fill(std::begin(predictor_), std::end(predictor_), 0.0f);
    std::fill(std::begin(noiseC_), std::end(noiseC_), 0.0);
    noiseFrames_ = 0;
    lowIn_ = lowOut_ = 0.0f;
    bestLag_ = weakLag_ = steadyRun_ = voicedLag_ = 0;
    std::fill(std::begin(blockMin_), std::end(blockMin_), std::numeric_limits<double>::infinity());
    runningMin_ = std::numeric_limits<double>::infinity();
    blockAt_ = blockFrames_ = 0;
}

} // namespace mivo::talkback
