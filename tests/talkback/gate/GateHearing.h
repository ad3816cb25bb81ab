#pragma once
// What a voice gate lets through of a sound, 10 ms block by 10 ms block:
// the sound goes through the real gate (GateRig, in a core of its own, on
// the blocks' media clock), and a block counts as heard when it went on to
// the talkback channel, itself or inside the pre-roll of the block that
// opened the gate (the pre-roll is the stretch just before that block).
// Then what the gate is judged by: the time and share heard in a stretch,
// and of a speaker mixed into the sound, the share of the speaking blocks
// heard and how late the gate opened after the first of them.
//
//   const Hearing h = hear(withSpeech(hum, said, 2 * kRate, 0.0));
//   const SpeechHeard s = judgeSpeech(h, speakingBlocks(said), 2 * kRate / kBlockFrames);

#include "GateRig.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace mivo::test::voice {

inline constexpr std::size_t kBlockFrames = GateRig::kBlock;
inline constexpr double kBlockSeconds = double(kBlockFrames) / kRate;

struct Hearing {
    std::vector<bool> heard;            // per block of the sound
    std::vector<bool> open;             // per block: the gate was open at it (it went on itself)
    std::vector<std::size_t> openings;  // the blocks that opened the gate

    std::size_t blocks() const { return heard.size(); }
    double seconds(std::size_t from, std::size_t to) const
    {
        to = std::min(to, heard.size());
        return from >= to ? 0.0 : double(std::count(heard.begin() + std::ptrdiff_t(from), heard.begin() + std::ptrdiff_t(to), true)) * kBlockSeconds;
    }
    double share(std::size_t from, std::size_t to) const
    {
        to = std::min(to, heard.size());
        return from >= to ? 0.0 : seconds(from, to) / (double(to - from) * kBlockSeconds);
    }
};

inline Hearing hear(const Samples& s)
{
    GateRig rig;
    Hearing h;
    const std::size_t blocks = s.size() / kBlockFrames;
    h.heard.assign(blocks, false);
    h.open.assign(blocks, false);
    for (std::size_t b = 0; b < blocks; ++b) {
        const media::AudioBlock block{s.data() + b * kBlockFrames, std::uint32_t(kBlockFrames), 1, kRate, 0,
                                      rig.timeOf((b + 1) * kBlockFrames), GateRig::kKey};
        rig.input->deliver(block);
        std::size_t sent = 0;
        for (const auto& r : rig.sink->got)
            sent += r.samples.size();
        rig.sink->got.clear();
        if (sent == 0)
            continue;
        // The block itself, after the pre-roll when it opened the gate.
        const std::size_t before = (sent - std::min(sent, kBlockFrames) + kBlockFrames - 1) / kBlockFrames;
        if (before > 0)
            h.openings.push_back(b);
        h.open[b] = true;
        std::fill(h.heard.begin() + std::ptrdiff_t(b - std::min(b, before)), h.heard.begin() + std::ptrdiff_t(b + 1), true);
    }
    return h;
}

inline double soundRms(const Samples& s, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min(to, s.size());
    double e = 0.0;
    for (std::size_t i = from; i < to; ++i)
        e += double(s[i]) * s[i];
    return to > from ? std::sqrt(e / double(to - from)) : 0.0;
}

inline Samples atRms(const Samples& s, double rms)
{
    const double gain = rms / std::max(soundRms(s), 1e-9);
    Samples out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = std::int16_t(std::clamp(std::lround(s[i] * gain), -32768L, 32767L));
    return out;
}

