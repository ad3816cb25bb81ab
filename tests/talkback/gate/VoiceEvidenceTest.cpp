// When the detector's evidence calls a run of frames a voice, fed frames
// whose features are set here: two harmonic sounds taking turns to win the
// frames (a voice heard in short stretches between the notes of a tune, two
// notes of an arpeggio, a noise's stray pitch). The sounds themselves are
// judged in RoomSoundsTest and SpeechInNoiseTest; this pins down how the
// pitch tracks follow them.

#include "talkback/gate/VoiceEvidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace mivo::talkback;

namespace {

// A clearly voiced frame at `pitchHz`: a harmonic sound well over its background.
VoiceFrame voicedAt(float pitchHz)
{
    VoiceFrame f;
    f.levelDb = 60.0f;
    f.backgroundDb = 50.0f;
    f.foregroundDb = 58.0f;
    f.contrastDb = 15.0f;
    f.pitchHz = pitchHz;
    f.harmonicity = 0.9f;
    f.partials = 6;
    f.partialShare = 0.9f;
    f.upperShare = 0.8f;
    return f;
}

// `frames` frames of one sound: a held pitch, or one gliding by `perFrame`
// (log ratio) from where it was at frame `from` of the whole sequence.
struct Stretch {
    int frames;
    float pitchHz;
    float perFrame = 0.0f;
    // How the sound's partials lie (VoiceFrame's fields of the same names).
    float upperShare = 0.8f;
    float partialShare = 0.9f;
    float harmonicity = 0.9f;
};

struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    bool voice;
};

// A glide is timed by the sequence's frame count, so a voice's pitch goes
// on moving while a note holds the frames.
bool heardAsVoice(const std::vector<Stretch>& stretches)
{
    VoiceEvidence e;
    int frame = 0;
    bool started = false;
    for (const Stretch& s : stretches)
        for (int i = 0; i < s.frames; ++i, ++frame) {
            VoiceFrame f = voicedAt(s.pitchHz * std::exp(s.perFrame * float(frame)));
            f.upperShare = s.upperShare;
            f.partialShare = s.partialShare;
            f.harmonicity = s.harmonicity;
            started = e.update(f) == VoiceEvidence::Change::Start || started;
        }
    return started;
}

} // namespace

