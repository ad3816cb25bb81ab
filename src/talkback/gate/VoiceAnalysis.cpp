#include "talkback/gate/VoiceAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace mivo::talkback {

namespace {

constexpr float kTiny = 1e-3f;

float powerDb(double power) { return float(10.0 * std::log10(power + kTiny)); }

// Values this far under one step of a 16-bit sample are zero: a decaying
// sum would otherwise reach subnormal floats, on which the processor works
// many times slower.
float flushTiny(float x) { return std::abs(x) < 1e-6f ? 0.0f : x; }

// Where the top of the parabola through three neighbouring points lies,
// from the middle one, in steps between them (within half a step).
float vertexShift(float left, float centre, float right)
{
    const float den = left - 2.0f * centre + right;
    return den < 0.0f ? std::clamp(0.5f * (left - right) / den, -0.5f, 0.5f) : 0.0f;
}

// A spectral peak at bin `k` of `f`, between its bins: the parabola
// through the logarithms.
float peakShift(const float* f, int k)
{
    return vertexShift(std::log(f[k - 1] + 1e-6f), std::log(f[k]), std::log(f[k + 1] + 1e-6f));
}

} // namespace

VoiceAnalysis::VoiceAnalysis(const Settings& settings)
    : s_(settings), settleRise_(std::pow(10.0f, settings.settleRiseDb / 10.0f))
{
    // Windowed sinc, cut at 3.7 kHz: what lies above 4.5 kHz, which would
    // fold into the band at 8 kHz, is 50 dB down.
    constexpr double fc = 3700.0 / kInRate;
    for (int i = 0; i < kTaps; ++i) {
        const double m = i - (kTaps - 1) / 2.0;
        const double sinc = m == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * m) / (std::numbers::pi * m);
        const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (kTaps - 1));
        taps_[std::size_t(i)] = float(sinc * w);
    }
    // A second-order Butterworth high-pass at 70 Hz (at 8 kHz), under the
    // lowest pitch: brown noise and rumble have most of their power below
    // it, which would otherwise leak through the window into the lowest
    // bins and pass there for a low voice's fundamental.
    {
        constexpr double fc = 70.0 / kRate;
        const double k = std::tan(std::numbers::pi * fc), q = std::numbers::sqrt2 / 2.0;
        const double norm = 1.0 / (1.0 + k / q + k * k);
        lowCutB_ = {float(norm), float(-2.0 * norm), float(norm)};
        lowCutA_ = {float(2.0 * (k * k - 1.0) * norm), float((1.0 - k / q + k * k) * norm)};
    }
    for (int i = 0; i < kWindow; ++i)
        hann_[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / kWindow));
    // The window's own autocorrelation, by which a lag's is divided.
    for (int t = 0; t <= kMaxLag + 1; ++t) {
        double sum = 0.0, energy = 0.0;
        for (int i = 0; i < kWindow; ++i) {
            energy += double(hann_[std::size_t(i)]) * hann_[std::size_t(i)];
            if (i + t < kWindow)
                sum += double(hann_[std::size_t(i)]) * hann_[std::size_t(i + t)];
        }
        windowLags_[std::size_t(t)] = float(sum / energy);
    }
    reset();
}

void VoiceAnalysis::reset() noexcept
{
    input_.fill(0.0f);
    lowCutState_.fill(0.0f);
    history_.fill(0.0f);
    windowed_.fill(0.0f);
    smooth_.fill(0.0f);
    slow_.fill(0.0f);
    held_.fill(0.0f);
    for (auto& m : subMin_)
        m.fill(std::numeric_limits<float>::infinity());
    for (auto& m : subMax_)
        m.fill(0.0f);
    for (auto& m : subLow_)
        m.fill(std::numeric_limits<float>::infinity());
    background_.fill(0.0f);
    foreground_.fill(0.0f);
    subFrame_ = subWindow_ = frames_ = broadRun_ = 0;
    sinceNewNoise_ = s_.settleFrames;
    peakCount_.fill(0);
    peakAt_ = 0;
    frame_ = {};
}

