#include "talkback/gate/VoiceEvidence.h"

#include <algorithm>
#include <cmath>

namespace mivo::talkback {

// Whether frame `f` is voiced at pitch `p` (its own, or the one beneath a note's partials).
bool VoiceEvidence::voiced(const VoiceFrame& f, const Pitch& p) const noexcept
{
    return p.pitchHz > 0.0f && f.levelDb >= s_.quietDb && p.harmonicity >= s_.voiced && p.partials >= s_.partials
           && f.contrastDb >= s_.contrastDb && f.foregroundDb >= f.backgroundDb - s_.faintDb;
}

// Whether `p` continues track `t`: its pitch within the step allowed for
// the frames between.
bool VoiceEvidence::continues(const PitchTrack& t, const Pitch& p) const noexcept
{
    if (t.count == 0)
        return false;
    const float step = std::abs(std::log(p.pitchHz) - lastPitch(t));
    return step <= std::min(s_.mostStep, s_.stepPerFrame * float(frame_ - lastAt(t)));
}

// Whether `p` continues neither track of the frames' own pitch, while its
// double lies on one of them (within `octaveStep` of its last point).
bool VoiceEvidence::octaveLow(const Pitch& p) const noexcept
{
    bool onDouble = false;
    for (const PitchTrack& t : own_) {
        if (t.count == 0 || t.broken)
            continue;
        if (continues(t, p))
            return false;
        onDouble = onDouble || std::abs(std::log(2.0f * p.pitchHz) - lastPitch(t)) <= s_.octaveStep;
    }
    return onDouble;
}

// Adds `p` to track `t` when it continues it, else starts `t` anew with it.
void VoiceEvidence::extendTrack(PitchTrack& t, const Pitch& p) const noexcept
{
    const bool on = !t.broken && continues(t, p);
    const std::int64_t gap = on ? frame_ - lastAt(t) : 1;
    const float pitch = std::log(p.pitchHz);
    // A step through frames another sound won is spread over them when the
    // track was gliding before (its glide went on beneath that sound); not
    // when it held its pitch (a note, and the next note at another pitch)
    // or that sound was this pitch setting in.
    const float span = gap > 1 && t.hider != 0.0f && !related(t.hider, pitch) && wasGliding(t) ? float(gap) : 1.0f;
    if (!on) {
        t.count = 0;
        t.heldRun = 0;
        t.leftHeldAt = -1000;
    }
    // How long it has held its pitch, and when it last left one it held as a note does.
    if (t.heldRun > 0 && std::abs(pitch - t.heldPitch) <= s_.noteHeld) {
        ++t.heldRun;
    } else {
        if (t.heldRun >= s_.noteFrames)
            t.leftHeldAt = frame_;
        t.heldRun = 1;
        t.heldPitch = pitch;
    }
    t.unhidden = 0;
    t.hider = 0.0f;
    t.broken = false;
    t.span[std::size_t(t.count % kRing)] = span;
    t.at[std::size_t(t.count % kRing)] = frame_;
    t.pitch[std::size_t(t.count % kRing)] = pitch;
    t.voicing[std::size_t(t.count % kRing)] = p.harmonicity;
    t.upper[std::size_t(t.count % kRing)] = p.upperShare;
    ++t.count;
}

// How far apart the highest and lowest of track `t`'s last `n` points lie.
float VoiceEvidence::range(const PitchTrack& t, int n) noexcept
{
    float lo = 1e9f, hi = -1e9f;
    for (int i = t.count - n; i < t.count; ++i) {
        lo = std::min(lo, t.pitch[std::size_t(i % kRing)]);
        hi = std::max(hi, t.pitch[std::size_t(i % kRing)]);
    }
    return hi - lo;
}

// Whether the last `tailFrames` points of track `t` moved by `tailMotion`.
bool VoiceEvidence::wasGliding(const PitchTrack& t) const noexcept
{
    const int n = std::min(t.count, s_.tailFrames);
    return n >= 2 && range(t, n) >= s_.tailMotion;
}

// A track ends after `trackGap` frames without a point of its own, not
// counting those that another harmonic sound won (a voiced pitch not at a
// whole ratio of the track's: a note over the voice, not the track's own
// sound found an octave off); at most after `hiddenFrames`.
void VoiceEvidence::forgetStale(PitchTrack& t) const noexcept
{
    if (t.count == 0)
        return;
    const std::int64_t gap = frame_ - lastAt(t);
    if (gap > s_.hiddenFrames || t.unhidden > s_.trackGap)
        t.count = 0;
}

// Whether log pitches `a` and `b` lie at a whole ratio (1 to 4) of each other.
bool VoiceEvidence::related(float a, float b) noexcept
{
    const float r = std::exp(std::abs(a - b));
    return r < 4.2f && std::abs(r - std::round(r)) <= 0.03f * std::round(r);
}

void VoiceEvidence::fit(const PitchTrack& t, int n, float& moves, float& strays) noexcept
{
    // The normal equations of u = a + b x + c x^2, x the frame from the middle.
    auto at = [&](int i) { return std::size_t((t.count - n + i) % kRing); };
    const double mid = double(t.at[at(0)] + t.at[at(n - 1)]) / 2.0;
    double s[5] = {}, u3[3] = {};
    for (int i = 0; i < n; ++i) {
        const double x = double(t.at[at(i)]) - mid, u = t.pitch[at(i)];
        double p = 1.0;
        for (int k = 0; k < 5; ++k, p *= x) {
            s[k] += p;
            if (k < 3)
                u3[k] += p * u;
        }
    }
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    moves = strays = 0.0f;
    const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    if (std::abs(d) < 1e-9)
        return;
    // Cramer's rule.
    const double a = det3(u3[0], s[1], s[2], u3[1], s[2], s[3], u3[2], s[3], s[4]) / d;
    const double b = det3(s[0], u3[0], s[2], s[1], u3[1], s[3], s[2], u3[2], s[4]) / d;
    const double c = det3(s[0], s[1], u3[0], s[1], s[2], u3[1], s[2], s[3], u3[2]) / d;
    double lo = 1e9, hi = -1e9, err = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = double(t.at[at(i)]) - mid;
        const double value = a + b * x + c * x * x;
        lo = std::min(lo, value);
        hi = std::max(hi, value);
        err += (t.pitch[at(i)] - value) * (t.pitch[at(i)] - value);
    }
    moves = float(hi - lo);
    strays = float(std::sqrt(err / n));
}

