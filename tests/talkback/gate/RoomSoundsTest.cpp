// The voice gate on the sounds of a real room and on instrumental music,
// made at test time with sox, and on speech by six espeak-ng voices, each
// slow and fast, mixed into every one of them at 0 and 5 dB. Judged through
// the real gate (GateHearing.h), as the talked-to participant hears it: the
// pre-roll and the tail count as heard.
//
// Room sounds, steady or changing slowly, never voice: at most 0.3 s heard
// at their onset after a second of silence, at most 2 % of what follows,
// and at most 0.3 s more than silence would give when one sets in as the
// speaker stops. Music without a voice: at most 20 % heard. Speech in any
// of them: at least 95 % of its speaking blocks heard, the first of them too.
//
// The benchmark bench_talkback_gate_sounds keeps a second set of sounds and
// voices apart from these, for the detector's figures.

#include "GateHearing.h"
#include "MadeSounds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace mivo::test::voice;

namespace {

constexpr int kSeconds = 16;

struct Recipe {
    const char* name;
    const char* file;
    std::string command; // leaves <file>.raw
    double rms;
};

// Steady or slowly changing room sounds.
const std::vector<Recipe>& roomRecipes()
{
    static const std::vector<Recipe> recipes = {
        // Air conditioning: pink noise through a steep 400 Hz low-pass, swelling slowly.
        {"rumble", "rumble", synthesized("rumble", kSeconds, "pinknoise vol 0.5 sinc -400 sinc -400 tremolo 0.15 60"), 1500},
        {"band noise", "band-noise", synthesized("band-noise", kSeconds, "whitenoise vol 0.5 sinc 500-2500"), 600},
        {"hum 50 Hz", "hum-50-hz", synthesized("hum-50-hz", kSeconds, "sawtooth 50 vol 0.5 lowpass -2 400"), 1000},
        {"hum 60 Hz", "hum-60-hz", synthesized("hum-60-hz", kSeconds, "sawtooth 60 vol 0.5 highpass 100 lowpass 700"), 1000},
        // A transformer's buzz at twice the mains frequency, odd harmonics.
        {"buzz 100 Hz", "buzz-100-hz", synthesized("buzz-100-hz", kSeconds, "square 100 vol 0.5 lowpass 3000"), 800},
        {"buzz 120 Hz", "buzz-120-hz", synthesized("buzz-120-hz", kSeconds, "sawtooth 120 vol 0.5 lowpass 2500"), 800},
        {"held tone", "held-tone", synthesized("held-tone", kSeconds, "sine 700"), 1200},
        {"held note", "held-note", synthesized("held-note", kSeconds, "triangle 196"), 1200},
        {"slow sweep", "slow-sweep", synthesized("slow-sweep", kSeconds, "sine 1000-1500"), 1200},
        // A fan: its air and its blades' tone at 87 Hz, wavering a little.
        {"fan", "fan",
         "sox -R -n -r 48000 -c 3 fan3.wav synth " + std::to_string(kSeconds)
             + " pinknoise sine 87 sine 174 vol 0.5 sinc 60-4000 tremolo 0.7 15 && sox fan3.wav" + kRawOut
             + "fan.raw remix 1v1,2v0.3,3v0.15 norm -6",
         800},
    };
    return recipes;
}

// The four chords C, Am, F and G.
const std::vector<std::string> kFourChords = {"C3 E3 G3 C4", "A2 E3 A3 C4", "F2 C3 F3 A3", "G2 D3 G3 B3"};

const std::vector<Recipe>& musicRecipes()
{
    static const std::vector<Recipe> recipes = {
        // An organ's chords, two seconds each, twice through.
        {"sustained chords", "chords",
         chordFiles("organ", "triangle", 2, kFourChords, "fade q 0.08 2 0.25")
             + "sox organ0.wav organ1.wav organ2.wav organ3.wav organ0.wav organ1.wav organ2.wav organ3.wav" + kRawOut
             + "chords.raw norm -6",
         2000},
        // Plucked chords on every beat with an arpeggio of eighths above.
        {"piano progression", "piano",
         chordFiles("plucked", "pluck", 0.5, kFourChords, "fade q 0.002 0.5 0.05 repeat 3")
             + "j=0; for n in C4 E4 G4 E4 A4 C5 E5 C5 F4 A4 C5 A4 G4 B4 D5 B4; do sox -n -r 48000 -c 1 n$j.wav synth 0.25 pluck $n "
               "fade q 0.002 0.25 0.03; j=$((j+1)); done; "
               "a=''; for k in 0 4 8 12; do for r in 1 2; do a=\"$a n$k.wav n$((k+1)).wav n$((k+2)).wav n$((k+3)).wav\"; done; done; "
               "sox $a arpeggio.wav && sox plucked0.wav plucked1.wav plucked2.wav plucked3.wav plucked.wav && "
               "sox -m -v 0.5 plucked.wav -v 0.35 arpeggio.wav"
             + kRawOut + "piano.raw repeat 1 lowpass 4000 norm -6",
         2000},
        // A tune of single plucked notes, each straight after the last.
        {"plucked tune", "tune",
         "j=0; for n in A3 C4 E4 A4 G4 E4 C4 D4 F4 A4 D5 C5 B3 D4 G4 B4; do sox -n -r 48000 -c 1 t$j.wav synth 0.25 pluck $n "
         "fade q 0.002 0.25 0.03; j=$((j+1)); done; a=''; for r in 1 2 3 4; do for k in $(seq 0 15); do a=\"$a t$k.wav\"; done; done; "
         "sox $a" + std::string(kRawOut) + "tune.raw norm -6",
         2000},
        // Kick, snare and hi-hat at 120 beats a minute over a plucked bass.
        {"drums and bass", "drums",
         std::string("sox -n kick.wav synth 0.3 sine 150:45 fade q 0.002 0.3 0.25 && "
                     "sox -R -n -c 2 snare2.wav synth 0.2 whitenoise sine 190 vol 0.5 && "
                     "sox snare2.wav -c 1 snare.wav remix 1v0.8,2v0.5 highpass 150 fade q 0.001 0.2 0.18 && "
                     "sox -R -n hat.wav synth 0.06 whitenoise vol 0.5 highpass 6000 fade q 0.001 0.06 0.05 && "
                     "sox -n bass.wav synth 0.5 pluck A1 fade q 0.005 0.5 0.1 && m=''; "
                     "for t in 0 1.0 1.25; do sox kick.wav k$t.wav pad $t; m=\"$m -v 0.3 k$t.wav\"; done; "
                     "for t in 0.5 1.5; do sox snare.wav s$t.wav pad $t; m=\"$m -v 0.3 s$t.wav\"; done; "
                     "for t in 0 0.25 0.5 0.75 1.0 1.25 1.5 1.75; do sox hat.wav h$t.wav pad $t; m=\"$m -v 0.1 h$t.wav\"; done; "
                     "for t in 0 0.5 1.0 1.5; do sox bass.wav b$t.wav pad $t; m=\"$m -v 0.25 b$t.wav\"; done; "
                     "sox -m $m bar.wav trim 0 2 && sox bar.wav")
             + kRawOut + "drums.raw repeat 7 norm -6",
         2000},
    };
    return recipes;
}

const Utterance kVoices[] = {
    {"en+m3", "Now, can you hear me? Camera two, move to the left and hold on the guest."},
    {"en+f3", "Stand by for the next segment, we are live in ten seconds."},
    {"en-us+m1", "Good, now stay there and keep the shot wide."},
    {"en-gb-scotland+f2", "Bring the music down and cue the presenter."},
    {"en+klatt3", "Ready camera three, and take it."},
    {"en-029+m5", "Thanks everyone, that was a clean run."},
};
constexpr int kSlow = 120, kFast = 210;

// Every sound and every clip of speech, made once per test binary.
class Sounds {
public:
    static const Sounds& get()
    {
        static const Sounds sounds;
        return sounds;
    }
    bool ok() const { return ok_; }
    const Samples& sound(const std::string& name) const { return sounds_.at(name); }
    // Each voice slow, then fast.
    const std::vector<Samples>& speech() const { return speech_; }
    std::string speechName(std::size_t i) const
    {
        return std::string(kVoices[i / 2].voice) + (i % 2 ? " fast" : " slow");
    }

private:
    Sounds()
    {
        if (!MadeSounds::toolsPresent())
            return;
        ok_ = true;
        for (const auto* list : {&roomRecipes(), &musicRecipes()})
            for (const auto& r : *list) {
                const Samples s = shop_.make(r.file, r.command);
                ok_ = ok_ && s.size() >= std::size_t(kSeconds) * kRate;
                sounds_[r.name] = atRms(s, r.rms);
            }
        int i = 0;
        for (const auto& v : kVoices)
            for (const int wpm : {kSlow, kFast}) {
                const std::string name = "speech" + std::to_string(i++);
                speech_.push_back(shop_.make(name, spoken(name, v.voice, wpm, v.text)));
                ok_ = ok_ && speech_.back().size() > std::size_t(kRate);
            }
    }
    MadeSounds shop_;
    bool ok_ = false;
    std::map<std::string, Samples> sounds_;
    std::vector<Samples> speech_;
};

#define NEED_SOUNDS()                                                                                                          \
    if (!Sounds::get().ok())                                                                                                   \
    GTEST_SKIP() << "sox and espeak-ng are needed to make the sounds (scripts/deps.sh installs them)"

} // namespace

