#include "misolib/AudioDevices.h"

#include "misolib/MISOLib.h"

#include "core/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mivo {

namespace {

constexpr std::int64_t kRingMask = MISOLibAudioInputItem::kRingFrames - 1;
// The history kept is the channels' longest delay and a chunk, in powers of
// two from this up: a short one stays in the cache.
constexpr std::int64_t kMinHistoryFrames = 2048;
// The least a source is held at, and what one meeting packet adds to the
// largest device request (the fill must cover a request between packets).
constexpr std::int64_t kMinTargetFrames = kMISOLibAudioRate / 50; // 20 ms
constexpr std::int64_t kPacketFrames = kMISOLibAudioRate / 100;   // 10 ms
constexpr std::int64_t kMaxTargetFrames = kMISOLibAudioRate / 5;  // 200 ms
// More than this beyond the target (a burst after the intake stalled) and
// the reader jumps to the target rather than racing through the backlog.
constexpr std::int64_t kMaxExcessFrames = kMISOLibAudioRate / 4;
// The fill is averaged over this long; the ratio moves by kRatioPerSecond per
// second of fill away from the target, within kMaxRatioDeviation. The gain
// is low, so that the slow beat between packet and request times (the fill
// seen at a request swings by up to a packet as their phases drift apart)
// barely moves the pitch; it holds a clock 200 ppm off within 4 ms and
// settles without overshoot (a time constant of 20 s against 2 s of
// averaging). Beyond kFastBeyondSeconds (after a hiccup) it corrects ten
// times faster.
constexpr double kFillAverageSeconds = 2.0;
constexpr double kRatioPerSecond = 0.05;
constexpr double kFastBeyondSeconds = 0.02;
constexpr double kMaxRatioDeviation = 0.01;
// The writer never comes closer than this to what the reader may still need.
constexpr std::int64_t kWriteRoom = MISOLibAudioInputItem::kRingFrames - 4096;
// Blocks are rendered in pieces of at most this many frames.
constexpr int kChunkFrames = 1024;
constexpr std::uint64_t kMaxPacketBytes = 50000;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// Calls `run(done, position, count)` for the pieces of [at, at + frames) that do not
// wrap around a ring of `size` frames.
template <class Run>
void inPieces(std::int64_t at, int frames, std::int64_t size, Run&& run)
{
    for (int done = 0; done < frames;) {
        const std::int64_t pos = (at + done) & (size - 1);
        const int n = static_cast<int>(std::min<std::int64_t>(frames - done, size - pos));
        run(done, pos, n);
        done += n;
    }
}

} // namespace

// ---- input item ----

MISOLibAudioInputItem::MISOLibAudioInputItem()
    : ring_(new float[2 * kRingFrames]()), history_(new float[2 * kHistoryFrames]())
{
}

void MISOLibAudioInputItem::put(std::int64_t pos, float l, float r, bool add) noexcept
{
    float* f = ring_.get() + 2 * (pos & kRingMask);
    if (add) {
        f[0] += l;
        f[1] += r;
    } else {
        f[0] = l;
        f[1] = r;
    }
}

void MISOLibAudioInputItem::ingestData(const MISOLibAudioDataStruct& data, bool mux)
{
    if (!data.data || data.size < 2 || data.size > kMaxPacketBytes) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t frameBytes = 2ull * (data.channels ? data.channels : 1);
    ingest(reinterpret_cast<const std::int16_t*>(data.data), static_cast<std::int64_t>(data.size / frameBytes),
           data.channels, data.sampleRate, data.nodeID, mux);
}

media::Delivery MISOLibAudioInputItem::consumeAudio(const media::AudioBlock& block,
                                                    const media::AudioRouteSettings& route) noexcept
{
    // A device that does not play this source (none bound, or no stream) takes nothing.
    if (!isReady())
        return media::Delivery::NotRunning;
    if (std::uint64_t(block.frames) * block.channels * 2 > kMaxPacketBytes)
        return media::Delivery::Oversize;
    return ingest(block.samples, block.frames, block.channels, block.sampleRate,
                  static_cast<std::uint32_t>(block.key), route.mix);
}