// Whether `p`, the newest point of track `t`, has a voice's partials above
// the first, or is a nasal's murmur after them: the track showed them on a
// clearly voiced point among its last. Not on the track beneath plucked
// notes, whose points are of two sounds (a note's partials, the pitch under them).
bool VoiceEvidence::upperPartials(const PitchTrack& t, const Pitch& p) const noexcept
{
    if (p.upperShare >= s_.upperShare)
        return true;
    if (&t == &beneath_ || p.partialShare < s_.murmurShare)
        return false;
    for (int i = std::max(0, t.count - kRing); i < t.count; ++i)
        if (t.upper[std::size_t(i % kRing)] >= s_.upperShare && t.voicing[std::size_t(i % kRing)] >= s_.clearlyVoiced)
            return true;
    return false;
}

// Track `t`'s pitch, just extended by `p` of `f`, glides smoothly.
bool VoiceEvidence::pitchGlides(PitchTrack& t, const VoiceFrame& f, const Pitch& p) const noexcept
{
    t.motion = t.wander = 0.0f;
    if (t.count < s_.motionFrames)
        return false;
    fit(t, s_.motionFrames, t.motion, t.wander);
    float tail = 0.0f, tailStrays = 0.0f;
    fit(t, s_.tailFrames, tail, tailStrays);
    float largest = 0.0f, voicing = t.voicing[std::size_t((t.count - s_.motionFrames) % kRing)];
    for (int i = t.count - s_.motionFrames + 1; i < t.count; ++i) {
        // Per frame: a glide hidden for a few frames moved over all of them.
        largest = std::max(largest, std::abs(t.pitch[std::size_t(i % kRing)] - t.pitch[std::size_t((i - 1) % kRing)]) / t.span[std::size_t(i % kRing)]);
        voicing += t.voicing[std::size_t(i % kRing)];
    }
    if (voicing < s_.clearlyVoiced * s_.motionFrames)
        return false;
    if (frame_ - t.leftHeldAt <= s_.changeFrames || endsHeld(t))
        return false;
    return t.motion >= s_.motion && t.wander <= std::max(s_.wander, s_.wanderShare * t.motion) && tail >= s_.tailMotion
           && largest <= s_.largestStep * t.motion && p.partialShare >= s_.partialShare && upperPartials(t, p)
           && f.contrastDb >= s_.clearContrastDb;
}

