#pragma once
// When the voice detector (MISOLibVAD.h) calls what it hears a voice, from
// the features of each 10 ms frame (VoiceAnalysis.h).
//
// A voiced frame is one harmonic sound standing out of the background: a
// clear pitch (80 to 400 Hz) with several of its partials, not a faint
// remainder of a loud background. Voiced frames at about one pitch make a
// pitch track (short gaps allowed, a frame whose pitch was found an octave
// low among them). Evidence of a voice is
//   - a track whose pitch glides: a voice's pitch rises and falls all the
//     time, while a hum, a held note, a chord or a piano's string holds its
//     pitch to a fraction of a percent. The track's last `motionFrames`
//     points must move by `motion` along a smooth curve (a parabola, from
//     which they stray by at most `wander`), still be moving at the end,
//     not in one jump (a note changing, or the estimate jumping as a
//     background's partials come and go), and the frame must be mostly its
//     partials (`partialShare`: a noise's strays around a fan's tone are
//     not a voice), above the first (`upperShare`) or, in a nasal after a
//     vowel on the same track, nearly all in them (`murmurShare`).
//     The frames' own pitch keeps two tracks, for two sounds
//     taking turns to win the frames: a voice under a tune is heard in
//     short stretches between the notes, and its track waits (up to
//     `hiddenFrames`) while a note's pitch holds the frames, a glide under
//     way measured per frame across them; a stray pitch between two points
//     still breaks a track, and a held pitch (a note) that another note hid
//     jumps, not glides, to the next note's. While a note changes the
//     analysis window holds both, and the pitch found slides from one to
//     the other, then holds: no glide counts just after its track left a
//     held pitch, nor one that ends held. A third track takes the pitch beneath a
//     plucked note's dying partials where the analysis found one
//     (VoiceFrame::beneath), as a voice under a tune of short notes is
//     often heard only there (a frame where only a note's pitch was
//     found does not break it once it has `beneathPoints`); or
//   - peaks of the spectrum gliding together (VoiceFrame::glide): at least
//     `glidePeaks` of them by one ratio, two frames running, the same way
//     (a note's onset shifts a peak or two once; a noise's land anywhere); or
//   - a syllable's shape: a run of voiced frames that stood out of the
//     background from nothing, whose loudness rose over a few frames and
//     has fallen again within a syllable's length, as a spoken syllable's
//     does and a steady sound's, a struck or plucked note's (all at once)
//     or a note over the last one does not.
// A sound that merely holds, however harmonic or loud, is never evidence,
// at its onset or later.
//
// Voice starts with the first evidence. It goes on while voiced frames
// follow one another (gaps under `endFrames`) and evidence keeps coming
// (gaps under `evidenceFrames`), and ends when either stops.

#include "talkback/gate/VoiceAnalysis.h"

#include <array>
#include <cstdint>

