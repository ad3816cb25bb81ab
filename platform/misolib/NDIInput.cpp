/*
 * Generates the picture and sound of announced sources inside the process and delivers them as a
 * connected receiver would. The finder keeps the list of sources and, when one is withdrawn, marks
 * the receivers connected to it as lost. A receiver is made, connected and then started; its
 * thread sleeps until the next frame or audio block is due, and pump() hands over what is due
 * through the callbacks. Frame and sample counters set all the timing, with start_ as the zero
 * point. prepare() resets counters and buffers together, so it must run while no thread is
 * pumping.
 */
#include "misolib/NDIInput.h"

#include "core/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace mivo {

// Announcing a source again with the same address and sound is silent. Otherwise the entry is
// replaced by a new object, not changed in place: a receiver that holds the old one keeps its old
// address and sound until it is connected again.
void MISOLibNDISourceFinder::announce(const QString& fullName, const QString& urlAddress,
                                      std::shared_ptr<const media::PcmSound> sound)
{
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s->fullName == fullName; });
    if (it != sources_.end() && (*it)->urlAddress == urlAddress && (*it)->standInSound == sound)
        return;
    auto info = std::make_shared<MISOLibNDISourceInfo>(fullName, urlAddress);
    info->machine = ndiMachineName(fullName);
    info->standInSound = std::move(sound);
    if (it != sources_.end())
        *it = std::move(info);
    else
        sources_.push_back(std::move(info));
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibNDISourceListDidChangeNotification));
}

namespace {
// Every receiver alive, so that a source leaving the network reaches those
// connected to it, as a real receiver notices its sender going away.
struct LiveNDIReceivers {
    std::mutex mutex;
    // Raw pointers, not owned: the receiver's constructor adds its own and the destructor takes it
    // out, both under the mutex.
    std::vector<MISOLibNDIInput*> list;
};
LiveNDIReceivers& liveNDIReceivers()
{
    static LiveNDIReceivers live;
    return live;
}
} // namespace

// An unknown name changes nothing and posts nothing. Otherwise the source leaves the list first,
// then its receivers are told, and only then is the notification posted, so observers find both
// already up to date.
void MISOLibNDISourceFinder::withdraw(const QString& fullName)
{
    if (std::erase_if(sources_, [&](const auto& s) { return s->fullName == fullName; }) == 0)
        return;
    std::vector<MISOLibNDIInput*> lost;
    {
        auto& live = liveNDIReceivers();
        std::lock_guard lock(live.mutex);
        for (MISOLibNDIInput* rx : live.list)
            if (rx->isConnected() && rx->source().fullName == fullName)
                lost.push_back(rx);
    }
    // Outside the lock: a state report may disconnect or replace a receiver.
    for (MISOLibNDIInput* rx : lost)
        rx->sourceLost();
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibNDISourceListDidChangeNotification));
}

// "STUDIO (Camera 1)" gives "STUDIO". A name without " (", or one that begins with it, comes back
// whole, so the result is empty only for an empty name.
QString ndiMachineName(const QString& fullName)
{
    const int open = fullName.indexOf(QLatin1String(" ("));
    return open > 0 ? fullName.left(open) : fullName;
}

