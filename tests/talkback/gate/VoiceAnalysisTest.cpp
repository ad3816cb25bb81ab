// Where the analysis looks for a pitch beneath a sound's partials: only
// under partials that hold their place and die away (a plucked or struck
// note, too short for the background to take in), never under a sound that
// holds them steady. A hum or a buzz just set in stands out of the
// background for its first 0.2 s; stray pitches found beneath its steady
// partials then chained into a glide and opened the gate after a speaker
// stopped, now and then, by the lowest bits of the speech before it.

#include "GateHearing.h"
#include "MadeSounds.h"

#include "talkback/gate/VoiceAnalysis.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace mivo::talkback;
using namespace mivo::test::voice;

namespace {

// Frames of `sound`, after a second of silence, in which a pitch was found beneath its partials.
int framesWithAPitchBeneath(const Samples& sound)
{
    const Samples s = concat({silence(1.0), sound});
    const auto analysis = std::make_unique<VoiceAnalysis>();
    int n = 0;
    for (std::size_t at = 0; at + kBlockFrames <= s.size(); at += kBlockFrames)
        n += analysis->analyse(s.data() + at).beneath.pitchHz > 0.0f ? 1 : 0;
    return n;
}

} // namespace

TEST(VoiceAnalysis, LooksBeneathOnlyPartialsThatDieAway)
{
    if (!MadeSounds::toolsPresent())
        GTEST_SKIP() << "sox is needed to make the sounds (scripts/deps.sh installs it)";
    struct Case {
        const char* name;
        const char* synth;
        bool dying;
    };
    const Case cases[] = {
        {"buzz, sawtooth 120 Hz", "sawtooth 120 lowpass 1500", false},
        {"buzz, square 100 Hz", "square 100 vol 0.5 lowpass 2500", false},
        {"plucked D3", "pluck 147", true},
        {"plucked A3", "pluck 220", true},
    };
    MadeSounds shop;
    int i = 0;
    for (const Case& c : cases) {
        const std::string file = "s" + std::to_string(i++);
        const Samples sound = shop.make(file, "sox -R -n" + std::string(kRawOut) + file + ".raw synth 3 " + c.synth + " norm -6");
        ASSERT_GT(sound.size(), std::size_t(2 * kRate)) << c.name;
        const int beneath = framesWithAPitchBeneath(atRms(sound, 900));
        if (c.dying)
            EXPECT_GE(beneath, 3) << c.name;
        else
            EXPECT_LE(beneath, 1) << c.name;
    }
}