// Whether track `t`'s last `heldFrames` points lie within `held` of each other.
bool VoiceEvidence::endsHeld(const PitchTrack& t) const noexcept
{
    return t.count >= s_.heldFrames && range(t, s_.heldFrames) <= s_.held;
}

bool VoiceEvidence::peaksGlide(const VoiceFrame& f, bool usable) const noexcept
{
    if (!usable || f.harmonicity < s_.clearlyVoiced || f.partialShare < s_.partialShare || f.upperShare < s_.upperShare
        || f.contrastDb < s_.clearContrastDb
        || f.glidePeaks < s_.glidePeaks
        || std::abs(f.glide) < s_.glide || f.glideShare < s_.glideShare)
        return false;
    for (std::size_t k = 0; k < glides_.size(); ++k)
        if (glidePeaks_[k] >= 2 && glideShares_[k] >= s_.glideShare && std::abs(glides_[k]) >= s_.glideAgain * s_.glide
            && glides_[k] * f.glide > 0.0f)
            return true;
    return false;
}

// Whether the run under way has a syllable's shape and has just fallen
// (judged on this frame before the frame joins it or starts another).
bool VoiceEvidence::syllableFell(const VoiceFrame& f, bool isVoiced) noexcept
{
    const bool fell = run_ > 0 && !syllableTold_ && run_ <= s_.syllableFrames && standsOut_ - emergedFrom_ >= s_.emergeDb
                      && peakAt_ >= s_.riseFrames && peak_ - firstLevel_ >= s_.riseDb && f.foregroundDb <= standsOut_ - s_.fallDb
                      && (f.backgroundDb <= backgroundThen_ + s_.absorbedDb || f.backgroundDb <= standsOut_ - s_.absorbedUnderDb);
    syllableTold_ = syllableTold_ || fell;
    if (isVoiced) {
        const bool sameRun = run_ > 0 && sinceVoiced_ <= s_.trackGap && std::abs(std::log(f.pitchHz / lastPitch_)) <= s_.mostStep;
        if (!sameRun) {
            run_ = 0;
            emergedFrom_ = std::min(*std::max_element(before_.begin(), before_.end()), f.foregroundDb);
            standsOut_ = f.foregroundDb;
            backgroundThen_ = f.backgroundDb;
            firstLevel_ = peak_ = f.levelDb;
            peakAt_ = 0;
            syllableTold_ = false;
        }
        ++run_;
        lastPitch_ = f.pitchHz;
        if (f.foregroundDb > standsOut_) {
            standsOut_ = f.foregroundDb;
            backgroundThen_ = f.backgroundDb;
        }
        if (f.levelDb > peak_) {
            peak_ = f.levelDb;
            peakAt_ = run_ - 1;
        }
    } else if (sinceVoiced_ >= s_.fallFrames) {
        run_ = 0;
    }
    return fell;
}