// The speaking blocks of a clean recording of speech: 30 dB over its
// quietest tenth and within 25 dB of its loudest block.
inline std::vector<bool> speakingBlocks(const Samples& speech)
{
    const std::size_t blocks = speech.size() / kBlockFrames;
    std::vector<double> e(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        e[b] = std::pow(soundRms(speech, b * kBlockFrames, (b + 1) * kBlockFrames), 2);
    std::vector<double> sorted = e;
    std::sort(sorted.begin(), sorted.end());
    const double floor = std::max(sorted.empty() ? 0.0 : sorted[blocks / 10], 1.0);
    const double loudest = sorted.empty() ? 0.0 : sorted.back();
    std::vector<bool> speaking(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        speaking[b] = e[b] >= 1000.0 * floor && e[b] >= loudest / 316.0;
    return speaking;
}

// The RMS of the speaking blocks.
inline double speakingRms(const Samples& speech)
{
    const auto speaking = speakingBlocks(speech);
    double e = 0.0;
    std::size_t n = 0;
    for (std::size_t b = 0; b < speaking.size(); ++b)
        if (speaking[b]) {
            e += std::pow(soundRms(speech, b * kBlockFrames, (b + 1) * kBlockFrames), 2);
            ++n;
        }
    return n ? std::sqrt(e / double(n)) : 0.0;
}

// `sound` with `speech` added from sample `at` (a whole block), its
// speaking blocks `snrDb` over the sound's RMS; as long as the longer of the two.
inline Samples withSpeech(const Samples& sound, const Samples& speech, std::size_t at, double snrDb)
{
    const double gain = soundRms(sound) * std::pow(10.0, snrDb / 20.0) / std::max(speakingRms(speech), 1e-9);
    Samples out(std::max(sound.size(), at + speech.size()), 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        long v = i < sound.size() ? sound[i] : 0;
        if (i >= at && i - at < speech.size())
            v += std::lround(speech[i - at] * gain);
        out[i] = std::int16_t(std::clamp(v, -32768L, 32767L));
    }
    return out;
}

struct SpeechHeard {
    double share = 0.0;     // of the speaking blocks, heard
    bool onsetHeard = false; // the first speaking block was heard (the pre-roll reached back to it)
    // From the first speaking block to the block that opened the gate for
    // it; none when the gate was open already (or never opened).
    std::optional<double> lateMs;
};

// The speech whose speaking blocks are `speaking`, mixed in from block `first` of what `h` heard.
inline SpeechHeard judgeSpeech(const Hearing& h, const std::vector<bool>& speaking, std::size_t first)
{
    SpeechHeard out;
    std::size_t n = 0, heard = 0;
    std::optional<std::size_t> onset;
    for (std::size_t b = 0; b < speaking.size() && first + b < h.blocks(); ++b)
        if (speaking[b]) {
            onset = onset.value_or(first + b);
            ++n;
            heard += h.heard[first + b] ? 1 : 0;
        }
    if (!onset)
        return out;
    out.share = n ? double(heard) / double(n) : 0.0;
    out.onsetHeard = h.heard[*onset];
    const bool openBefore = *onset > 0 && h.open[*onset - 1];
    for (const std::size_t o : h.openings)
        if (o >= *onset && !openBefore) {
            out.lateMs = double(o - *onset) * kBlockSeconds * 1000.0;
            break;
        }
    return out;
}

// A room sound or a piece of music alone, after a second of digital silence.
struct AloneHeard {
    double onsetSeconds = 0.0; // heard of the first second, the pre-roll reaching back before it included
    double laterShare = 0.0;   // heard of the rest
    double share = 0.0;        // heard of the whole sound
};

inline AloneHeard hearAlone(const Samples& sound)
{
    const std::size_t lead = std::size_t(kRate) / kBlockFrames;
    const Hearing h = hear(concat({silence(1.0), sound}));
    AloneHeard out;
    out.onsetSeconds = h.seconds(0, 2 * lead);
    out.laterShare = h.share(2 * lead, h.blocks());
    out.share = h.share(lead, h.blocks());
    return out;
}

// How much longer the gate stays open when `sound` sets in as `speech` ends
// than when silence follows it.
inline double extraAfterSpeech(const Samples& speech, const Samples& sound)
{
    const std::size_t end = speech.size() / kBlockFrames;
    const Hearing quiet = hear(concat({speech, silence(double(sound.size()) / kRate)}));
    const Hearing loud = hear(concat({speech, sound}));
    return loud.seconds(end, loud.blocks()) - quiet.seconds(end, quiet.blocks());
}

// `speech` mixed into `sound` from `leadSeconds` on, `snrDb` over it.
inline SpeechHeard hearSpeechIn(const Samples& sound, const Samples& speech, double leadSeconds, double snrDb)
{
    const std::size_t at = std::size_t(leadSeconds * kRate) / kBlockFrames * kBlockFrames;
    const Samples part(sound.begin(), sound.begin() + std::ptrdiff_t(std::min(sound.size(), at + speech.size())));
    return judgeSpeech(hear(withSpeech(part, speech, at, snrDb)), speakingBlocks(speech), at / kBlockFrames);
}

} // namespace mivo::test::voice