void VoiceAnalysis::decimate(const std::int16_t* frame) noexcept
{
    std::copy(history_.begin() + kHop, history_.end(), history_.begin());
    float* out = history_.data() + kWindow - kHop;
    for (int k = 0; k < kHop; ++k) {
        for (int j = 0; j < kDecimation; ++j) {
            input_[std::size_t(inputAt_)] = frame[k * kDecimation + j];
            inputAt_ = (inputAt_ + 1) % kTaps;
        }
        // The ring's oldest sample meets the last tap.
        float acc = 0.0f;
        const int first = kTaps - inputAt_;
        for (int i = 0; i < first; ++i)
            acc += taps_[std::size_t(i)] * input_[std::size_t(inputAt_ + i)];
        for (int i = first; i < kTaps; ++i)
            acc += taps_[std::size_t(i)] * input_[std::size_t(i - first)];
        // The low cut (direct form II transposed).
        const float y = lowCutB_[0] * acc + lowCutState_[0];
        lowCutState_[0] = flushTiny(lowCutB_[1] * acc - lowCutA_[0] * y + lowCutState_[1]);
        lowCutState_[1] = flushTiny(lowCutB_[2] * acc - lowCutA_[1] * y);
        out[k] = flushTiny(y);
    }
}

const VoiceFrame& VoiceAnalysis::analyse(const std::int16_t* frame) noexcept
{
    decimate(frame);
    double level = 0.0;
    for (int i = kWindow - kHop; i < kWindow; ++i)
        level += double(history_[std::size_t(i)]) * history_[std::size_t(i)];
    frame_.levelDb = powerDb(level / kHop);

    for (int i = 0; i < kWindow; ++i)
        windowed_[std::size_t(i)] = history_[std::size_t(i)] * hann_[std::size_t(i)];
    fft_.power(windowed_.data(), power_.data());
    // Per sample of the window, as the level is.
    constexpr float kNorm = 1.0f / (kWindow * 0.375f * kWindow / 2.0f);
    for (int k = kLowBin; k <= kHighBin; ++k)
        power_[std::size_t(k)] *= kNorm;
    trackBackground();
    findPeaks();
    findPitch();
    measureGlide();
    ++frames_;
    return frame_;
}

void VoiceAnalysis::trackBackground() noexcept
{
    constexpr float kSmoothing = 0.6f;
    constexpr float kSlowSmoothing = 0.9f;
    const bool subWindowDone = ++subFrame_ == kSubFrames;
    int risen = 0, jumped = 0;
    for (int b = 0; b < kBins; ++b) {
        const std::size_t i = std::size_t(b);
        const float before = background_[i];
        const float p = power_[std::size_t(kLowBin + b)];
        float& s = smooth_[i];
        s = frames_ == 0 ? p : kSmoothing * s + (1.0f - kSmoothing) * p;
        float& slow = slow_[i];
        slow = frames_ == 0 ? p : kSlowSmoothing * slow + (1.0f - kSlowSmoothing) * p;
        auto& low = subMin_[std::size_t(subWindow_)][i];
        low = std::min(low, s);
        float quietest = low;
        for (const auto& m : subMin_)
            quietest = std::min(quietest, m[i]);
        float& hi = subMax_[0][i];
        float& lo = subLow_[0][i];
        hi = std::max(hi, slow);
        lo = std::min(lo, slow);
        // Steady over this sub-window and the one before: the level it held
        // is background from now on, until the bin falls under it.
        const float steadyHigh = std::max(hi, subMax_[1][i]), steadyLow = std::min(lo, subLow_[1][i]);
        float& held = held_[i];
        if (subFrame_ >= kSubFrames / 2 && steadyHigh <= s_.steady * steadyLow)
            held = steadyHigh;
        else
            held = std::min(held, s_.steady * slow);
        background_[i] = std::max(s_.noiseBias * quietest, held);
        jumped += frames_ > 0 && background_[i] > settleRise_ * before ? 1 : 0;
        // Risen, and holding there: a voice's partials and formants come and go.
        risen += slow > s_.broadRise * background_[i] && steadyHigh <= s_.broadSteady * steadyLow ? 1 : 0;
        if (subWindowDone) {
            subMax_[1][i] = hi;
            subLow_[1][i] = lo;
            hi = 0.0f;
            lo = std::numeric_limits<float>::infinity();
        }
    }
    broadRun_ = risen >= int(s_.broadShare * kBins) ? broadRun_ + 1 : 0;
    const bool newNoise = broadRun_ >= s_.broadFrames;
    double background = 0.0, foreground = 0.0, under = 0.0;
    for (int b = 0; b < kBins; ++b) {
        const std::size_t i = std::size_t(b);
        if (newNoise && s_.broadBias * slow_[i] > background_[i])
            background_[i] = held_[i] = s_.broadBias * slow_[i];
        const float bg = background_[i];
        const float fg = std::max(0.0f, power_[std::size_t(kLowBin + b)] - 2.0f * bg);
        foreground_[i] = fg;
        background += bg;
        foreground += fg;
        under += fg > 0.0f ? bg : 0.0f;
    }
    if (subWindowDone) {
        subFrame_ = 0;
        subWindow_ = (subWindow_ + 1) % kSubWindows;
        subMin_[std::size_t(subWindow_)].fill(std::numeric_limits<float>::infinity());
    }
    // Much of the band's background jumping at once took in a new noise (a
    // note's or a drum's few bins do not).
    const bool newSound = newNoise || jumped >= int(s_.settleShare * kBins);
    sinceNewNoise_ = newSound ? 0 : std::min(sinceNewNoise_ + 1, s_.settleFrames);
    frame_.settling = sinceNewNoise_ < s_.settleFrames;
    frame_.backgroundDb = powerDb(background);
    frame_.foregroundDb = powerDb(foreground);
    frame_.contrastDb = foreground > 0.0 ? powerDb(foreground) - powerDb(under) : 0.0f;
}