VoiceEvidence::Change VoiceEvidence::update(const VoiceFrame& f) noexcept
{
    ++frame_;
    const bool fresh = f.levelDb >= *std::min_element(levels_.begin(), levels_.end()) + s_.freshDb;
    const Pitch ownPitch{f.pitchHz, f.harmonicity, f.partials, f.partialShare, f.upperShare};
    const bool isVoiced = voiced(f, ownPitch);
    const bool beneath = voiced(f, f.beneath);
    // The frame's own pitch on one track; on another the pitch beneath a
    // plucked note's dying partials where there is one (a voice under the
    // notes glides there), else the frame's own where it continues that
    // track or the track is young (`beneathPoints`): a note's pitch where
    // nothing was found beneath it would break the voice's track.
    bool glides = false;
    for (auto& t : own_)
        forgetStale(t);
    forgetStale(beneath_);
    PitchTrack* extended = nullptr;
    bool continued = false;
    // The pitch of a track's sound found an octave low: no point of its own,
    // a gap in that track.
    const bool octaveOff = isVoiced && !fresh && octaveLow(ownPitch);
    if (isVoiced && !fresh && !octaveOff) {
        // The track this pitch continues, else the one heard from longest ago.
        auto goesOn = [&](const PitchTrack& t) { return !t.broken && continues(t, ownPitch); };
        extended = goesOn(own_[0]) ? &own_[0] : goesOn(own_[1]) ? &own_[1] : nullptr;
        continued = extended != nullptr;
        if (!extended)
            extended = own_[0].count == 0 ? &own_[0] : own_[1].count == 0 ? &own_[1] : lastAt(own_[0]) < lastAt(own_[1]) ? &own_[0] : &own_[1];
        extendTrack(*extended, ownPitch);
        glides = pitchGlides(*extended, f, ownPitch);
        latest_ = int(extended - own_.data());
    }
    // The other track waits while the sound on this one, at a pitch of its
    // own, holds the frames (a note over the voice); any other frame counts
    // towards its end, and a stray pitch that starts a track breaks it, as
    // it would break a single track.
    for (auto& t : own_) {
        if (&t == extended || t.count == 0)
            continue;
        if (continued && !related(lastPitch(t), std::log(f.pitchHz))) {
            t.hider = std::log(f.pitchHz);
            t.broken = false;
        } else {
            ++t.unhidden;
            t.broken = t.broken || (extended && !continued);
        }
    }
    const bool ownBeneath = isVoiced && !octaveOff && (beneath_.count < s_.beneathPoints || continues(beneath_, ownPitch));
    const Pitch* under = fresh ? nullptr : beneath ? &f.beneath : ownBeneath ? &ownPitch : nullptr;
    if (under) {
        extendTrack(beneath_, *under);
        glides = pitchGlides(beneath_, f, *under) || glides;
    } else {
        ++beneath_.unhidden;
    }
    const bool peaks = peaksGlide(f, isVoiced);
    const bool fell = syllableFell(f, isVoiced);
    sinceVoiced_ = isVoiced ? 0 : sinceVoiced_ + 1;
    std::copy(before_.begin() + 1, before_.end(), before_.begin());
    before_.back() = f.foregroundDb;
    std::copy(levels_.begin() + 1, levels_.end(), levels_.begin());
    levels_.back() = f.levelDb;
    glides_ = {glides_[1], f.glide};
    glidePeaks_ = {glidePeaks_[1], f.glidePeaks};
    glideShares_ = {glideShares_[1], f.glideShare};

    kind_ = glides ? Kind::PitchGlide : peaks ? Kind::PeaksGlide : fell ? Kind::Syllable : Kind::None;
    sinceEvidence_ = kind_ != Kind::None ? 0 : sinceEvidence_ + 1;
    // A noise just taken in as the background starts no voice (it goes on
    // one already started).
    if (!active_ && sinceEvidence_ == 0 && !f.settling) {
        active_ = true;
        return Change::Start;
    }
    if (active_ && (sinceVoiced_ >= s_.endFrames || sinceEvidence_ >= s_.evidenceFrames)) {
        active_ = false;
        return Change::End;
    }
    return Change::None;
}

void VoiceEvidence::reset() noexcept
{
    active_ = false;
    kind_ = Kind::None;
    frame_ = 0;
    sinceVoiced_ = sinceEvidence_ = 1000;
    own_ = {};
    beneath_ = {};
    latest_ = 0;
    glides_.fill(0.0f);
    glidePeaks_.fill(0);
    glideShares_.fill(0.0f);
    run_ = 0;
    lastPitch_ = emergedFrom_ = standsOut_ = firstLevel_ = peak_ = 0.0f;
    peakAt_ = 0;
    syllableTold_ = false;
    before_.fill(-100.0f);
    levels_.fill(-100.0f);
}

} // namespace mivo::talkback