namespace {

// Segments a..g of a seven-segment digit, as bits 0..6.
constexpr std::uint8_t kDigitSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
// The counter shows the frame number's last six digits: frame 1,000,000 reads as 000000.
constexpr int kCounterDigits = 6;

struct Cell {
    int x, y, w, h, t;
};

// Sizes follow the picture's width, so drawing and reading back agree from the width alone. At
// 1920 a cell is 48 wide, 96 high and 9 thick; digit 5 starts at x = 48 and digit 0 at 48 + 5 * 72
// = 408. The lower limits keep a digit at least 6 wide and its strokes 1 thick in tiny pictures.
Cell counterCell(int width, int digit)
{
    const int w = std::max(width / 40, 6) & ~1;
    const int h = 2 * w;
    const int t = std::max(w / 5, 1);
    // Digit 0 (the units) is the rightmost.
    return {w + (kCounterDigits - 1 - digit) * (w + w / 2), w, w, h, t};
}

struct Rect {
    int x0, y0, x1, y1;
};

// The rectangles are half-open (x1 and y1 lie outside) and overlap at the corners, which does no
// harm since lit segments share one value.
Rect segment(const Cell& c, int s)
{
    const int midTop = c.y + c.h / 2 - c.t / 2;
    switch (s) {
    case 0: return {c.x, c.y, c.x + c.w, c.y + c.t};                               // a
    case 1: return {c.x + c.w - c.t, c.y, c.x + c.w, c.y + c.h / 2};               // b
    case 2: return {c.x + c.w - c.t, c.y + c.h / 2, c.x + c.w, c.y + c.h};         // c
    case 3: return {c.x, c.y + c.h - c.t, c.x + c.w, c.y + c.h};                   // d
    case 4: return {c.x, c.y + c.h / 2, c.x + c.t, c.y + c.h};                     // e
    case 5: return {c.x, c.y, c.x + c.t, c.y + c.h / 2};                           // f
    default: return {c.x, midTop, c.x + c.w, midTop + c.t};                        // g
    }
}

// Where a segment is read back: inside it, away from the others.
std::pair<int, int> probe(const Cell& c, int s)
{
    switch (s) {
    case 0: return {c.x + c.w / 2, c.y + c.t / 2};
    case 1: return {c.x + c.w - c.t + c.t / 2, c.y + c.h / 4};
    case 2: return {c.x + c.w - c.t + c.t / 2, c.y + 3 * c.h / 4};
    case 3: return {c.x + c.w / 2, c.y + c.h - c.t + c.t / 2};
    case 4: return {c.x + c.t / 2, c.y + 3 * c.h / 4};
    case 5: return {c.x + c.t / 2, c.y + c.h / 4};
    default: return {c.x + c.w / 2, c.y + c.h / 2};
    }
}

} // namespace

// Checks the format before anything is allocated; the first failing test gives the reason and the
// result is null. Width and height must be even because the chroma planes have half the size in
// both directions. prepare() and pump() do not repeat these tests and rely on them, for instance
// when they divide by the audio rate.
std::unique_ptr<MISOLibNDIInput> MISOLibNDIInput::make(MISOLibNDISourceInfoPtr source, Format f, rt::MediaTimePoint start,
                                                       QString* why)
{
    QString reason;
    if (!source)
        reason = QStringLiteral("no source");
    else if (f.width <= 0 || f.height <= 0 || f.width % 2 || f.height % 2 || f.width > 7680 || f.height > 4320)
        reason = QStringLiteral("picture size %1x%2").arg(QString::number(f.width), QString::number(f.height));
    else if (f.fps < 1 || f.fps > 120)
        reason = QStringLiteral("frame rate %1").arg(f.fps);
    else if (f.audioRate < 8000 || f.audioRate > 192000)
        reason = QStringLiteral("sample rate %1").arg(f.audioRate);
    else if (f.audioChannels < 1 || f.audioChannels > 64)
        reason = QStringLiteral("channel count %1").arg(f.audioChannels);
    else if (!std::isfinite(f.clockPpm) || std::fabs(f.clockPpm) > 1000 || f.paddedStride < 0 || f.paddedStride > 4096)
        reason = QStringLiteral("clock or stride");
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return nullptr;
    }
    return std::unique_ptr<MISOLibNDIInput>(new MISOLibNDIInput(std::move(source), f, start));
}

// Joins the live list last, so that withdraw() cannot find a receiver whose buffers are not yet
// made.
MISOLibNDIInput::MISOLibNDIInput(MISOLibNDISourceInfoPtr source, Format f, rt::MediaTimePoint start)
    : source_(std::move(source)), format_(f), start_(start)
{
    prepare(f, start);
    auto& live = liveNDIReceivers();
    std::lock_guard lock(live.mutex);
    live.list.push_back(this);
}