// After a second of digital silence, each room sound: at most 0.3 s heard
// in its first second, at most 2 % of the rest.
TEST(RoomSounds, SteadyRoomSoundsKeepItShut)
{
    NEED_SOUNDS();
    for (const auto& r : roomRecipes()) {
        const AloneHeard a = hearAlone(Sounds::get().sound(r.name));
        EXPECT_LE(a.onsetSeconds, 0.3) << r.name;
        EXPECT_LE(a.laterShare, 0.02) << r.name;
        std::printf("%-18s onset %4.2f s heard, then %5.1f %%\n", r.name, a.onsetSeconds, 100.0 * a.laterShare);
    }
}

// A room sound that sets in as the speaker stops keeps the gate open at
// most 0.3 s longer than silence would.
TEST(RoomSounds, ARoomSoundSettingInAfterSpeechKeepsItOpenNoLonger)
{
    NEED_SOUNDS();
    const auto& sounds = Sounds::get();
    std::size_t clip = 0;
    for (const auto& r : roomRecipes()) {
        const Samples& s = sounds.sound(r.name);
        const double extra = extraAfterSpeech(sounds.speech()[clip], Samples(s.begin(), s.begin() + 4 * kRate));
        EXPECT_LE(extra, 0.3) << r.name << " after " << sounds.speechName(clip);
        std::printf("%-18s after %-26s %+5.2f s\n", r.name, sounds.speechName(clip).c_str(), extra);
        clip = (clip + 1) % sounds.speech().size();
    }
}

