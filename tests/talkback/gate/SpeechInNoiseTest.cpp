// The voice detector on real speech and real noise, both made once per test
// binary: a synthetic speaker (espeak-ng) and white, pink and brown noise
// (sox), steady and under a 3.5 Hz tremolo. Noise alone, judged per 10 ms
// frame of the detector's decision, must stay shut; speech 10 dB over the
// noise, judged through the gate, must be heard from its first word. The noise
// is sox's repeatable draw, cut into several three-second pieces: a rare
// chance opening shows up on every run or on none.

#include "GateHearing.h"

#include "talkback/gate/MISOLibVAD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Sound = std::vector<std::int16_t>;

constexpr std::uint32_t kSoundRate = 48000;
constexpr std::size_t kSoundFrame = kSoundRate / 100;
constexpr int kNoiseSeconds = 3;
// Enough pieces that a chance opening once in a few dozen tries is caught.
constexpr int kNoiseDraws = 6;
// Speech is heard over two pieces: piece 1 puts the loud phase of the
// tremolo on the first word, piece 18 the pink noise that hides its quiet
// start longest.
constexpr int kSpeechPieces[] = {1, 18};
constexpr int kNoisePieces = 19;

bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

Sound readRaw(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    Sound s;
    std::int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        s.push_back(v);
    return s;
}

// The sounds, made on first use in a temporary directory removed at exit.
class SoundFiles {
public:
    static SoundFiles& get()
    {
        static SoundFiles files;
        return files;
    }
    bool ok() const { return ok_; }
    const Sound& speech() const { return speech_; }
    // Piece `draw` (below kNoisePieces) of three seconds of `colour` noise ("white", "pink", "brown"), with or without tremolo.
    Sound noise(const std::string& colour, bool tremolo, int draw) const
    {
        const Sound& all = noise_.at(colour + (tremolo ? "-tremolo" : ""));
        const auto from = all.begin() + std::ptrdiff_t(draw) * kNoiseSeconds * kSoundRate;
        return Sound(from, from + kNoiseSeconds * kSoundRate);
    }

