#pragma once
// The library's processors as the stages use them (and the benchmarks,
// which time the library's own calls against the stages).
//
// One processor per channel and stage, called only from the thread that
// delivers that channel: the library's own lock is then never contended,
// and after its first frame at a rate it allocates nothing.

#include "audio/processing/NoiseSuppressionLevel.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstdint>
#include <memory>

namespace mivo::audioproc {

// Noise suppression alone, at `rate` (8, 16, 32 or 48 kHz), mono.
std::unique_ptr<webrtc::AudioProcessing> makeNoiseSuppressor(std::uint32_t rate, NoiseSuppressionStrength strength);
void setStrength(webrtc::AudioProcessing& apm, NoiseSuppressionStrength strength);
// Echo cancellation alone at 48 kHz, mono near and far end; it finds the
// echo's delay itself (the far end reaches it ahead of the echo by the
// playback and capture buffers, which no one here knows).
std::unique_ptr<webrtc::AudioProcessing> makeEchoCanceller();

// One 10 ms mono frame in the library's frame.
void fill(webrtc::AudioFrame& frame, const std::int16_t* samples, std::uint32_t rate) noexcept;

} // namespace mivo::audioproc
