/*
 * Loads a whole WAV file into interleaved 16-bit samples and converts such a sound to another
 * rate. The reader walks the chunks from byte 12, lets the format chunk fill in rate and channels,
 * and returns at the first data chunk that follows. Each refusal leaves through one helper that
 * yields null and an optional reason, so a half-filled sound never reaches the caller. The
 * converter works on the finished sound and leaves it untouched.
 */
#include "core/media/PcmSound.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace mivo::media {

namespace {

// The top byte is widened to unsigned before its shift; as an int, a value of 128 or more would
// run into the sign bit.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

std::shared_ptr<const PcmSound> refuseWav(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return nullptr;
}

} // namespace

std::shared_ptr<const PcmSound> readWav16(const std::string& path, std::string* why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refuseWav(why, "cannot be opened");
    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    in.seekg(0);
    unsigned char riff[12];
    // A failed `tellg` gives -1, which the size test turns away as well.
    if (fileSize < 12 || !in.read(reinterpret_cast<char*>(riff), 12) || std::string(riff, riff + 4) != "RIFF"
        || std::string(riff + 8, riff + 12) != "WAVE")
        return refuseWav(why, "is not a WAV file");

    auto sound = std::make_shared<PcmSound>();
    bool haveFormat = false;
    std::streamoff at = 12;
    while (at + 8 <= fileSize) {
        unsigned char head[8];
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(head), 8))
            break;
        const std::string id(head, head + 4);
        const std::streamoff declared = le32(head + 4);
        // Clamped to what is left after the chunk header; the loop condition keeps this from going
        // negative.
        const std::streamoff size = std::min(declared, fileSize - at - 8);
        if (id == "fmt ") {
            unsigned char fmt[40] = {};
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), std::min<std::streamoff>(size, 40)))
                return refuseWav(why, "has a broken format chunk");
            const std::uint16_t tag = le16(fmt);
            // The extensible tag 0xFFFE only says that the real format is in the subformat field,
            // whose first two bytes sit at offset 24.
            const bool pcm = tag == 1 || (tag == 0xFFFE && size >= 40 && le16(fmt + 24) == 1);
            sound->channels = le16(fmt + 2);
            // Capped so that the conversion to int stays positive; the range check below then
            // refuses the huge value.
            sound->rate = int(std::min<std::uint32_t>(le32(fmt + 4), 1u << 30));
            if (!pcm || le16(fmt + 14) != 16)
                return refuseWav(why, "is not 16-bit integer PCM");
            if (sound->channels < 1 || sound->channels > PcmSound::kMaxChannels)
                return refuseWav(why, "has " + std::to_string(sound->channels) + " channels (1 to "
                                          + std::to_string(PcmSound::kMaxChannels) + " are played)");
            if (sound->rate < PcmSound::kMinRate || sound->rate > PcmSound::kMaxRate)
                return refuseWav(why, "has a sample rate of " + std::to_string(sound->rate) + " Hz");
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return refuseWav(why, "has its samples before its format");
            // Whole frames only: 10 bytes of stereo give 10 / 4 = 2 frames, and the last 2 bytes
            // are not read.
            const std::streamoff frames = size / (2 * sound->channels);
            if (frames == 0)
                return refuseWav(why, "holds no sound");
            // Checked before the buffers are sized, so a long file costs no allocation.
            if (frames > std::streamoff(PcmSound::kMaxSeconds) * sound->rate)
                return refuseWav(why, "is longer than " + std::to_string(PcmSound::kMaxSeconds) + " seconds");
            sound->samples.resize(std::size_t(frames) * std::size_t(sound->channels));
            std::vector<unsigned char> bytes(sound->samples.size() * 2);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
                return refuseWav(why, "cannot be read");
            for (std::size_t i = 0; i < sound->samples.size(); ++i)
                sound->samples[i] = std::int16_t(le16(bytes.data() + 2 * i));
            return sound;
        }
        // Chunks are padded to even length: one at 12 declaring 5 bytes puts the next at 26. The
        // unclamped size is used, so an overlong chunk ends the walk.
        at += 8 + declared + (declared & 1);
    }
    return refuseWav(why, haveFormat ? "holds no sound" : "has no format chunk");
}

std::vector<std::int16_t> resampled(const PcmSound& sound, int rate)
{
    if (rate < PcmSound::kMinRate || rate > PcmSound::kMaxRate || sound.frames() == 0)
        return {};
    if (rate == sound.rate)
        return sound.samples;
    const std::size_t from = sound.frames(), ch = std::size_t(sound.channels);
    // At least one frame comes out: 2 frames from 48000 to 8000 Hz round to 0 and are raised to 1.
    const std::size_t to = std::max<std::size_t>(std::size_t(std::llround(double(from) * rate / sound.rate)), 1);
    std::vector<std::int16_t> out(to * ch);
    const double step = double(sound.rate) / rate;
    for (std::size_t f = 0; f < to; ++f) {
        const double x = double(f) * step;
        // Past the last input frame both neighbours are that frame, so its value is held. Doubling
        // 2 frames puts output 3 at x = 1.5, where i = j = 1.
        const std::size_t i = std::min(std::size_t(x), from - 1), j = std::min(i + 1, from - 1);
        const double t = x - double(i);
        for (std::size_t c = 0; c < ch; ++c)
            out[f * ch + c] = std::int16_t(std::lround((1 - t) * sound.samples[i * ch + c] + t * sound.samples[j * ch + c]));
    }
    return out;
}

} // namespace mivo::media