// Starts the source afresh at `start`: frame 0, sample 0, no loss, nothing drawn yet. It resizes
// buffers that pump() uses without a lock, so callers stop the thread first.
void MISOLibNDIInput::prepare(Format f, rt::MediaTimePoint start)
{
    format_ = f;
    start_ = start;
    frames_ = samples_ = 0;
    // Minus one means nothing has been drawn yet, which makes the next drawFrame() paint the whole
    // picture and the whole counter.
    lastBar_ = -1;
    shownCount_ = -1;
    receiving_ = false;
    lost_ = false;
    strideY_ = f.width + f.paddedStride;
    strideC_ = f.width / 2 + f.paddedStride / 2;
    y_.assign(std::size_t(strideY_) * std::size_t(f.height), 0);
    const int lo = f.fullRange ? 0 : 16, hi = f.fullRange ? 255 : 235;
    ramp_.resize(std::size_t(f.width));
    // The ramp climbs only half the range: with limited range at 1920 it runs from 16 to 16 + 219
    // * 1919 / 3840 = 125, so the bar at 235 stands out everywhere.
    for (int x = 0; x < f.width; ++x)
        ramp_[std::size_t(x)] = std::uint8_t(lo + (hi - lo) * x / (2 * f.width));
    row_ = ramp_;
    u_.assign(std::size_t(strideC_) * std::size_t(f.height / 2), 128);
    v_.assign(std::size_t(strideC_) * std::size_t(f.height / 2), 128);
    // One block is 10 ms of interleaved samples: 480 frames at 48000 Hz, thus 960 values for two
    // channels.
    block_.assign(std::size_t(std::max(f.audioRate / 100, 1) * f.audioChannels), 0);
    const auto& sound = source_ ? source_->standInSound : nullptr;
    sound_ = sound ? media::resampled(*sound, f.audioRate) : std::vector<std::int16_t>{};
    // Zero channels stands for "no sound", and makeAudio() then fills every channel with tones and
    // never divides by this count.
    soundChannels_ = sound_.empty() ? 0 : sound->channels;
    preview_ = QImage(std::max(f.width / 8, 1), std::max(f.height / 8, 1), QImage::Format_ARGB32);
    preview_.fill(Qt::black);
}

// Makes an unconnected receiver that pulls by itself. The nameless source keeps source_ non-null
// until connectToSource() sets a real one. The clock is kept by address and must outlive the
// receiver's pulling.
std::unique_ptr<MISOLibNDIInput> MISOLibNDIInput::create(rt::MediaClock& clock, Format format)
{
    auto rx = make(std::make_shared<MISOLibNDISourceInfo>(QString(), QString()), format, clock.now());
    if (!rx)
        return nullptr;
    rx->connected_ = false;
    rx->clock_ = &clock;
    return rx;
}

// Stops any pulling and does not start it again: startPulling() has to follow. With a null source
// the result is false and the former source and connection stay as they were, though stopped.
bool MISOLibNDIInput::connectToSource(MISOLibNDISourceInfoPtr source)
{
    stopPulling();
    if (!source)
        return false;
    Format f = format_;
    // A wanted size is used only if it meets the same limits as in make(); otherwise the present
    // format's size stays.
    if (target_.first > 0 && target_.second > 0 && target_.first % 2 == 0 && target_.second % 2 == 0
        && target_.first <= 7680 && target_.second <= 4320) {
        f.width = int(target_.first);
        f.height = int(target_.second);
    }
    source_ = std::move(source);
    connected_ = true;
    prepare(f, clock_ ? clock_->now() : start_);
    return true;
}

void MISOLibNDIInput::disconnect()
{
    stopPulling();
    connected_ = false;
}

