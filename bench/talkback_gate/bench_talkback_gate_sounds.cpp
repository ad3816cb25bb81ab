// The talkback voice gate on a set of sounds and voices that no test uses,
// made at run time with sox and espeak-ng: room sounds (rumble, band-limited
// noise, hum and buzz of 50 and 60 Hz mains, held and swept tones, fans),
// instrumental music, a crowd's babble, and speech by six other voices, slow
// and fast, mixed into each at 0 and 5 dB. Kept apart so that the figures
// say how the detector does on sounds it was not made to pass.
//
// First it prints the whole table, judged through the real gate as the
// talked-to participant hears it (tests/talkback/gate/GateHearing.h):
//   onset_s     heard of a sound's first second after digital silence
//               (the pre-roll reaching back included; bound for room sounds 0.3 s)
//   later_%     heard of the rest (room sounds: at most 2 %)
//   whole_%     heard of the whole sound (music: at most 20 %)
//   after_s     heard beyond what silence gives when the sound sets in as a
//               speaker stops (at most 0.3 s)
//   speech at 0 and 5 dB, over the twelve clips: the least and the mean
//               share of speaking blocks heard (at least 95 %), how many
//               first speaking blocks were heard, and the latest opening
//               after the first speaking block (the pre-roll is 250 ms)
// Then the detector's cost on some of them (Google Benchmark): a pass over
// the whole sound, counter per_block the mean per 10 ms block,
// p99_block_us and max_block_us the 99th percentile and the slowest block
// of the passes (on a busy machine the slowest is mostly another's work).

#include "talkback/gate/GateHearing.h"
#include "talkback/gate/MadeSounds.h"

#include "talkback/gate/MISOLibVAD.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace mivo::test::voice;

namespace {

constexpr int kSeconds = 20;

struct Recipe {
    const char* name;
    const char* file;
    std::string command; // leaves <file>.raw
    double rms;
    enum Kind { Room, Music, Crowd } kind;
};

// Notes of `type` lasting `seconds` each, into <prefix>0.wav, <prefix>1.wav, ... through `effects`.
std::string notes(const std::string& prefix, const std::string& type, double seconds, const std::vector<std::string>& names,
                  const std::string& effects)
{
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i)
        s += "sox -n -r 48000 -c 1 " + prefix + std::to_string(i) + ".wav synth " + std::to_string(seconds) + " " + type + " "
             + names[i] + " " + effects + " && ";
    return s;
}

std::string list(const std::string& prefix, int count, int times = 1)
{
    std::string s;
    for (int t = 0; t < times; ++t)
        for (int i = 0; i < count; ++i)
            s += " " + prefix + std::to_string(i) + ".wav";
    return s;
}