// The foreground at `hz`, between its bins.
float VoiceAnalysis::at(const float* a, float hz) const noexcept
{
    const float x = hz / kBinHz - float(kLowBin);
    if (x <= 0.0f || x >= float(kBins - 1))
        return 0.0f;
    const int k = int(x);
    const float f = x - float(k);
    return a[k] + f * (a[k + 1] - a[k]);
}

// The pitch of the foreground, and, when the sound it finds holds its
// partials where they were and they die away (a plucked or struck note,
// too short for the background to take in), the pitch of what lies beneath
// them: a voice under a tune of such notes, which the first search finds
// far less often than the notes.
void VoiceAnalysis::findPitch() noexcept
{
    frame_.beneath = {};
    searchPitch(foreground_.data());
    if (frame_.harmonicity < s_.beneathVoicing || frame_.pitchHz <= 0.0f || !setAsideHeldPeaks())
        return;
    const VoiceFrame whole = frame_;
    searchPitch(beneath_.data());
    const Pitch beneath{frame_.pitchHz, frame_.harmonicity, frame_.partials, frame_.partialShare, frame_.upperShare};
    frame_ = whole;
    if (beneath.harmonicity >= s_.beneathVoicing && beneath.partials >= s_.beneathPartials)
        frame_.beneath = beneath;
}

// Which of the first `count` of `peaks` lies nearest `logHz` (the first of
// equals); `count` is at least one.
int VoiceAnalysis::nearestPeak(const PeakSet& peaks, int count, float logHz) noexcept
{
    int nearest = 0;
    for (int j = 1; j < count; ++j)
        if (std::abs(peaks[std::size_t(j)].logHz - logHz) < std::abs(peaks[std::size_t(nearest)].logHz - logHz))
            nearest = j;
    return nearest;
}

// Copies the foreground into `beneath_` without the peaks that hold their
// place since `kGlideFrames` frames before, and those found in the pitch
// just searched among them: whether that pitch was mostly such peaks.
bool VoiceAnalysis::setAsideHeldPeaks() noexcept
{
    const auto& now = peaks_[std::size_t(peakAt_)];
    const int n = peakCount_[std::size_t(peakAt_)];
    const auto& old = peaks_[std::size_t((peakAt_ + 1) % (kGlideFrames + 1))];
    const int m = peakCount_[std::size_t((peakAt_ + 1) % (kGlideFrames + 1))];
    if (frames_ < kGlideFrames || n == 0 || m == 0)
        return false;
    beneath_ = foreground_;
    const float pitch = std::log(frame_.pitchHz);
    float held = 0.0f, ofPitch = 0.0f;
    for (int i = 0; i < n; ++i) {
        const Peak& p = now[std::size_t(i)];
        const Peak& before = old[std::size_t(nearestPeak(old, m, p.logHz))];
        const float nearest = std::abs(before.logHz - p.logHz), was = before.weight;
        // A partial of the pitch: near a whole multiple of it.
        const float ratio = std::exp(p.logHz - pitch);
        const bool partial = std::abs(ratio - std::round(ratio)) <= 0.03f * std::round(ratio) && ratio >= 0.97f;
        ofPitch += partial ? p.weight : 0.0f;
        // Held, and dying away as a struck or plucked string's partials do
        // (a voice's rise and fall with its formants however flat its pitch).
        if (nearest > s_.heldShift || p.weight > s_.heldDecay * was)
            continue;
        held += partial ? p.weight : 0.0f;
        // The peak's main lobe in the window's spectrum.
        const int centre = int(std::lround(std::exp(p.logHz) / kBinHz)) - kLowBin;
        for (int b = std::max(0, centre - 3); b <= std::min(kBins - 1, centre + 3); ++b)
            beneath_[std::size_t(b)] = 0.0f;
    }
    return ofPitch > 0.0f && held >= 0.5f * ofPitch;
}