// Instrumental music is heard at most 20 % of its length.
TEST(RoomSounds, MusicWithoutAVoiceOpensItLittle)
{
    NEED_SOUNDS();
    for (const auto& r : musicRecipes()) {
        const AloneHeard a = hearAlone(Sounds::get().sound(r.name));
        EXPECT_LE(a.share, 0.20) << r.name;
        RecordProperty(std::string(r.name) + " heard", std::to_string(a.share));
        std::printf("%-18s heard %5.1f %%\n", r.name, 100.0 * a.share);
    }
}

// Every clip of speech, 0 and 5 dB over each sound after it has run a
// while: at least 95 % of the speaking blocks heard, and the first of them.
TEST(RoomSounds, SpeechInEachSoundOpensIt)
{
    NEED_SOUNDS();
    const auto& sounds = Sounds::get();
    for (const auto* list : {&roomRecipes(), &musicRecipes()})
        for (const auto& r : *list)
            for (const double snr : {0.0, 5.0}) {
                double least = 1.0, mean = 0.0, latest = 0.0;
                int onsets = 0;
                const std::size_t clips = sounds.speech().size();
                for (std::size_t i = 0; i < clips; ++i) {
                    // The speaker starts at another moment of the sound each time.
                    const double lead = 1.5 + 0.37 * double(i);
                    const SpeechHeard h = hearSpeechIn(sounds.sound(r.name), sounds.speech()[i], lead, snr);
                    const std::string what = sounds.speechName(i) + " at " + std::to_string(int(snr)) + " dB in " + r.name;
                    EXPECT_GE(h.share, 0.95) << what;
                    EXPECT_TRUE(h.onsetHeard) << what << ": the first word is clipped";
                    least = std::min(least, h.share);
                    mean += h.share / double(clips);
                    onsets += h.onsetHeard ? 1 : 0;
                    latest = std::max(latest, h.lateMs.value_or(0.0));
                }
                std::printf("%-18s speech at %d dB: heard at least %5.1f %%, %5.1f %% on average, %d/%zu first words, opened at most %3.0f ms "
                            "late\n",
                            r.name, int(snr), 100.0 * least, 100.0 * mean, onsets, clips, latest);
            }
}