namespace mivo::talkback {

// Every threshold of VoiceEvidence; the defaults are the detector's (tests
// and tools may try others).
struct VoiceEvidenceSettings {
    // A voiced frame: the pitch repeats itself this well, with this many
    // partials standing out, this far over the background under them, and
    // no more than `faintDb` under the whole background.
    float voiced = 0.4f;
    int partials = 3;
    float contrastDb = 3.0f;
    float faintDb = 20.0f;
    // A voiced frame joins the track when its pitch lies within this log
    // ratio of the track's last point per frame between them (at most
    // `mostStep`), at most `trackGap` frames later, or `hiddenFrames` when
    // the frames between were another sound's own pitch track (a note).
    float stepPerFrame = 0.077f;
    float mostStep = 0.14f;
    int trackGap = 3;
    int hiddenFrames = 12;
    // A pitch that continues no track but whose double lies within this log
    // ratio of a track's last point is that sound's own pitch found an
    // octave low (a voice's weak fundamental, hardly over its second
    // partial, lets the period found be twice its own; the double of such
    // an estimate lands on the track's pitch, a lower voice's under a note
    // seldom does): a gap in the track, not a point of a track of its own.
    float octaveStep = 0.01f;
    // The track beneath a plucked note's partials, once it has this many
    // points, is not started anew by a frame's own pitch that does not
    // continue it (a note's, where nothing was found beneath): it waits.
    int beneathPoints = 3;
    // The glide along the track (log ratios).
    int motionFrames = 5;
    float motion = 0.012f;
    float wander = 0.010f;
    float wanderShare = 0.12f; // of a larger motion
    int tailFrames = 4;
    float tailMotion = 0.0075f;
    // A note changing is no glide: for a few frames after the change the
    // analysis window (48 ms) holds the old note and the new one, and the
    // pitch found slides between them. No glide is evidence for
    // `changeFrames` after its track left a pitch it held for `noteFrames`
    // points running (within `noteHeld` of the first: a dying note's pitch
    // as found drifts a little), nor while its last `heldFrames` points
    // hold (within `held`): the new note, held at once. A voice's pitch,
    // even resting at the turn of a rise, moves more.
    float noteHeld = 0.0015f;
    int noteFrames = 5;
    int changeFrames = 6;
    float held = 0.0005f;
    int heldFrames = 3;
    float largestStep = 0.6f;
    float partialShare = 0.5f;
    float upperShare = 0.5f;
    // A nasal (/m/, /n/: the mouth shut, the voice through the nose) is
    // mostly its fundamental, its partials above it weak: a frame under
    // `upperShare` still glides when its partials hold `murmurShare` of what
    // stands out (a low noise's remainder around its lowest peak holds far
    // less) and its track showed a voice's upper partials on a clearly
    // voiced point among its last ones (the vowel before the nasal).
    float murmurShare = 0.8f;
    // The evidence's frames must be clearly harmonic: on average over the
    // glide, and the frame of a peaks' glide itself (a noise's remainder
    // now and then looks harmonic enough to be voiced).
    float clearlyVoiced = 0.45f;
    float clearContrastDb = 5.0f;
    // A frame `freshDb` louder than the quietest of the frames its analysis
    // window (48 ms) spans holds a sound just setting in, whose partials
    // seem to slide as the window fills: it does not join a track.
    float freshDb = 12.0f;
    // The peaks' glide: at least this far (log ratio over the analysis'
    // glide frames), this many peaks, this share of their weight; the frame
    // before or the one before that gliding the same way, by `glideAgain`
    // of it, with two peaks at least and the same share.
    float glide = 0.008f;
    int glidePeaks = 3;
    float glideShare = 0.25f;
    float glideAgain = 0.6f;
    // A syllable: what stands out rose by `emergeDb` from the loudest of
    // the frames before the run (a noise's remainder comes and goes); the
    // frame level (10 ms, not smeared by the analysis window) rose by
    // `riseDb` within the run, peaking `riseFrames` or more into it; then
    // what stands out fell by `fallDb` within `syllableFrames` of the run's
    // start (the run's voiced frames, with gaps of at most `trackGap`), at
    // most `fallFrames` after its last, while the background rose by less
    // than `absorbedDb` or stayed `absorbedUnderDb` under what had stood
    // out (a steady sound's new onset seems to fall as the background takes
    // it in). Voice ends after `endFrames` without a voiced frame or
    // `evidenceFrames` without evidence.
    float emergeDb = 20.0f;
    float riseDb = 3.0f;
    int riseFrames = 2;
    float fallDb = 6.0f;
    int syllableFrames = 40;
    int fallFrames = 10;
    float absorbedDb = 3.0f;
    float absorbedUnderDb = 20.0f;
    int endFrames = 20;
    int evidenceFrames = 40;
    // Frames quieter than this (16-bit units squared, dB: an RMS of 30) are never voiced.
    float quietDb = 29.5f;
};

class VoiceEvidence {
public:
    using Settings = VoiceEvidenceSettings;

    enum class Change { None, Start, End };
    // What the last frame was evidence of a voice by, if anything.
    enum class Kind { None, PitchGlide, PeaksGlide, Syllable };

    explicit VoiceEvidence(const Settings& settings = {}) : s_(settings) { reset(); }
    const Settings& settings() const noexcept { return s_; }
    Change update(const VoiceFrame& f) noexcept;
    bool active() const noexcept { return active_; }
    void reset() noexcept;

