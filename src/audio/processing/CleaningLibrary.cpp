/*
 * Sets up the WebRTC processors and frames that the cleaning stages run on. Each maker returns a
 * processor already initialized for mono, with a single component switched on, and the caller owns
 * it. Strengths pass through one mapping, so a level set at creation and one set later mean the
 * same.
 */
#include "audio/processing/CleaningLibrary.h"

#include <algorithm>

namespace mivo::audioproc {

namespace {
webrtc::NoiseSuppression::Level libraryLevel(NoiseSuppressionStrength s)
{
    switch (s) {
    case NoiseSuppressionStrength::Low:
        return webrtc::NoiseSuppression::kLow;
    case NoiseSuppressionStrength::Moderate:
        return webrtc::NoiseSuppression::kModerate;
    case NoiseSuppressionStrength::High:
        return webrtc::NoiseSuppression::kHigh;
    case NoiseSuppressionStrength::VeryHigh:
        return webrtc::NoiseSuppression::kVeryHigh;
    }
    // Reached only by a value outside the four enumerators, such as one cast from an int.
    return webrtc::NoiseSuppression::kHigh;
}
} // namespace

std::unique_ptr<webrtc::AudioProcessing> makeNoiseSuppressor(std::uint32_t rate, NoiseSuppressionStrength strength)
{
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    const int r = int(rate);
    // Input, output and reverse rates are equal, so the processor has no rate conversion to do
    // between its ends.
    apm->Initialize(r, r, r, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                    webrtc::AudioProcessing::kMono);
    apm->noise_suppression()->set_level(libraryLevel(strength));
    apm->noise_suppression()->Enable(true);
    return apm;
}

// Changes the level only; whether suppression runs is a separate switch, which the echo
// canceller's processor needs turned on by its stage.
void setStrength(webrtc::AudioProcessing& apm, NoiseSuppressionStrength strength)
{
    apm.noise_suppression()->set_level(libraryLevel(strength));
}

std::unique_ptr<webrtc::AudioProcessing> makeEchoCanceller()
{
    webrtc::Config config;
    // The config takes ownership of these objects. They have to be set before Create, which reads
    // them.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->Initialize(48000, 48000, 48000, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                    webrtc::AudioProcessing::kMono);
    apm->echo_cancellation()->enable_drift_compensation(false);
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    apm->echo_cancellation()->Enable(true);
    return apm;
}

// Reads rate / 100 samples, 480 at 48 kHz, so `samples` must hold at least that many.
void fill(webrtc::AudioFrame& frame, const std::int16_t* samples, std::uint32_t rate) noexcept
{
    frame.sample_rate_hz_ = int(rate);
    frame.samples_per_channel_ = rate / 100;
    frame.num_channels_ = 1;
    std::copy(samples, samples + rate / 100, frame.data_);
}

} // namespace mivo::audioproc