const std::vector<Recipe>& recipes()
{
    static const std::vector<Recipe> all = {
        {"duct rumble", "duct", synthesized("duct", kSeconds, "brownnoise vol 0.5 lowpass -2 250 lowpass -2 250 lowpass -2 250 tremolo 0.08 50"), 2000, Recipe::Room},
        {"high band noise", "band", synthesized("band", kSeconds, "pinknoise vol 0.5 sinc 1000-4000"), 500, Recipe::Room},
        {"hum 50 Hz odd", "hum50", synthesized("hum50", kSeconds, "square 50 vol 0.5 lowpass 1000"), 900, Recipe::Room},
        {"hum 60 Hz lines", "hum60", synthesized("hum60", kSeconds, "sine 60 sine 120 sine 180 sine 300 remix 1v1,2v0.6,3v0.4,4v0.2", 4), 900, Recipe::Room},
        {"buzz 150 Hz", "buzz150", synthesized("buzz150", kSeconds, "square 150 vol 0.5 lowpass 2000 highpass 100"), 700, Recipe::Room},
        {"buzz 180 Hz", "buzz180", synthesized("buzz180", kSeconds, "sawtooth 180 vol 0.5 lowpass -2 1200"), 700, Recipe::Room},
        {"held tone 1.8 kHz", "tone", synthesized("tone", kSeconds, "sine 1800"), 1000, Recipe::Room},
        {"held note D4", "note", synthesized("note", kSeconds, "sawtooth D4 vol 0.5 lowpass 3000"), 1000, Recipe::Room},
        {"sweep 400-250 Hz", "sweep", synthesized("sweep", kSeconds, "sine 400-250"), 1000, Recipe::Room},
        {"harmonic sweep", "hsweep", synthesized("hsweep", kSeconds, "sawtooth 180-210 vol 0.5 lowpass 2500"), 1000, Recipe::Room},
        {"extractor fan", "extractor",
         synthesized("extractor", kSeconds, "whitenoise sine 120 sine 240 vol 0.5 lowpass 2500 tremolo 1.1 25 remix 1v1,2v0.4,3v0.2", 3), 900,
         Recipe::Room},
        {"projector fan", "projector", synthesized("projector", kSeconds, "pinknoise sine 2300 vol 0.5 highpass 300 remix 1v1,2v0.1", 2), 600,
         Recipe::Room},
        // Sine pads, Dm Bb F C, three seconds each with a slow attack.
        {"pad chords", "pads",
         chordFiles("pad", "sine", 3, {"D3 A3 D4 F4", "A#2 F3 A#3 D4", "F2 C3 F3 A3", "C3 G3 C4 E4"}, "fade q 0.4 3 0.6")
             + "sox" + list("pad", 4, 2) + kRawOut + "pads.raw trim 0 20 norm -6",
         1800, Recipe::Music},
        // Single plucked notes, 0.2 s each, over Em C G D.
        {"plucked arpeggio", "arp",
         notes("arp", "pluck", 0.2,
               {"E3", "G3", "B3", "E4", "B3", "G3", "C3", "E3", "G3", "C4", "G3", "E3", "G3", "B3", "D4", "G4", "D4", "B3", "D3",
                "F#3", "A3", "D4", "A3", "F#3"},
               "fade q 0.002 0.2 0.02")
             + "sox" + list("arp", 24, 5) + kRawOut + "arp.raw trim 0 20 norm -6",
         1800, Recipe::Music},
        // A waltz: a plucked bass on the first beat, chords on the others, 0.4 s a beat.
        {"waltz", "waltz",
         notes("wb", "pluck", 0.4, {"D2", "G2", "A2", "D2"}, "fade q 0.003 0.4 0.05")
             + chordFiles("wc", "pluck", 0.4, {"D3 F#3 A3 D4", "G3 B3 D4 G4", "A3 C#4 E4 A4", "D3 F#3 A3 D4"}, "fade q 0.003 0.4 0.05")
             + "sox wb0.wav wc0.wav wc0.wav wb1.wav wc1.wav wc1.wav wb2.wav wc2.wav wc2.wav wb3.wav wc3.wav wc3.wav bar.wav && sox bar.wav"
             + kRawOut + "waltz.raw repeat 5 trim 0 20 norm -6",
         1800, Recipe::Music},
        // Drums at 96 beats a minute: a deeper kick, a clap, a shaker, a tom fill.
        {"drums 96 bpm", "drums",
         std::string("sox -n kick.wav synth 0.35 sine 120:50 fade q 0.002 0.35 0.3 && "
                     "sox -R -n clap.wav synth 0.15 whitenoise vol 0.5 sinc 900-3000 fade q 0.001 0.15 0.14 && "
                     "sox -R -n shake.wav synth 0.08 whitenoise vol 0.5 highpass 4000 fade q 0.01 0.08 0.06 && "
                     "sox -n tom.wav synth 0.25 sine 220:140 fade q 0.002 0.25 0.22 && m=''; "
                     "for t in 0 0.9375 1.25; do sox kick.wav k$t.wav pad $t; m=\"$m -v 0.3 k$t.wav\"; done; "
                     "for t in 0.625 1.875; do sox clap.wav c$t.wav pad $t; m=\"$m -v 0.3 c$t.wav\"; done; "
                     "for t in 0.3125 0.9375 1.5625 2.1875; do sox shake.wav s$t.wav pad $t; m=\"$m -v 0.12 s$t.wav\"; done; "
                     "for t in 2.0 2.15 2.3; do sox tom.wav t$t.wav pad $t; m=\"$m -v 0.25 t$t.wav\"; done; "
                     "sox -m $m bar.wav trim 0 2.5 && sox bar.wav")
             + kRawOut + "drums.raw repeat 7 trim 0 20 norm -6",
         1800, Recipe::Music},
        // A flute-like tune, one note at a time, 0.4 s each with soft edges.
        {"sine melody", "melody",
         notes("mel", "sine", 0.4, {"E4", "G4", "A4", "B4", "A4", "G4", "E4", "D4", "E4", "G4", "A4", "A4"}, "fade h 0.05 0.4 0.08")
             + "sox" + list("mel", 12, 5) + kRawOut + "melody.raw trim 0 20 norm -6",
         1500, Recipe::Music},
    };
    return all;
}