void VoiceAnalysis::searchPitch(const float* fg) noexcept
{
    frame_.pitchHz = 0.0f;
    frame_.harmonicity = 0.0f;
    frame_.partials = 0;
    frame_.partialShare = frame_.upperShare = 0.0f;
    // The foreground's autocorrelation: the transform of its power
    // spectrum, laid out as the even sequence it is.
    lagInput_.fill(0.0f);
    for (int b = 0; b < kBins; ++b) {
        const int k = kLowBin + b;
        lagInput_[std::size_t(k)] = lagInput_[std::size_t(Fft::kSize - k)] = fg[b];
    }
    fft_.real(lagInput_.data(), lags_.data());
    const float r0 = lags_[0];
    if (r0 <= 0.0f)
        return;
    for (int t = kMinLag - 1; t <= kMaxLag + 1; ++t)
        voicing_[std::size_t(t)] = lags_[std::size_t(t)] / (r0 * windowLags_[std::size_t(t)]);
    const float* v = voicing_.data();
    auto isPeak = [v](int t) { return v[t] > v[t - 1] && v[t] >= v[t + 1]; };
    int best = 0;
    for (int t = kMinLag; t <= kMaxLag; ++t)
        if (isPeak(t) && (best == 0 || v[t] > v[best]))
            best = t;
    if (best == 0)
        return;
    // A longer lag's peak is repeated at its multiples: a peak nearly as
    // high at a third or a half of the lag is the period.
    for (const int d : {3, 2}) {
        const int t = (best + d / 2) / d;
        for (int u = std::max(kMinLag, t - 1); u <= std::min(kMaxLag, t + 1); ++u)
            if (isPeak(u) && v[u] >= 0.85f * v[best]) {
                best = u;
                break;
            }
    }
    const float coarse = float(kRate) / (float(best) + vertexShift(v[best - 1], v[best], v[best + 1]));
    frame_.pitchHz = coarse;
    frame_.harmonicity = std::min(1.0f, v[best]);
    refinePitch(fg, coarse);
}

// The partials of the pitch found by the autocorrelation, each a peak of
// the foreground near a multiple of it, 6 dB over both points halfway to
// its neighbours and within 30 dB of the strongest bin (not a far skirt of
// a loud tone). Their frequencies, found between the bins, pin the pitch
// down far closer than the autocorrelation's lag can: a noise moves that
// lag about, but not the partials of a steady sound.
void VoiceAnalysis::refinePitch(const float* f, float coarse) noexcept
{
    constexpr float kTop = 2500.0f;
    constexpr int kMostPartials = 12;
    const float least = 1e-3f * *std::max_element(f, f + kBins);
    const int reach = std::max(1, int(0.2f * coarse / kBinHz));
    double sum = 0.0, weights = 0.0, inPartials = 0.0, inUpper = 0.0;
    int h = 1;
    for (float hz = coarse; hz <= kTop; hz += coarse, ++h) {
        const int centre = int(std::lround(hz / kBinHz)) - kLowBin;
        int k = -1;
        for (int b = std::max(1, centre - reach); b <= std::min(kBins - 2, centre + reach); ++b)
            if (k < 0 || f[b] > f[k])
                k = b;
        if (k < 0 || f[k] <= least || f[k] < f[k - 1] || f[k] < f[k + 1]
            || f[k] < 4.0f * std::max(at(f, hz - 0.5f * coarse), at(f, hz + 0.5f * coarse)))
            continue;
        if (h <= kMostPartials)
            ++frame_.partials;
        inPartials += double(f[k - 1]) + f[k] + f[k + 1];
        if (h > 1)
            inUpper += double(f[k - 1]) + f[k] + f[k + 1];
        const float partial = (float(kLowBin + k) + peakShift(f, k)) * kBinHz;
        // The strongest partials tell the pitch: a noise's strays are weak.
        const double w = double(f[k]);
        sum += w * partial / h;
        weights += w;
    }
    if (weights > 0.0)
        frame_.pitchHz = float(sum / weights);
    double all = 0.0;
    for (int b = 0; b < kBins && (kLowBin + b) * kBinHz <= kTop; ++b)
        all += f[b];
    frame_.partialShare = all > 0.0 ? float(std::min(1.0, inPartials / all)) : 0.0f;
    frame_.upperShare = all > 0.0 ? float(std::min(1.0, inUpper / all)) : 0.0f;
}