media::Delivery MISOLibAudioInputItem::ingest(const std::int16_t* samples, std::int64_t frames, int channels,
                                              std::uint32_t sampleRate, std::uint32_t voice, bool mux) noexcept
{
    if (!samples || (channels != 1 && channels != 2) || sampleRate == 0) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return media::Delivery::Malformed;
    }
    if (frames == 0)
        return media::Delivery::Taken;
    // One producer at a time, never waited for: a second one (two sources
    // for a moment while routes change) is turned away.
    if (producing_.test_and_set(std::memory_order_acquire)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return media::Delivery::Busy;
    }
    const media::Delivery d = writePacket(samples, frames, channels, sampleRate, voice, mux);
    producing_.clear(std::memory_order_release);
    return d;
}

media::Delivery MISOLibAudioInputItem::writePacket(const std::int16_t* samples, std::int64_t frames, int channels,
                                             std::uint32_t sampleRate, std::uint32_t voice, bool mux) noexcept
{
    if (restartProducer_.exchange(false, std::memory_order_acquire)) {
        mixOpen_ = false;
        voiceCount_ = 0;
        resamplePhase_ = 0;
    }
    std::int64_t base = writePos_.load(std::memory_order_relaxed);
    if (mux) {
        // A voice heard twice starts the next round of the mix: the last one is complete.
        const bool seen = std::find(voices_, voices_ + voiceCount_, voice) != voices_ + voiceCount_;
        if (!mixOpen_ || seen || voiceCount_ == kMaxVoices) {
            if (mixOpen_) {
                base = mixEnd_;
                writePos_.store(base, std::memory_order_release);
            }
            mixOpen_ = true;
            mixEnd_ = base;
            voiceCount_ = 0;
        }
        voices_[voiceCount_++] = voice;
    } else if (mixOpen_) {
        base = mixEnd_;
        writePos_.store(base, std::memory_order_release);
        mixOpen_ = false;
    }

    const double step = static_cast<double>(sampleRate) / kMISOLibAudioRate;
    const auto outFrames = static_cast<std::int64_t>(std::ceil((static_cast<double>(frames) - resamplePhase_) / step));
    // The reader's position, so that nothing it may still read is overwritten.
    if (base + outFrames - readPos_.load(std::memory_order_acquire) > kWriteRoom) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return media::Delivery::QueueFull;
    }

    constexpr float kScale = 1.0f / 32768.0f;
    if (sampleRate == static_cast<std::uint32_t>(kMISOLibAudioRate) && (mux || resamplePhase_ == 0.0)) {
        // The stream's own rate: a straight copy, no interpolation.
        // Frames before `addEnd` join voices already written this round.
        const std::int64_t addEnd = mux ? std::clamp(zeroedTo_, base, base + frames) : base;
        float* ring = ring_.get();
        inPieces(base, static_cast<int>(frames), kRingFrames, [&](int done, std::int64_t pos, int n) {
            float* f = ring + 2 * pos;
            const std::int16_t* in = samples + std::ptrdiff_t(done) * channels;
            const int add = static_cast<int>(std::clamp<std::int64_t>(addEnd - base - done, 0, n));
            if (channels == 2) {
                for (int k = 0; k < add; ++k) {
                    f[2 * k] += in[2 * k] * kScale;
                    f[2 * k + 1] += in[2 * k + 1] * kScale;
                }
                for (int k = add; k < n; ++k) {
                    f[2 * k] = in[2 * k] * kScale;
                    f[2 * k + 1] = in[2 * k + 1] * kScale;
                }
            } else {
                for (int k = 0; k < add; ++k) {
                    f[2 * k] += in[k] * kScale;
                    f[2 * k + 1] += in[k] * kScale;
                }
                for (int k = add; k < n; ++k)
                    f[2 * k] = f[2 * k + 1] = in[k] * kScale;
            }
        });
        const std::int64_t out = base + frames;
        zeroedTo_ = std::max(zeroedTo_, out);
        if (mux)
            mixEnd_ = std::max(mixEnd_, out);
        else
            writePos_.store(out, std::memory_order_release);
        return media::Delivery::Taken;
    }
    double pos = mux ? 0.0 : resamplePhase_;
    std::int64_t out = base;
    for (; pos < static_cast<double>(frames); pos += step, ++out) {
        const auto i = static_cast<std::int64_t>(pos);
        const auto j = std::min(i + 1, frames - 1);
        const auto frac = static_cast<float>(pos - static_cast<double>(i));
        const float l0 = samples[i * channels], l1 = samples[j * channels];
        const float r0 = samples[i * channels + channels - 1], r1 = samples[j * channels + channels - 1];
        const float l = (l0 + (l1 - l0) * frac) * kScale;
        const float r = (r0 + (r1 - r0) * frac) * kScale;
        put(out, l, r, mux && out < zeroedTo_);
    }
    zeroedTo_ = std::max(zeroedTo_, out);
    if (mux) {
        mixEnd_ = std::max(mixEnd_, out);
    } else {
        resamplePhase_ = pos - static_cast<double>(frames);
        writePos_.store(out, std::memory_order_release);
    }
    return media::Delivery::Taken;
}