TEST(VoiceEvidence, FollowsAVoiceBetweenTheNotesOfATune)
{
    constexpr float kGlide = 0.006f; // a voice's pitch rising steadily
    const Case cases[] = {
        // Three frames of the voice at a time, too few to judge a glide by,
        // between stretches of a held note at a pitch of its own.
        {"a voice gliding between a note's stretches",
         {{10, 220.0f}, {3, 130.0f, kGlide}, {6, 220.0f}, {3, 130.0f, kGlide}, {6, 220.0f}, {3, 130.0f, kGlide}, {6, 220.0f}},
         true},
        // Two notes of an arpeggio ringing in turn: each holds its pitch.
        {"two held notes taking turns",
         {{10, 196.0f}, {6, 262.0f}, {6, 196.0f}, {6, 262.0f}, {6, 196.0f}, {6, 262.0f}, {6, 196.0f}},
         false},
        // A note, another over it, then a third a little above the first:
        // the first held its pitch, so it jumped to the third, not glided.
        {"a held note, another, then one near the first", {{10, 183.0f}, {8, 162.0f}, {20, 199.0f}}, false},
        // A stray pitch (a noise's remainder) between two stretches of a
        // glide breaks it, as it would a single track.
        {"a stray pitch between two short glides",
         {{10, 220.0f}, {3, 130.0f, kGlide}, {1, 310.0f}, {3, 130.0f, kGlide}, {10, 220.0f}},
         false},
        // Longer than a voice stays hidden under a note: no glide across it.
        {"a glide hidden for a whole note",
         {{10, 220.0f}, {3, 130.0f, kGlide}, {25, 220.0f}, {3, 130.0f, kGlide}, {25, 220.0f}, {3, 130.0f, kGlide}, {10, 220.0f}},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heardAsVoice(c.stretches), c.voice) << c.name;
}

// A nasal (/n/, /m/) is mostly its fundamental: its pitch glides as the
// vowel's before it did, with its partials above the first weak. A voice
// whose vowel held its pitch ("Ca-" of "Can", nearly monotone) glides only in
// the nasal after it, and its evidence must not wait for the next vowel.
TEST(VoiceEvidence, HearsAGlideInTheNasalAfterAVowel)
{
    constexpr float kVowel = 210.0f; // held for six frames, then rising
    constexpr float kGlide = 0.004f;
    constexpr int kHeld = 6;
    const float from = kVowel * std::exp(-kGlide * float(kHeld)); // so the glide starts at the vowel's pitch
    constexpr float kMurmur = 0.27f;                              // of what stands out, above the first partial
    const Case cases[] = {
        {"a held vowel, then a gliding nasal", {{kHeld, kVowel}, {10, from, kGlide, kMurmur, 0.95f}}, true},
        // No vowel before it on the track showed a voice's upper partials.
        {"a gliding murmur alone", {{16, kVowel, kGlide, kMurmur, 0.95f}}, false},
        // A low noise's remainder around its lowest peak: much of what
        // stands out lies between the partials.
        {"a held vowel, then a gliding remainder with little in its partials",
         {{kHeld, kVowel}, {10, from, kGlide, kMurmur, 0.6f}},
         false},
        // The upper partials were seen only on a faintly voiced frame.
        {"a faint vowel, then a gliding nasal",
         {{kHeld, kVowel, 0.0f, 0.8f, 0.9f, 0.42f}, {10, from, kGlide, kMurmur, 0.95f}},
         false},
        // The vowel long gone from the track's last points.
        {"a held vowel, then a long held murmur, then its glide",
         {{kHeld, kVowel}, {12, kVowel, 0.0f, kMurmur, 0.95f}, {10, kVowel * std::exp(-kGlide * float(kHeld + 12)), kGlide, kMurmur, 0.95f}},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heardAsVoice(c.stretches), c.voice) << c.name;
}

// A voice's weak fundamental, hardly over its second partial, lets its pitch
// be found an octave low now and then: those frames are the track's own
// sound, a gap in it, not a stray pitch that breaks it. A lower voice under
// a note, its pitch not quite half the note's, is a sound of its own.
TEST(VoiceEvidence, TakesAPitchFoundAnOctaveLowAsAGapInTheTrack)
{
    constexpr float kGlide = 0.004f;
    constexpr int kHeld = 6;
    auto at = [](int frame) { return 210.0f * std::exp(kGlide * float(frame - kHeld)); }; // the glide's pitch at a frame
    const Case cases[] = {
        // Held, two frames found an octave low, then four frames of its
        // glide: too few for a track of their own.
        {"a voice found an octave low for two frames",
         {{kHeld, 210.0f}, {2, at(kHeld) / 2.0f, 0.0f}, {4, at(0), kGlide}},
         true},
        // A voice gliding between a note's stretches at 5 % off half of the
        // note's pitch: followed as in the tune above, not taken for the note.
        {"a voice a little off an octave under a note",
         {{10, 220.0f}, {3, 116.0f, 0.006f}, {6, 220.0f}, {3, 116.0f, 0.006f}, {6, 220.0f}, {3, 116.0f, 0.006f}, {6, 220.0f}},
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heardAsVoice(c.stretches), c.voice) << c.name;
}

namespace {

// Whether frames at these pitches (one a frame; 0: as loud, but no clear pitch) start a voice.
bool pitchesHeardAsVoice(const std::vector<float>& hz)
{
    VoiceEvidence e;
    bool started = false;
    for (const float f : hz) {
        VoiceFrame frame = voicedAt(f);
        if (f <= 0.0f)
            frame.harmonicity = 0.0f;
        started = e.update(frame) == VoiceEvidence::Change::Start || started;
    }
    return started;
}

std::vector<float> then(std::vector<float> first, const std::vector<float>& next)
{
    first.insert(first.end(), next.begin(), next.end());
    return first;
}

} // namespace

// While one plucked note follows another, the analysis window holds both for
// a few frames and the pitch found slides from the old note to the new, then
// holds: the pitches as the detector found them in an arpeggio and a quicker
// tune. A voice's pitch moves on, even where it rests a moment.
TEST(VoiceEvidence, TellsANoteChangingFromAVoiceGliding)
{
    struct Pitches {
        const char* name;
        std::vector<float> hz;
        bool voice;
    };
    const std::vector<float> note(20, 199.0f);
    std::vector<float> dying;
    for (int i = 0; i < 20; ++i)
        dying.push_back(163.5f * std::exp(-0.0003f * float(i)));
    const Pitches cases[] = {
        // The new note on a track of its own: it slides in from above and holds.
        {"a note over a held one, settling from above", then(note, {252.2f, 248.8f, 246.7f, 246.8f, 246.8f, 246.8f, 246.8f, 246.8f}),
         false},
        // The same track: it leaves the held pitch and slides to the next note's.
        {"a held note sliding down to the next",
         then(std::vector<float>(20, 105.8f), {106.0f, 0.0f, 97.5f, 96.1f, 91.7f, 91.6f, 91.6f, 91.6f, 91.6f}), false},
        {"a held note rising out as the next sets in",
         then(std::vector<float>(20, 147.2f), {151.0f, 155.6f, 160.1f, 164.2f, 167.5f, 167.5f, 167.5f, 167.5f}), false},
        // A note's pitch as found drifts down a little as it dies away, then slides into the next.
        {"a dying note sliding out as the next sets in", then(dying, {162.19f, 161.24f, 159.88f, 198.3f, 198.3f, 198.3f, 198.3f, 198.3f}),
         false},
        {"a voice rising and turning over after a note",
         then(note, {110.0f, 111.2f, 112.6f, 113.8f, 114.9f, 115.8f, 115.8f, 115.4f, 114.8f, 113.9f, 112.8f, 111.6f}), true},
        {"a voice falling steadily", then(note, {130.0f, 129.0f, 128.0f, 127.0f, 126.0f, 125.0f, 124.0f, 123.0f, 122.0f, 121.0f}), true},
        // A voice resting three frames in a rise, as espeak-ng's did.
        {"a voice resting a moment in its rise",
         {211.5f, 212.3f, 211.9f, 211.9f, 212.0f, 213.8f, 213.6f, 215.0f, 216.5f, 218.0f, 219.0f, 220.3f, 221.5f, 222.5f}, true},
    };
    for (const Pitches& c : cases)
        EXPECT_EQ(pitchesHeardAsVoice(c.hz), c.voice) << c.name;
}

// A voice under plucked notes, heard beneath a note's dying partials: a frame
// where the analysis found only the note's own pitch does not break its track.
TEST(VoiceEvidence, FollowsAVoiceBeneathANoteThroughAFrameWithoutIt)
{
    struct Case {
        const char* name;
        std::vector<float> beneathHz; // 0: nothing found beneath the note
        bool voice;
    };
    const Case cases[] = {
        {"a voice falling beneath the note, one frame without it", {92.1f, 91.1f, 90.8f, 0.0f, 88.2f, 87.0f}, true},
        {"the note alone", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        VoiceEvidence e;
        bool started = false;
        auto hear = [&](const VoiceFrame& f) { started = e.update(f) == VoiceEvidence::Change::Start || started; };
        for (int i = 0; i < 20; ++i)
            hear(voicedAt(183.0f));
        for (const float hz : c.beneathHz) {
            VoiceFrame f = voicedAt(183.0f);
            if (hz > 0.0f)
                f.beneath = Pitch{hz, 0.9f, 4, 0.9f, 0.8f};
            hear(f);
        }
        for (int i = 0; i < 10; ++i)
            hear(voicedAt(183.0f));
        EXPECT_EQ(started, c.voice) << c.name;
    }
}