const Utterance kVoices[] = {
    {"en+Andy", "Cue the band, then go to camera one."},
    {"en-us+Annie", "Can you lower the lights a little on the stage?"},
    {"en+f5", "Hold that, we have a problem with the second microphone."},
    {"en-gb-x-rp+m7", "Lovely, back to the wide shot in three, two, one."},
    {"en+Gene", "Tell the guest to look at the red light."},
    {"en+Linda", "We are clear, everyone can relax for five minutes."},
};
constexpr int kSlow = 130, kFast = 230;

const Utterance kCrowd[] = {
    {"en+m1", "So I told him that the train would be late again, and he just laughed about it."},
    {"en+f2", "Have you tried the new place on the corner? The soup is wonderful but the bread is better."},
    {"en-us+m4", "We should leave before the rain starts, the roads get terrible after six."},
    {"en+f4", "My sister is coming next week with the children, so the house will be full."},
    {"en-gb-x-gbclan+m2", "It was the best match of the season, nobody expected that goal at the end."},
    {"en+croak", "Did anyone see where I put my keys? I had them a minute ago near the door."},
};

struct Made {
    bool ok = false;
    std::map<std::string, Samples> sounds;
    std::vector<Samples> speech;
    std::vector<std::string> speechNames;
};

const Made& made()
{
    static const Made m = [] {
        Made m;
        if (!MadeSounds::toolsPresent())
            return m;
        MadeSounds shop;
        m.ok = true;
        for (const auto& r : recipes()) {
            const Samples s = shop.make(r.file, r.command);
            if (s.size() < std::size_t(kSeconds - 1) * kRate)
                std::fprintf(stderr, "could not make %s\n", r.name);
            m.ok = m.ok && !s.empty();
            m.sounds[r.name] = atRms(s, r.rms);
        }
        // Babble: the six talkers at RMS 400 each, over and over.
        Samples babble(std::size_t(kSeconds) * kRate, 0);
        int i = 0;
        for (const auto& v : kCrowd) {
            const std::string name = "crowd" + std::to_string(i);
            const Samples s = atRms(shop.make(name, spoken(name, v.voice, 160, v.text)), 400);
            m.ok = m.ok && !s.empty();
            for (std::size_t k = 0; k < babble.size() && !s.empty(); ++k)
                babble[k] = std::int16_t(std::clamp(babble[k] + long(s[(k + std::size_t(i) * 7919) % s.size()]), -32768L, 32767L));
            ++i;
        }
        m.sounds["crowd babble"] = babble;
        i = 0;
        for (const auto& v : kVoices)
            for (const int wpm : {kSlow, kFast}) {
                const std::string name = "speech" + std::to_string(i++);
                m.speech.push_back(shop.make(name, spoken(name, v.voice, wpm, v.text)));
                m.speechNames.push_back(std::string(v.voice) + (wpm == kSlow ? " slow" : " fast"));
                m.ok = m.ok && m.speech.back().size() > std::size_t(kRate);
            }
        return m;
    }();
    return m;
}

struct SpeechRow {
    double least = 1.0, mean = 0.0, latest = 0.0;
    int onsets = 0;
};

// With --clips, each clip whose first word was clipped or whose speech was
// heard less than 95 %, under the table.
bool gClips = false;
std::string gClipLines;

SpeechRow speechIn(const std::string& name, const Samples& sound, double snr)
{
    const Made& m = made();
    SpeechRow row;
    for (std::size_t i = 0; i < m.speech.size(); ++i) {
        const SpeechHeard h = hearSpeechIn(sound, m.speech[i], 1.7 + 0.41 * double(i), snr);
        if (gClips && (!h.onsetHeard || h.share < 0.95)) {
            char line[200];
            std::snprintf(line, sizeof line, "%-18s %2.0f dB  %-22s heard %5.1f %%, first word %s, opened %4.0f ms late\n", name.c_str(), snr,
                          m.speechNames[i].c_str(), 100.0 * h.share, h.onsetHeard ? "heard  " : "clipped", h.lateMs.value_or(-1.0));
            gClipLines += line;
        }
        row.least = std::min(row.least, h.share);
        row.mean += h.share / double(m.speech.size());
        row.onsets += h.onsetHeard ? 1 : 0;
        row.latest = std::max(row.latest, h.lateMs.value_or(0.0));
    }
    return row;
}