void MISOLibAudioInputItem::reset()
{
    // The producer starts its next packet afresh; the reader drops what is buffered.
    restartProducer_.store(true, std::memory_order_release);
    resetGen_.fetch_add(1, std::memory_order_release);
}

void MISOLibAudioInputItem::prepare(std::int64_t target, int frames) noexcept
{
    const std::int64_t gen = resetGen_.load(std::memory_order_acquire);
    const std::int64_t w = writePos_.load(std::memory_order_acquire);
    if (gen != seenResetGen_) {
        seenResetGen_ = gen;
        playing_ = false;
        readAt_ = double(w);
        historyFrom_ = std::numeric_limits<std::int64_t>::max(); // set by the next keepHistory
    }
    const double fill = double(w) - readAt_;
    if (!playing_) {
        // Playing (again) once the target is buffered, carrying on where it
        // stopped so that nothing that arrived meanwhile is skipped, unless
        // it is too far behind; the resampler brings the latency back.
        if (fill >= double(target)) {
            playing_ = true;
            if (fill > double(target + kMaxExcessFrames)) {
                skipped_.fetch_add(static_cast<std::uint64_t>(fill - double(target)), std::memory_order_relaxed);
                readAt_ = double(w - target);
            }
            fillAverage_ = double(w) - readAt_;
            ratio_ = 1.0;
            playedSinceStart_ = 0;
        }
    } else if (fill > double(target + kMaxExcessFrames)) {
        skipped_.fetch_add(static_cast<std::uint64_t>(fill - double(target)), std::memory_order_relaxed);
        readAt_ = double(w - target);
        fillAverage_ = double(target);
    } else {
        // Once per request, at its start: the fill the target is set for.
        // The ratio stays 1 until the average has seen a whole averaging
        // time: before that it tells how the source started, not its clock.
        const double weight = std::min(1.0, double(frames) / (kFillAverageSeconds * kMISOLibAudioRate));
        fillAverage_ += (fill - fillAverage_) * weight;
        playedSinceStart_ += frames;
        if (playedSinceStart_ < std::int64_t(kFillAverageSeconds * kMISOLibAudioRate))
            return publishRead();
        const double error = (fillAverage_ - double(target)) / kMISOLibAudioRate;
        const double beyond = std::max(0.0, std::fabs(error) - kFastBeyondSeconds);
        const double deviation = kRatioPerSecond * (error + std::copysign(9.0 * beyond, error));
        ratio_ = 1.0 + std::clamp(deviation, -kMaxRatioDeviation, kMaxRatioDeviation);
    }
    publishRead();
}

void MISOLibAudioInputItem::publishRead() noexcept
{
    // The latency the source is held at, for the core's figures.
    stats().setGauge(rt::Gauge::LatencyMicros,
                     playing_ ? std::int64_t(fillAverage_ * 1e6 / kMISOLibAudioRate) : 0);
    ratioSeen_.store(ratio_, std::memory_order_relaxed);
    readPos_.store(static_cast<std::int64_t>(readAt_), std::memory_order_release);
}

