#pragma once
// A sound read whole from a 16-bit PCM WAV file: what a stand-in source
// (an NDI sender, a card's embedded audio) plays in a loop instead of its
// tones, so that a test can put real speech on a source no machine here has.
// Reading and converting happen before the source starts; its audio thread
// only copies.
//
//   std::string why;
//   auto sound = media::readWav16("/tmp/speech.wav", &why);   // null and `why` for a file it refuses
//   std::vector<std::int16_t> at48k = media::resampled(*sound, 48000);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mivo::media {

struct PcmSound {
    // What a file may hold: enough for a spoken sentence or two on every
    // embedded channel of a card, and never more memory than a few tens of MB.
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxSeconds = 60;
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 192000;

    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved, at least one frame

    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// The sound of a RIFF/WAVE file of 16-bit integer PCM (plain or extensible
// format), 1 to kMaxChannels channels at kMinRate to kMaxRate, at most
// kMaxSeconds long and not empty. Null, and the reason in `why`, otherwise.
// A data chunk that claims more than the file holds is read to the file's
// end, as streaming writers leave it.
std::shared_ptr<const PcmSound> readWav16(const std::string& path, std::string* why = nullptr);

// `sound` at `rate` (linear interpolation), interleaved as it was; the
// samples themselves when the rates match. Empty for a rate out of range.
std::vector<std::int16_t> resampled(const PcmSound& sound, int rate);

} // namespace mivo::media