void printTable()
{
    const Made& m = made();
    std::printf("%-18s %8s %8s %8s %8s | %-31s | %-31s\n", "sound", "onset_s", "later_%", "whole_%", "after_s",
                "speech 0 dB: least mean onsets late", "speech 5 dB: least mean onsets late");
    std::vector<std::pair<std::string, Recipe::Kind>> rows;
    for (const auto& r : recipes())
        rows.emplace_back(r.name, r.kind);
    rows.emplace_back("crowd babble", Recipe::Crowd);
    std::size_t clip = 0;
    for (const auto& [name, kind] : rows) {
        const Samples& s = m.sounds.at(name);
        const AloneHeard a = hearAlone(s);
        const double after = extraAfterSpeech(m.speech[clip], Samples(s.begin(), s.begin() + 4 * kRate));
        clip = (clip + 1) % m.speech.size();
        std::printf("%-18s %8.2f %8.1f %8.1f %+8.2f", name.c_str(), a.onsetSeconds, 100.0 * a.laterShare, 100.0 * a.share, after);
        for (const double snr : {0.0, 5.0}) {
            const SpeechRow r = speechIn(name, s, snr);
            std::printf(" | %5.1f %5.1f %5d/%-2zu %5.0fms", 100.0 * r.least, 100.0 * r.mean, r.onsets, m.speech.size(), r.latest);
        }
        std::printf("   %s\n", kind == Recipe::Room ? "room" : kind == Recipe::Music ? "music" : "babble (arguable)");
        std::fflush(stdout);
    }
    if (gClips)
        std::printf("\nclips clipped or under 95 %%:\n%s", gClipLines.c_str());
}

// The detector alone over a whole sound (`name`, or speech 0 dB over it
// when `withSpeech`), block by block: time per block, and the slowest.
void BM_DetectorPerBlock(benchmark::State& state, const std::string& name, bool speech)
{
    const Made& m = made();
    if (!m.ok) {
        state.SkipWithError("sox and espeak-ng are needed");
        return;
    }
    const Samples& sound = m.sounds.at(name);
    const Samples in = speech ? withSpeech(sound, m.speech[3], kRate, 0.0) : sound;
    const std::size_t blocks = in.size() / kBlockFrames;
    double slowest = 0.0;
    std::vector<double> times;
    times.reserve(blocks * 64);
    for (auto _ : state) {
        mivo::talkback::MISOLibVAD vad;
        const auto t0 = std::chrono::steady_clock::now();
        auto last = t0;
        for (std::size_t b = 0; b < blocks; ++b) {
            benchmark::DoNotOptimize(vad.processAudio(in.data() + b * kBlockFrames, std::uint32_t(kBlockFrames), kRate));
            const auto now = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(now - last).count();
            slowest = std::max(slowest, us);
            if (times.size() < times.capacity())
                times.push_back(us);
            last = now;
        }
        state.SetIterationTime(std::chrono::duration<double>(last - t0).count());
    }
    // Seconds per block (printed with its unit prefix, "u" for microseconds).
    state.counters["per_block"] = benchmark::Counter(double(blocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["max_block_us"] = slowest;
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() * 99 / 100), times.end());
        state.counters["p99_block_us"] = times[times.size() * 99 / 100];
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        gClips = gClips || std::string(argv[i]) == "--clips";
    if (!made().ok) {
        std::fprintf(stderr, "sox and espeak-ng are needed to make the sounds\n");
        return 1;
    }
    printTable();
    for (const auto& [name, speech] : std::vector<std::pair<std::string, bool>>{
             {"duct rumble", false}, {"hum 60 Hz lines", false}, {"waltz", false}, {"drums 96 bpm", false}, {"waltz", true},
             {"crowd babble", false}})
        benchmark::RegisterBenchmark(("BM_DetectorPerBlock/" + name + (speech ? " + speech" : "")).c_str(),
                                     [name = name, speech = speech](benchmark::State& s) { BM_DetectorPerBlock(s, name, speech); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