void MISOLibAudioInputItem::keepHistory(std::int64_t delayFrames, std::int64_t at) noexcept
{
    std::int64_t size = kMinHistoryFrames;
    while (size < delayFrames + kChunkFrames && size < kHistoryFrames)
        size *= 2;
    // Another size lays the frames out anew: the history starts over here.
    if (size != historySize_) {
        historySize_ = size;
        historyFrom_ = at;
        if (silentSince_ != kNever) // the new layout is cleared anew
            silentSince_ = at;
    }
    if (historyFrom_ == std::numeric_limits<std::int64_t>::max())
        historyFrom_ = at;
}

void MISOLibAudioInputItem::produce(int frames, std::int64_t at) noexcept
{
    float* history = history_.get();
    const std::int64_t historySize = historySize_;
    auto silence = [&](int from) {
        if (silentSince_ == kNever)
            silentSince_ = at + from;
        // Once the whole history is silence there is nothing left to clear.
        if (at + from - silentSince_ >= historySize)
            return;
        inPieces(at + from, frames - from, historySize, [&](int, std::int64_t pos, int n) {
            std::memset(history + 2 * pos, 0, sizeof(float) * 2 * std::size_t(n));
        });
    };
    if (!playing_) {
        silence(0);
        return;
    }
    const std::int64_t w = writePos_.load(std::memory_order_acquire);
    const float* ring = ring_.get();
    const double start = readAt_;
    const double ratio = ratio_;
    int made = 0; // frames whose source is there
    if (ratio == 1.0 && start == std::floor(start)) {
        // The clocks agree: the source frames as they are.
        const auto from = static_cast<std::int64_t>(start);
        made = static_cast<int>(std::clamp<std::int64_t>(w - from, 0, frames));
        inPieces(at, made, historySize, [&](int done, std::int64_t pos, int n) {
            inPieces(from + done, n, kRingFrames, [&](int inner, std::int64_t src, int m) {
                std::memcpy(history + 2 * (pos + inner), ring + 2 * src, sizeof(float) * 2 * std::size_t(m));
            });
        });
    } else {
        // Between two source frames, both of which must be there.
        const double limit = double(w - 1);
        made = start < limit ? static_cast<int>(std::min<double>(frames, std::ceil((limit - start) / ratio))) : 0;
        inPieces(at, made, historySize, [&](int done, std::int64_t pos, int n) {
            float* h = history + 2 * pos;
            for (int k = 0; k < n; ++k) {
                const double p = start + double(done + k) * ratio;
                const auto i = static_cast<std::int64_t>(p);
                const float frac = static_cast<float>(p - double(i));
                const float* a = ring + 2 * (i & kRingMask);
                const float* b = ring + 2 * ((i + 1) & kRingMask);
                h[2 * k] = a[0] + (b[0] - a[0]) * frac;
                h[2 * k + 1] = a[1] + (b[1] - a[1]) * frac;
            }
        });
    }
    if (made > 0)
        silentSince_ = kNever;
    double next = start + double(frames) * ratio;
    if (made < frames) {
        // The intake fell behind: silence, and buffer again before playing on.
        underflows_.fetch_add(1, std::memory_order_relaxed);
        silence(made);
        playing_ = false;
        next = double(w);
    }
    readAt_ = next;
    readPos_.store(static_cast<std::int64_t>(next), std::memory_order_release);
}

// ---- output item ----

void MISOLibAudioOutputItem::setDelay(float seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0.0f;
    delay_.store(std::clamp(seconds, 0.0f, kMISOLibAudioMaxDelaySeconds), std::memory_order_relaxed);
}

// ---- ingestor ----

MISOLibAudioIngestor::MISOLibAudioIngestor(std::shared_ptr<MISOLibAudioBackend> backend)
    : backend_(std::move(backend))
{
}

MISOLibAudioIngestor::~MISOLibAudioIngestor()
{
    std::lock_guard lock(mutex_);
    stream_.reset();
}

