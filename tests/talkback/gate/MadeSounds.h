#pragma once
// Sounds made at run time by sox and espeak-ng, in a temporary folder of
// their own that goes with the object: a recipe is a shell command run in
// that folder which leaves `<name>.raw` there, 48 kHz mono signed 16-bit
// (`kRawOut` says so to sox). Nothing is stored: every run makes its sounds
// afresh from the recipes, so a detector cannot have been tuned on the
// bytes of a fixture.
//
//   MadeSounds shop;
//   const Samples hum = shop.make("hum", "sox -n" + std::string(kRawOut) + "hum.raw synth 5 sawtooth 50");
//   const Samples said = shop.make("ann", spoken("ann", "en+f3", 140, "Camera two, hold."));

#include "VoiceFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace mivo::test::voice {

// What sox is told about the sound it writes, between the input and the file name.
inline constexpr const char* kRawOut = " -r 48000 -c 1 -b 16 -e signed -t raw ";

class MadeSounds {
public:
    static bool toolsPresent()
    {
        return std::system("command -v sox >/dev/null 2>&1 && command -v espeak-ng >/dev/null 2>&1") == 0;
    }

    MadeSounds()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mivo-sounds-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            dir_ = tmpl;
    }
    ~MadeSounds()
    {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    MadeSounds(const MadeSounds&) = delete;
    MadeSounds& operator=(const MadeSounds&) = delete;

    // Runs `command` in the folder (its messages discarded); the samples of
    // `name`.raw, empty when the command failed or wrote nothing.
    Samples make(const std::string& name, const std::string& command) const
    {
        if (dir_.empty())
            return {};
        const std::string line = "cd '" + dir_.string() + "' && ( " + command + " ) >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            return {};
        std::ifstream in(dir_ / (name + ".raw"), std::ios::binary);
        Samples s;
        std::int16_t v;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v))
            s.push_back(v);
        return s;
    }

private:
    std::filesystem::path dir_;
};

// The recipe of `seconds` of sox's generators and `effects`, into
// `file`.raw at -6 dB. Several generators (`channels`) are made one a
// channel, and a `remix` among the effects mixes them down.
inline std::string synthesized(const std::string& file, int seconds, const std::string& effects, int channels = 1)
{
    if (channels == 1)
        return "sox -R -n" + std::string(kRawOut) + file + ".raw synth " + std::to_string(seconds) + " " + effects + " norm -6";
    return "sox -R -n -r 48000 -c " + std::to_string(channels) + " " + file + "-n.wav synth " + std::to_string(seconds) + " " + effects
           + " && sox " + file + "-n.wav" + kRawOut + file + ".raw norm -6";
}

// The first steps of a recipe: chords of four notes of `type` (each of
// `names` such as "C3 E3 G3 C4"), each lasting `seconds`, through `effects`,
// into <prefix>0.wav, <prefix>1.wav, ...
inline std::string chordFiles(const std::string& prefix, const std::string& type, double seconds, const std::vector<std::string>& names,
                              const std::string& effects)
{
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string synth;
        std::size_t from = 0;
        for (int n = 0; n < 4; ++n) {
            const std::size_t to = names[i].find(' ', from);
            synth += " " + type + " " + names[i].substr(from, to - from);
            from = to + 1;
        }
        const std::string c = prefix + std::to_string(i);
        s += "sox -n -r 48000 -c 4 " + c + "-4.wav synth " + std::to_string(seconds) + synth + " && sox " + c + "-4.wav -c 1 " + c
             + ".wav remix - " + effects + " && ";
    }
    return s;
}

// What one espeak-ng voice (and variant) says.
struct Utterance {
    const char* voice;
    const char* text;
};

// The recipe of `voice` (an espeak-ng voice and variant) saying `text` at
// `wordsPerMinute`, into `name`.raw. Taken to 48 kHz with sox's dither made
// repeatable (-R): else each run draws its own lowest bits, and a table
// would differ from run to run by more than a change to the detector.
inline std::string spoken(const std::string& name, const std::string& voice, int wordsPerMinute, const std::string& text)
{
    return "espeak-ng -v " + voice + " -s " + std::to_string(wordsPerMinute) + " -w " + name + ".wav \"" + text + "\" && sox "
           + "-R " + name + ".wav" + kRawOut + name + ".raw";
}

} // namespace mivo::test::voice