// Does nothing while unconnected, without a clock or when already running.
void MISOLibNDIInput::startPulling()
{
    if (!connected_ || !clock_ || isSending())
        return;
    if (lost_) {
        // The source is back: a fresh connection to it.
        stop();
        prepare(format_, clock_->now());
    }
    start(*clock_);
}

// Joins the thread, so it must not be called from a callback that thread is running. Idle is
// reported only if pulling was on, and after the join, so no Receiving from the old thread can
// follow it.
void MISOLibNDIInput::stopPulling()
{
    const bool was = isSending();
    stop();
    if (was && state_)
        state_(State::Idle);
}

// Updates the planes from the last drawn frame to frame n. The two need not be neighbours, since
// pump() skips drawing when nobody wants the picture; lastBar_ and shownCount_ therefore record
// what the buffers hold, not n - 1.
void MISOLibNDIInput::drawFrame(std::int64_t n)
{
    const int lo = format_.fullRange ? 0 : 16;
    const int hi = format_.fullRange ? 255 : 235;
    const int w = format_.width, h = format_.height;
    // The bar moves 8 pixels a frame and starts again at the left edge: at width 1920 that is
    // every 240 frames.
    const int bar = int((n * 8) % w);
    const int barWidth = std::max(w / 32, 2);
    // The background is a ramp up to mid grey; the bar moves across a band
    // of the middle quarter of the rows. Only the columns the bar leaves and
    // enters, in the band's rows, change from one frame to the next: a frame
    // touches few rows, as a real camera's moving parts seldom span them all.
    const int top = (h * 3 / 8) & ~1, bottom = std::max((h * 5 / 8) & ~1, std::min(top + 2, h));
    std::copy(ramp_.begin(), ramp_.end(), row_.begin());
    std::fill(row_.begin() + bar, row_.begin() + std::min(bar + barWidth, w), std::uint8_t(hi));
    int x0 = 0, x1 = w;
    if (lastBar_ >= 0) {
        // From bar 72 to bar 80, with a width of 60, columns 72 to 139 are copied: that wipes the
        // old bar and draws the new one. When the bar wraps from 1912 to 0 the span exceeds half
        // the width, and whole rows are copied.
        x0 = std::min(bar, lastBar_);
        x1 = std::min(std::max(bar, lastBar_) + barWidth, w);
        if (x1 - x0 > w / 2) // wrapped round: both ends
            x0 = 0, x1 = w;
    } else {
        for (int yy = 0; yy < h; ++yy)
            std::memcpy(y_.data() + std::size_t(yy) * std::size_t(strideY_), ramp_.data(), std::size_t(w));
    }
    for (int yy = top; yy < bottom; ++yy)
        std::memcpy(y_.data() + std::size_t(yy) * std::size_t(strideY_) + x0, row_.data() + x0, std::size_t(x1 - x0));
    // Clips to the picture. In a picture too narrow for the digit the count turns negative, and
    // fill_n then writes nothing.
    const auto fillRect = [&](const Rect& r, std::uint8_t value) {
        for (int yy = std::max(r.y0, 0); yy < std::min(r.y1, h); ++yy)
            std::fill_n(y_.data() + std::size_t(yy) * std::size_t(strideY_) + r.x0, std::min(r.x1, w) - r.x0, value);
    };
    // The frame counter: white segments on a black box. Only the digits that
    // changed are drawn again (mostly the units alone), unless the whole
    // picture was, or the bar's band crosses the box and may have drawn over it.
    const Cell first = counterCell(w, kCounterDigits - 1), last = counterCell(w, 0);
    const int boxTop = std::max(first.y - first.t, 0), boxBottom = std::min(first.y + first.h + first.t, h);
    // At 1920x1080 the box covers rows 39 to 152 and the band 404 to 673, so single digits
    // suffice. At 1920x200 the band is rows 74 to 123 and runs through the box, so the whole box
    // is painted each time.
    const bool wholeCounter = lastBar_ < 0 || shownCount_ < 0 || (boxBottom > top && boxTop < bottom);
    if (wholeCounter)
        for (int yy = boxTop; yy < boxBottom; ++yy)
            std::fill_n(y_.data() + std::size_t(yy) * std::size_t(strideY_) + std::max(first.x - first.t, 0),
                        std::min(last.x + last.w + last.t, w) - std::max(first.x - first.t, 0), std::uint8_t(lo));
    std::int64_t value = n, shown = shownCount_;
    // Compares digit by digit with the count on screen: going from 129 to 130 redraws units and
    // tens and leaves the hundreds. A changed digit's cell is blacked first, or segments of the
    // old digit would stay lit.
    for (int d = 0; d < kCounterDigits; ++d, value /= 10, shown /= 10) {
        if (!wholeCounter && value % 10 == shown % 10)
            continue;
        const Cell c = counterCell(w, d);
        if (!wholeCounter)
            fillRect(Rect{c.x, c.y, c.x + c.w, c.y + c.h}, std::uint8_t(lo));
        const std::uint8_t segs = kDigitSegments[value % 10];
        for (int s = 0; s < 7; ++s)
            if (segs & (1 << s))
                fillRect(segment(c, s), std::uint8_t(hi));
    }
    shownCount_ = n;
    // The bar is coloured; the rest stays grey (the columns it left go grey again).
    const int c0 = bar / 2, c1 = std::min((bar + barWidth) / 2, w / 2);
    const int g0 = lastBar_ >= 0 ? lastBar_ / 2 : 0;
    const int g1 = lastBar_ >= 0 ? std::min((lastBar_ + barWidth) / 2, w / 2) : w / 2;
    for (int yy = top / 2; yy < std::min(bottom / 2, h / 2); ++yy) {
        std::uint8_t* ur = u_.data() + std::size_t(yy) * std::size_t(strideC_);
        std::uint8_t* vr = v_.data() + std::size_t(yy) * std::size_t(strideC_);
        // Grey comes before colour because the old and new bars usually overlap: from bar 72 to 80
        // the chroma columns are 36 to 65 and 40 to 69. The other way round, most of the new bar
        // would turn grey.
        std::memset(ur + g0, 128, std::size_t(g1 - g0));
        std::memset(vr + g0, 128, std::size_t(g1 - g0));
        std::memset(ur + c0, 90, std::size_t(c1 - c0));
        std::memset(vr + c0, 200, std::size_t(c1 - c0));
    }
    lastBar_ = bar;
}