void MISOLibAudioIngestor::setDevice(MISOLibAudioDevicePtr device)
{
    std::lock_guard lock(mutex_);
    stream_.reset(); // the audio thread has left render() once this returns
    for (const auto& in : active_.inputs)
        in->ready_.store(false, std::memory_order_release);
    device_ = std::move(device);
    active_ = {};
    levelChannels_.store(0, std::memory_order_relaxed);
    for (auto& l : levels_)
        l.store(0.0f, std::memory_order_relaxed);
    // No stream runs: a new one starts its sources (and their delays) afresh.
    largestRequest_ = 0;
    targetFrames_.store(kMinTargetFrames, std::memory_order_relaxed);
    for (const auto& in : allInputs_) {
        in->playing_ = false;
        in->historyFrom_ = deviceFrame_;
    }
    if (!device_ || !backend_ || device_->outputChannelCount() <= 0)
        return;

    const int channels = device_->outputChannelCount();
    while (static_cast<int>(allOutputs_.size()) < channels) {
        allOutputs_.push_back(std::make_shared<MISOLibAudioOutputItem>(static_cast<int>(allOutputs_.size())));
        auto in = std::make_shared<MISOLibAudioInputItem>();
        in->owner_ = this;
        allInputs_.push_back(std::move(in));
    }
    active_.channels = channels;
    levelChannels_.store(channels, std::memory_order_relaxed);
    active_.outputs.assign(allOutputs_.begin(), allOutputs_.begin() + channels);
    active_.inputs.assign(allInputs_.begin(), allInputs_.begin() + channels);

    stream_ = backend_->openStream(*device_, *this);
    if (!stream_) {
        MISOLib::logIfShared(2, QStringLiteral("Could not open an audio stream on %1").arg(device_->name()));
        return;
    }
    for (const auto& in : active_.inputs)
        in->ready_.store(true, std::memory_order_release);
}

MISOLibAudioDevicePtr MISOLibAudioIngestor::device() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

bool MISOLibAudioIngestor::isPlaying() const
{
    std::lock_guard lock(mutex_);
    return stream_ && stream_->isRunning();
}

MISOLibAudioIngestor::OutputItems MISOLibAudioIngestor::outputItems() const
{
    std::lock_guard lock(mutex_);
    return active_.outputs;
}

MISOLibAudioIngestor::InputItems MISOLibAudioIngestor::inputItems() const
{
    std::lock_guard lock(mutex_);
    return active_.inputs;
}

float MISOLibAudioIngestor::getLevelForOutput(int index) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(active_.outputs.size()))
        return 0.0f;
    return active_.outputs[static_cast<std::size_t>(index)]->level();
}