    Kind evidence() const noexcept { return kind_; }
    // Points on the pitch track under way of the frames' own pitch (0 when none).
    int track() const noexcept { return own_[std::size_t(latest_)].count; }
    // That track's last `motionFrames` points: how far the pitch moved
    // along a smooth curve, and how far it strayed from it (log ratios).
    float motion() const noexcept { return own_[std::size_t(latest_)].motion; }
    float wander() const noexcept { return own_[std::size_t(latest_)].wander; }

private:
    bool voiced(const VoiceFrame& f, const Pitch& p) const noexcept;
    // A pitch track: its last points (frame, log pitch, voicing), a ring,
    // how many it has had, and its glide when last judged.
    static constexpr int kRing = 8;
    struct PitchTrack {
        std::array<std::int64_t, kRing> at{};
        std::array<float, kRing> pitch{};
        std::array<float, kRing> voicing{};
        std::array<float, kRing> upper{}; // the share of the point's partials above the first
        int count = 0;
        float motion = 0.0f;
        float wander = 0.0f;
        std::array<float, kRing> span{}; // the frames the step to a point is spread over
        int unhidden = 0;   // frames since the last point that no other sound won
        float hider = 0.0f; // the log pitch of the last that did
        bool broken = false; // a stray pitch came between: it goes on no more
        float heldPitch = 0.0f;          // the log pitch it holds, for `heldRun` points,
        int heldRun = 0;
        std::int64_t leftHeldAt = -1000; // and when it left one held for `noteFrames`
    };
    static bool related(float a, float b) noexcept;
    bool continues(const PitchTrack& t, const Pitch& p) const noexcept;
    bool octaveLow(const Pitch& p) const noexcept;
    bool wasGliding(const PitchTrack& t) const noexcept;
    bool upperPartials(const PitchTrack& t, const Pitch& p) const noexcept;
    static std::int64_t lastAt(const PitchTrack& t) noexcept { return t.at[std::size_t((t.count - 1) % kRing)]; }
    static float lastPitch(const PitchTrack& t) noexcept { return t.pitch[std::size_t((t.count - 1) % kRing)]; }
    static float range(const PitchTrack& t, int n) noexcept;
    void extendTrack(PitchTrack& t, const Pitch& p) const noexcept;
    void forgetStale(PitchTrack& t) const noexcept;
    bool pitchGlides(PitchTrack& t, const VoiceFrame& f, const Pitch& p) const noexcept;
    bool endsHeld(const PitchTrack& t) const noexcept;
    bool peaksGlide(const VoiceFrame& f, bool usable) const noexcept;
    bool syllableFell(const VoiceFrame& f, bool isVoiced) noexcept;
    // The parabola closest to the track's last `n` points: how far it moves
    // over them and how far they stray from it.
    static void fit(const PitchTrack& t, int n, float& moves, float& strays) noexcept;

    Settings s_;
    bool active_ = false;
    Kind kind_ = Kind::None;
    std::int64_t frame_ = 0;
    int sinceVoiced_ = 0;
    int sinceEvidence_ = 0;
    std::array<PitchTrack, 2> own_; // of the frames' own pitch: two sounds, taking turns
    int latest_ = 0;                // the one extended last
    PitchTrack beneath_; // of the pitch beneath a plucked note's partials, else the own
    // The peaks' glide of the last two frames, newest last.
    std::array<float, 2> glides_{};
    std::array<int, 2> glidePeaks_{};
    std::array<float, 2> glideShares_{};
    // The run under way: its length, its first frame's level, the level it rose from, its peak.
    int run_ = 0;
    float lastPitch_ = 0.0f;
    float emergedFrom_ = 0.0f;
    float standsOut_ = 0.0f;
    float backgroundThen_ = 0.0f; // when what stands out peaked
    float firstLevel_ = 0.0f;
    float peak_ = 0.0f;
    int peakAt_ = 0;
    bool syllableTold_ = false;
    // What stood out of the last frames, and their levels, oldest first.
    std::array<float, 4> before_{};
    std::array<float, 4> levels_{};
};

} // namespace mivo::talkback