// Reads back one digit that drawFrame() drew, 0 being the units, by testing one point in each
// segment against mid-level luma. Gives -1 when a point lies outside the picture or the lit
// segments form no digit.
int MISOLibNDIInput::readCounterDigit(const I420View& p, int digit, bool fullRange)
{
    const int mid = fullRange ? 128 : 126;
    const Cell c = counterCell(p.width, digit);
    std::uint8_t segs = 0;
    for (int s = 0; s < 7; ++s) {
        const auto [x, y] = probe(c, s);
        if (x >= p.width || y >= p.height)
            return -1;
        if (p.y[std::size_t(y) * std::size_t(p.strideY) + std::size_t(x)] > mid)
            segs |= std::uint8_t(1 << s);
    }
    for (int d = 0; d < 10; ++d)
        if (kDigitSegments[d] == segs)
            return d;
    return -1;
}

// Fills block_ from the position of firstSample alone, so skipped blocks leave no gap in phase or
// loop position. `frames` must not exceed the block that prepare() sized.
void MISOLibNDIInput::makeAudio(std::int64_t firstSample, int frames)
{
    const int channels = format_.audioChannels;
    // The sound's channels take the first ones, looped from where the source's clock is.
    const int played = std::min(soundChannels_, channels);
    if (played > 0) {
        const std::int64_t length = std::int64_t(sound_.size()) / soundChannels_;
        // A sound of 96000 frames asked for at sample 96480 continues at frame 480; the index then
        // wraps to 0 at the end, even in the middle of a block.
        std::int64_t at = firstSample % length;
        for (int f = 0; f < frames; ++f, at = at + 1 == length ? 0 : at + 1)
            for (int c = 0; c < played; ++c)
                block_[std::size_t(f * channels + c)] = sound_[std::size_t(at * soundChannels_ + c)];
    }
    // Channels the sound does not cover get tones: with a mono sound and two channels, channel 1
    // carries 300 Hz. The peak of 6000 stays well inside 16 bits.
    for (int c = played; c < channels; ++c) {
        // Each channel its own tone: a rotation per sample, started afresh
        // from the exact phase every block so that it never drifts.
        const double step = 2 * std::numbers::pi * (200.0 + 100.0 * c) / format_.audioRate;
        const double phase = std::fmod(step * double(firstSample), 2 * std::numbers::pi);
        double re = std::cos(phase), im = std::sin(phase);
        const double cs = std::cos(step), sn = std::sin(step);
        for (int f = 0; f < frames; ++f) {
            block_[std::size_t(f * channels + c)] = std::int16_t(std::lround(6000 * im));
            const double r = re * cs - im * sn;
            im = re * sn + im * cs;
            re = r;
        }
    }
}