// The clear peaks of the foreground up to 2.5 kHz: maxima over two bins
// on either side, 3 dB over those two away, within 20 dB of the strongest; at
// most `kMostPeaks`, the strongest, each at its place between the bins.
void VoiceAnalysis::findPeaks() noexcept
{
    constexpr float kTop = 2500.0f;
    peakAt_ = (peakAt_ + 1) % (kGlideFrames + 1);
    auto& peaks = peaks_[std::size_t(peakAt_)];
    int& count = peakCount_[std::size_t(peakAt_)];
    count = 0;
    const float* f = foreground_.data();
    const float least = 1e-2f * *std::max_element(foreground_.begin(), foreground_.end());
    for (int b = 2; b < kBins - 2 && (kLowBin + b) * kBinHz <= kTop; ++b) {
        if (f[b] <= least || f[b] <= f[b - 1] || f[b] < f[b + 1] || f[b] <= f[b - 2] || f[b] < f[b + 2]
            || f[b] < 2.0f * std::max(f[b - 2], f[b + 2]))
            continue;
        const Peak p{std::log((float(kLowBin + b) + peakShift(f, b)) * kBinHz), std::sqrt(f[b])};
        // Kept sorted by weight, strongest first.
        int at = std::min(count, kMostPeaks - 1);
        if (count == kMostPeaks && p.weight <= peaks[std::size_t(at)].weight)
            continue;
        while (at > 0 && peaks[std::size_t(at - 1)].weight < p.weight) {
            peaks[std::size_t(at)] = peaks[std::size_t(at - 1)];
            --at;
        }
        peaks[std::size_t(at)] = p;
        count = std::min(count + 1, kMostPeaks);
    }
}

// Each peak now against the nearest one `kGlideFrames` frames before
// (within 4 %): a voice's partials glide together, all by one ratio; a
// steady sound's stay; a noise's strays land anywhere.
void VoiceAnalysis::measureGlide() noexcept
{
    frame_.glide = frame_.glideShare = 0.0f;
    frame_.glidePeaks = 0;
    const auto& now = peaks_[std::size_t(peakAt_)];
    const int n = peakCount_[std::size_t(peakAt_)];
    const int then = (peakAt_ + 1) % (kGlideFrames + 1);
    const auto& old = peaks_[std::size_t(then)];
    const int m = peakCount_[std::size_t(then)];
    if (frames_ < kGlideFrames || n == 0 || m == 0)
        return;
    std::array<Peak, kMostPeaks> moves{}; // logHz holds the shift
    int k = 0;
    float total = 0.0f;
    for (int i = 0; i < n; ++i) {
        total += now[std::size_t(i)].weight;
        const float d = now[std::size_t(i)].logHz - old[std::size_t(nearestPeak(old, m, now[std::size_t(i)].logHz))].logHz;
        if (std::abs(d) <= 0.08f)
            moves[std::size_t(k++)] = {d, now[std::size_t(i)].weight};
    }
    if (k == 0 || total <= 0.0f)
        return;
    std::sort(moves.begin(), moves.begin() + k, [](const Peak& a, const Peak& b) { return a.logHz < b.logHz; });
    float half = 0.0f, matched = 0.0f;
    for (int i = 0; i < k; ++i)
        matched += moves[std::size_t(i)].weight;
    float median = moves[0].logHz;
    for (int i = 0; i < k; ++i) {
        half += moves[std::size_t(i)].weight;
        if (half >= 0.5f * matched) {
            median = moves[std::size_t(i)].logHz;
            break;
        }
    }
    float agree = 0.0f;
    int agreeing = 0;
    for (int i = 0; i < k; ++i)
        if (std::abs(moves[std::size_t(i)].logHz - median) <= 0.004f) {
            agree += moves[std::size_t(i)].weight;
            ++agreeing;
        }
    frame_.glidePeaks = agreeing;
    frame_.glide = median;
    frame_.glideShare = agree / total;
}

} // namespace mivo::talkback