    ~SoundFiles()
    {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

private:
    SoundFiles()
    {
        if (!haveTool("espeak-ng") || !haveTool("sox"))
            return;
        std::string tmpl = (fs::temp_directory_path() / "mivo-speech-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        dir_ = tmpl;
        const std::string raw = " -r 48000 -c 1 -b 16 -e signed -t raw ";
        const std::string d = "'" + dir_.string() + "'/";
        bool fine = std::system(("espeak-ng -w " + d + "speech.wav \"Now, can you hear me? Camera two, move to the left "
                                 "and hold on the guest. Good, now stay there.\" >/dev/null 2>&1")
                                    .c_str())
                    == 0;
        fine = fine && std::system(("sox " + d + "speech.wav" + raw + d + "speech.raw 2>/dev/null").c_str()) == 0;
        for (const std::string colour : {"white", "pink", "brown"})
            for (const bool tremolo : {false, true}) {
                const std::string name = colour + (tremolo ? "-tremolo" : "");
                fine = fine && std::system(("sox -R -n" + raw + d + name + ".raw synth " + std::to_string(kNoiseSeconds * kNoisePieces) + " " + colour + "noise"
                                            + (tremolo ? " tremolo 3.5 90" : "") + " 2>/dev/null")
                                               .c_str())
                                   == 0;
                if (fine)
                    noise_[name] = readRaw(dir_ / (name + ".raw"));
            }
        if (fine)
            speech_ = readRaw(dir_ / "speech.raw");
        ok_ = fine && !speech_.empty() && noise_.size() == 6;
        for (const auto& [name, sound] : noise_)
            ok_ = ok_ && sound.size() >= std::size_t(kNoiseSeconds * kNoisePieces) * kSoundRate;
    }

    fs::path dir_;
    bool ok_ = false;
    Sound speech_;
    std::map<std::string, Sound> noise_;
};

double rmsOf(const Sound& s)
{
    double e = 0.0;
    for (const auto v : s)
        e += double(v) * v;
    return std::sqrt(e / double(s.size()));
}

Sound scaled(const Sound& s, double gain)
{
    Sound out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = std::int16_t(std::clamp(std::lround(s[i] * gain), -32768L, 32767L));
    return out;
}

// The detector's decision after each 10 ms frame.
std::vector<bool> decisions(const Sound& s)
{
    mivo::talkback::MISOLibVAD vad;
    std::vector<bool> out;
    for (std::size_t i = 0; i + kSoundFrame <= s.size(); i += kSoundFrame)
        out.push_back(vad.processAudio(s.data() + i, kSoundFrame, kSoundRate));
    return out;
}

struct Row {
    const char* colour;
    bool tremolo;
    double rms;
};

const Row kSoundRows[] = {
    {"white", false, 300}, {"white", false, 1000}, {"white", false, 3000},
    {"pink", false, 300},  {"pink", false, 1000},  {"pink", false, 3000},
    {"brown", false, 300}, {"brown", false, 1000}, {"brown", false, 3000},
    {"white", true, 300},  {"white", true, 1000},  {"white", true, 3000},
    {"pink", true, 300},   {"pink", true, 1000},   {"pink", true, 3000},
    {"brown", true, 300},  {"brown", true, 1000},  {"brown", true, 3000},
};

// How late the gate may open after the first voiced frame: the detector
// waits for evidence of a voice (a gliding pitch) for up to this, and the
// pre-roll, longer, carries the words' start.
constexpr double kMostLateMs = 200.0;

std::string nameOf(const Row& r)
{
    return std::string(r.colour) + (r.tremolo ? " with tremolo" : "") + " at RMS " + std::to_string(int(r.rms));
}

} // namespace

// Three seconds of noise alone, of each colour and loudness, steady or
// swelling three and a half times a second, opens the gate on at most 2 % of
// its frames, in every piece of the draw.
TEST(SpeechInNoise, NoiseAloneKeepsTheGateShut)
{
    const auto& files = SoundFiles::get();
    if (!files.ok())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech and noise (scripts/deps.sh installs them)";
    for (const auto& row : kSoundRows) {
        double worst = 0.0;
        for (int draw = 0; draw < kNoiseDraws; ++draw) {
            const Sound raw = files.noise(row.colour, row.tremolo, draw);
            const auto open = decisions(scaled(raw, row.rms / rmsOf(raw)));
            const double share = double(std::count(open.begin(), open.end(), true)) / double(open.size());
            EXPECT_LE(share, 0.02) << nameOf(row) << ", piece " << draw;
            worst = std::max(worst, share);
        }
        RecordProperty(nameOf(row) + " open", std::to_string(worst));
        std::printf("%-28s noise alone open at most %5.1f %%\n", nameOf(row).c_str(), 100.0 * worst);
    }
}

// The speaker 10 dB over each noise (voiced frames against the noise's RMS),
// after a second of the noise alone, through the gate as the talked-to
// participant hears it: at least 95 % of the voiced frames, the first among
// them (the pre-roll reaches back to it), the gate opening at most
// kMostLateMs after it.
TEST(SpeechInNoise, SpeechOverNoiseOpensTheGate)
{
    const auto& files = SoundFiles::get();
    if (!files.ok())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech and noise (scripts/deps.sh installs them)";
    const Sound& speech = files.speech();
    const auto voiced = mivo::test::voice::speakingBlocks(speech);
    ASSERT_GT(std::count(voiced.begin(), voiced.end(), true), 50) << "the speaker said too little";
    const double speechRms = mivo::test::voice::speakingRms(speech);
    const std::size_t lead = kSoundRate; // a second of noise before the speaker starts

    for (const auto& row : kSoundRows)
    for (const int draw : kSpeechPieces) {
        const Sound rawNoise = files.noise(row.colour, row.tremolo, draw);
        const Sound noise = scaled(rawNoise, row.rms / rmsOf(rawNoise));
        const Sound voice = scaled(speech, row.rms * std::sqrt(10.0) / speechRms);
        Sound mix(lead + voice.size());
        for (std::size_t i = 0; i < mix.size(); ++i) {
            const long v = long(noise[i % noise.size()]) + (i >= lead ? voice[i - lead] : 0);
            mix[i] = std::int16_t(std::clamp(v, -32768L, 32767L));
        }
        const auto heard = mivo::test::voice::judgeSpeech(mivo::test::voice::hear(mix), voiced, lead / kSoundFrame);
        EXPECT_GE(heard.share, 0.95) << nameOf(row) << ", piece " << draw;
        EXPECT_TRUE(heard.onsetHeard) << nameOf(row) << ", piece " << draw << ": the first word is clipped";
        ASSERT_TRUE(heard.lateMs) << nameOf(row) << ", piece " << draw << ": the gate was open before the speaker";
        EXPECT_LE(*heard.lateMs, kMostLateMs) << nameOf(row) << ", piece " << draw;
        std::printf("%-28s piece %d, speech +10 dB: voiced frames heard %5.1f %%, gate opened %+.0f ms\n", nameOf(row).c_str(), draw,
                    100.0 * heard.share, *heard.lateMs);
    }
}

// Noise that starts after a second of digital silence (a muted source, a
// virtual device) finds a detector that has learnt no colour yet: each
// colour and loudness opens the gate on at most 2 % of its frames, in every
// piece of the draw, whatever the phase of its start against the frames.
TEST(SpeechInNoise, NoiseStartingAfterDigitalSilenceKeepsTheGateShut)
{
    const auto& files = SoundFiles::get();
    if (!files.ok())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech and noise (scripts/deps.sh installs them)";
    constexpr int kPieces = 12;
    for (const char* colour : {"white", "pink", "brown"})
        for (const double rms : {300.0, 1000.0, 3000.0}) {
            const std::string name = std::string(colour) + " at RMS " + std::to_string(int(rms)) + " after silence";
            double worst = 0.0;
            for (int draw = 0; draw < kPieces; ++draw) {
                const Sound raw = files.noise(colour, false, draw);
                const Sound noise = scaled(raw, rms / rmsOf(raw));
                Sound s(kSoundRate + std::size_t(draw % 4) * 120, 0);
                s.insert(s.end(), noise.begin(), noise.end());
                const auto open = decisions(s);
                const double share = double(std::count(open.begin(), open.end(), true)) / double(open.size());
                EXPECT_LE(share, 0.02) << name << ", piece " << draw;
                worst = std::max(worst, share);
            }
            std::printf("%-34s open at most %5.1f %%\n", name.c_str(), 100.0 * worst);
        }
}

// A pink noise as its generator starts it, after a second of digital
// silence, at 60 starting points 5 ms apart: its lowest bins keep building
// up for a while after the detector has taken the new noise in as its
// background, and what stands out of it then must not start a voice.
TEST(SpeechInNoise, ANoiseJustTakenInStartsNoVoice)
{
    const auto& files = SoundFiles::get();
    if (!files.ok())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech and noise (scripts/deps.sh installs them)";
    const Sound first = files.noise("pink", false, 0); // the generator's first seconds
    const double gain = 1800.0 / rmsOf(first);
    int started = 0;
    for (int k = 0; k < 60; ++k) {
        const std::size_t from = std::size_t(k) * kSoundRate / 200;
        Sound s(kSoundRate, 0);
        for (std::size_t i = from; i < from + kSoundRate * 5 / 2; ++i)
            s.push_back(std::int16_t(std::clamp(std::lround(first[i] * gain), -32768L, 32767L)));
        const auto open = decisions(s);
        const bool voice = std::find(open.begin(), open.end(), true) != open.end();
        EXPECT_FALSE(voice) << "pink noise from " << 5 * k << " ms into its generator's start";
        started += voice ? 1 : 0;
    }
    std::printf("pink noise as its generator starts, after silence: voice started in %d of 60 pieces\n", started);
}

// Steady noise that sets in suddenly, after digital silence or over a quiet
// room tone, all at once or through a 50 ms fade, at any phase against the
// blocks: while the detector's picture of the noise still belongs to what
// came before, the new noise must not pass for a voice. The gate stays shut
// over the three seconds after the onset, in every piece of the draw.
TEST(SpeechInNoise, SteadyNoiseSettingInKeepsTheGateShut)
{
    const auto& files = SoundFiles::get();
    if (!files.ok())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech and noise (scripts/deps.sh installs them)";
    constexpr double kRoomRms = 20.0;
    const Sound roomRaw = files.noise("pink", false, kNoisePieces - 1);
    const Sound room = scaled(roomRaw, kRoomRms / rmsOf(roomRaw));
    for (const auto& row : kSoundRows)
        for (const bool overRoomTone : {false, true})
            for (const int fadeMs : {0, 50}) {
                const std::string name = nameOf(row) + (overRoomTone ? " over room tone" : " after silence") + ", fade "
                                         + std::to_string(fadeMs) + " ms";
                double worst = 0.0;
                for (int draw = 0; draw < kNoiseDraws; ++draw) {
                    const Sound raw = files.noise(row.colour, row.tremolo, draw);
                    const double gain = row.rms / rmsOf(raw);
                    // The onset anywhere in a block, not only at its start.
                    const std::size_t onset = kSoundRate + std::size_t(draw * 173 + fadeMs * 7) % kSoundFrame;
                    Sound s(onset + raw.size(), 0);
                    for (std::size_t i = 0; i < s.size() && overRoomTone; ++i)
                        s[i] = room[i % room.size()];
                    const double fadeFrames = fadeMs * kSoundRate / 1000.0;
                    for (std::size_t i = 0; i < raw.size(); ++i) {
                        const double fade = fadeMs > 0 ? std::min(1.0, double(i) / fadeFrames) : 1.0;
                        s[onset + i] = std::int16_t(std::clamp(std::lround(raw[i] * gain * fade) + s[onset + i], -32768L, 32767L));
                    }
                    const auto open = decisions(s);
                    const std::size_t from = onset / kSoundFrame;
                    const double share = double(std::count(open.begin() + std::ptrdiff_t(from), open.end(), true)) / double(open.size() - from);
                    EXPECT_LE(share, 0.02) << name << ", piece " << draw;
                    worst = std::max(worst, share);
                }
                std::printf("%-60s open at most %5.1f %%\n", name.c_str(), 100.0 * worst);
            }
}