void MISOLibAudioIngestor::render(float* out, int frames, int channels) noexcept
{
    const auto& outputs = active_.outputs;
    const auto& inputs = active_.inputs;
    // Sums of squares per channel over the whole request, for the levels.
    constexpr int kMaxLevelChannels = 64;
    double squares[kMaxLevelChannels] = {};

    // The fill must last from one request to the next, and a packet more.
    if (frames > largestRequest_) {
        largestRequest_ = frames;
        targetFrames_.store(std::clamp<std::int64_t>(frames + kPacketFrames, kMinTargetFrames, kMaxTargetFrames),
                            std::memory_order_relaxed);
    }
    const std::int64_t target = targetFrames_.load(std::memory_order_relaxed);
    for (const auto& in : inputs)
        in->prepare(target, frames);

    for (int done = 0; done < frames;) {
        const int n = std::min(kChunkFrames, frames - done);
        float* chunk = out + static_cast<std::ptrdiff_t>(done) * channels;
        const std::int64_t at = deviceFrame_;
        // Each source keeps as much history as its channels' longest delay needs.
        for (const auto& in : inputs)
            in->longestDelay_ = 0;
        for (int c = 0; c < channels && c < static_cast<int>(outputs.size()); ++c) {
            const MISOLibAudioOutputItem& item = *outputs[static_cast<std::size_t>(c)];
            if (MISOLibAudioInputItem* in = item.inputItem(); in && in->owner_ == this)
                in->longestDelay_ = std::max(in->longestDelay_, item.delayFrames());
        }
        for (const auto& in : inputs) {
            in->keepHistory(in->longestDelay_, at);
            in->produce(n, at);
        }
        for (int c = 0; c < channels; ++c) {
            MISOLibAudioOutputItem* item =
                c < static_cast<int>(outputs.size()) ? outputs[static_cast<std::size_t>(c)].get() : nullptr;
            MISOLibAudioInputItem* in = item ? item->inputItem() : nullptr;
            const float gain = item ? MISOLibAudioChannelGainHelper::linearFactor(static_cast<int>(item->gainReduction()))
                                    : 0.0f;
            if (!in || in->owner_ != this || gain == 0.0f) {
                for (int f = 0; f < n; ++f)
                    chunk[f * channels + c] = 0.0f;
                continue;
            }
            const std::int64_t delayFrames = item->delayFrames();
            const unsigned pan = item->pan();
            // The source's history `delayFrames` device frames back; nothing
            // before the source started there.
            const std::int64_t start = at - delayFrames;
            // Nothing but silence there (since the source stopped): nothing to read.
            const int from = start >= in->silentSince_
                                 ? n
                                 : static_cast<int>(std::clamp<std::int64_t>(in->historyFrom_ - start, 0, n));
            const float* history = in->history_.get();
            float* dst = chunk + c;
            double sum = 0.0;
            int f = 0;
            for (; f < from; ++f)
                dst[f * channels] = 0.0f;
            while (f < n) {
                const std::int64_t pos = (start + f) & (in->historySize_ - 1);
                const int run = static_cast<int>(std::min<std::int64_t>(n - f, in->historySize_ - pos));
                const float* src = history + 2 * pos;
                float* d = dst + static_cast<std::ptrdiff_t>(f) * channels;
                if (pan == MISOLibAudioChannelPanLeft || pan == MISOLibAudioChannelPanRight) {
                    const float* side = src + (pan == MISOLibAudioChannelPanRight ? 1 : 0);
                    for (int k = 0; k < run; ++k) {
                        const float v = side[2 * k] * gain;
                        d[k * channels] = v;
                        sum += static_cast<double>(v) * v;
                    }
                } else { // both sides mixed
                    const float half = 0.5f * gain;
                    for (int k = 0; k < run; ++k) {
                        const float v = (src[2 * k] + src[2 * k + 1]) * half;
                        d[k * channels] = v;
                        sum += static_cast<double>(v) * v;
                    }
                }
                f += run;
            }
            if (c < kMaxLevelChannels)
                squares[c] += sum;
        }
        deviceFrame_ += n;
        done += n;
    }

    const int levelChannels = std::min<int>(static_cast<int>(outputs.size()), std::min(channels, kMaxLevelChannels));
    for (int c = 0; c < levelChannels; ++c) {
        const double rms = frames > 0 ? std::sqrt(squares[c] / frames) * 32768.0 : 0.0;
        const float level = misoLibAudioLevelForRMS(rms);
        outputs[static_cast<std::size_t>(c)]->level_.store(level, std::memory_order_relaxed);
        levels_[static_cast<std::size_t>(c)].store(level, std::memory_order_relaxed);
    }
}

std::vector<float> MISOLibAudioIngestor::getAllOutputLevels() const
{
    const int n = std::min<int>(levelChannels_.load(std::memory_order_relaxed), kMaxMeteredChannels);
    std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)));
    for (int c = 0; c < n; ++c)
        out[static_cast<std::size_t>(c)] = levels_[static_cast<std::size_t>(c)].load(std::memory_order_relaxed);
    return out;
}

// ---- device finder ----

MISOLibAudioDeviceFinder::MISOLibAudioDeviceFinder(std::shared_ptr<MISOLibAudioBackend> backend)
    : backend_(std::move(backend)), shared_(std::make_shared<Shared>())
{
    if (!backend_)
        return;
    std::weak_ptr<Shared> weak = shared_;
    backend_->setDevicesChangedHandler([weak] {
        auto shared = weak.lock();
        if (!shared)
            return;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->delegate)
                shared->delegate->devicesChanged();
        }
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibAudioDevicesDidChangeNotification));
    });
}

MISOLibAudioDeviceFinder::~MISOLibAudioDeviceFinder()
{
    if (backend_)
        backend_->setDevicesChangedHandler({});
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = nullptr;
}

std::vector<MISOLibAudioDevicePtr> MISOLibAudioDeviceFinder::getDeviceObjectsWithType(int type) const
{
    if (type != MISOLibAudioDeviceTypeOutput || !backend_)
        return {};
    return backend_->outputDevices();
}

void MISOLibAudioDeviceFinder::setDelegate(MISOLibAudioDeviceManagerDelegate* delegate)
{
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = delegate;
}

} // namespace mivo