// Delivers everything due up to `now`, in order of time; after a late call it catches up on each
// frame and block and drops none. Callbacks run on the calling thread. Before start_ or after a
// loss it does nothing.
void MISOLibNDIInput::pump(rt::MediaTimePoint now)
{
    if (lost_ || now < start_)
        return;
    if (!receiving_) {
        receiving_ = true;
        if (state_)
            state_(State::Receiving);
    }
    // Time on the source's clock since it started, in nanoseconds.
    const long double elapsed = (long double)std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
    // With clockPpm at 100, ten seconds of our clock are 10.001 seconds of the source's, so its
    // frames and audio come slightly early by ours.
    const long double source = elapsed * (1.0L + (long double)format_.clockPpm * 1e-6L);
    const std::int64_t blockFrames = std::max(format_.audioRate / 100, 1);
    for (;;) {
        const std::int64_t frameDue = nextFrameDue(), audioDue = nextBlockDue();
        const bool frameReady = (long double)frameDue <= source;
        const bool audioReady = (long double)audioDue <= source;
        if (!frameReady && !audioReady)
            break;
        // On a tie the frame goes first: at 25 fps, frame 1 and the fourth audio block are both
        // due at 40 ms.
        if (frameReady && (!audioReady || frameDue <= audioDue)) {
            // An unwanted frame is not drawn but still counted below, so timing and the frame
            // number on screen do not depend on who listens.
            const bool video = wantsVideo_.load(std::memory_order_relaxed);
            const bool preview = wantsPreview_.load(std::memory_order_relaxed) && frames_ % 10 == 0;
            if (video || preview)
                drawFrame(frames_);
            // The view points into the receiver's own planes, which the next drawn frame
            // overwrites; a callback that keeps the picture has to copy it.
            const I420View picture{y_.data(), u_.data(), v_.data(), strideY_, strideC_, strideC_, format_.width,
                                   format_.height};
            if (video && video_)
                video_(picture, frames_);
            if (preview) {
                // preview() may read from another thread, so the image is filled under the lock.
                std::lock_guard lock(previewMutex_);
                const int pw = preview_.width(), ph = preview_.height();
                for (int py = 0; py < ph; ++py) {
                    auto* out = reinterpret_cast<std::uint32_t*>(preview_.scanLine(py));
                    for (int px = 0; px < pw; ++px) {
                        const int l = picture.y[std::size_t(py * 8) * std::size_t(strideY_) + std::size_t(px * 8)];
                        // Spreads limited range over the full one: luma 125 becomes 109 * 255 /
                        // 219 = 126. The clamp catches values outside 16 to 235.
                        const int g = format_.fullRange ? l : std::clamp((l - 16) * 255 / 219, 0, 255);
                        out[px] = 0xff000000u | (std::uint32_t(g) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(g);
                    }
                }
            }
            framesSeen_.store(++frames_, std::memory_order_relaxed);
        } else {
            if (wantsAudio_.load(std::memory_order_relaxed) && audio_) {
                makeAudio(samples_, int(blockFrames));
                audio_(source_->fullName, block_.data(), std::uint32_t(block_.size() * sizeof(std::int16_t)),
                       format_.audioRate, format_.audioChannels);
            }
            // Advances even when no one takes the audio, which keeps sound and picture on the same
            // source time.
            samples_ += blockFrames;
            samplesSeen_.store(samples_, std::memory_order_relaxed);
        }
    }
}

// Runs on the withdrawing thread. The exchange lets only the first call report NoSource. It does
// not join the pulling thread, which leaves its loop when it next checks lost_.
void MISOLibNDIInput::sourceLost()
{
    if (lost_.exchange(true))
        return;
    if (state_)
        state_(State::NoSource);
}

// Frame n is due at n/fps, the audio block ending at sample k at k/rate, each
// rounded down to the nanosecond as the media clock's cadences are: a clock
// stepped by a frame cadence then finds each frame due at its own step, not
// the next (which would bring two frames at once, every few steps).
std::int64_t MISOLibNDIInput::nextFrameDue() const
{
    return rt::MediaCadence::frames(format_.fps).offset(frames_).count();
}

// A block is due when its last sample has been played, hence the + 1: the first at 48000 Hz comes
// at 10 ms, not at 0. At 11025 Hz a block has 110 frames and comes every 9.98 ms, so no samples
// are lost to rounding.
std::int64_t MISOLibNDIInput::nextBlockDue() const
{
    const std::int64_t blockFrames = std::max(format_.audioRate / 100, 1);
    return rt::MediaCadence::audioBlocks(blockFrames, format_.audioRate).offset(samples_ / blockFrames + 1).count();
}

long double MISOLibNDIInput::nextDue() const
{
    return (long double)std::min(nextFrameDue(), nextBlockDue());
}

// Stops a former thread first, so that only one ever pumps. The clock is captured by reference and
// must live until stop() returns. If the loop ends by itself after a loss, sending_ stays set
// until stop() clears it.
void MISOLibNDIInput::start(rt::MediaClock& c)
{
    stop();
    sending_.store(true, std::memory_order_release);
    thread_ = std::jthread([this, &c](std::stop_token stopping) {
        while (!stopping.stop_requested() && !lost_) {
            // Our time at which the source's clock reaches the next due time.
            const long double ours = nextDue() / (1.0L + (long double)format_.clockPpm * 1e-6L);
            // Rounded up so that pump() finds the item due on waking. With 100 ppm, 40,000,000 ns
            // of source time is 39,996,000.4 of ours; waking at 39,996,000 would be just too early
            // and cost another turn of the loop.
            const auto due = start_ + std::chrono::nanoseconds(std::int64_t(std::ceil(ours)));
            if (!c.sleepUntil(due, stopping))
                break;
            pump(c.now());
        }
    });
}

// May be called when nothing runs. Once it returns, the thread makes no more callbacks and the
// buffers can be changed.
void MISOLibNDIInput::stop()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    sending_.store(false, std::memory_order_release);
}

// Leaves the live list first, so that no later withdraw() picks this receiver, then joins the
// thread while the members it uses still exist.
MISOLibNDIInput::~MISOLibNDIInput()
{
    {
        auto& live = liveNDIReceivers();
        std::lock_guard lock(live.mutex);
        std::erase(live.list, this);
    }
    stop();
}

QImage MISOLibNDIInput::preview() const
{
    std::lock_guard lock(previewMutex_);
    // A deep copy: a shared one would force the pulling thread to detach the image at its next
    // scanLine().
    return preview_.copy();
}

} // namespace mivo
