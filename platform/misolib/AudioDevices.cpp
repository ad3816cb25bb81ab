#include "misolib/AudioDevices.h"

#include "misolib/MISOLib.h"

#include "core/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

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

namespace {

constexpr float kMaxChannelGain = 4.0f; // +12 dB

float clampedDelay(float seconds)
{
    return std::isfinite(seconds) ? std::clamp(seconds, 0.0f, kMISOLibAudioMaxDelaySeconds) : 0.0f;
}

} // namespace

media::AudioRouteSettings misoLibChannelRouteSettings(unsigned pan, unsigned gainReduction, float delaySeconds)
{
    media::AudioRouteSettings s;
    s.gain = MISOLibAudioChannelGainHelper::linearFactor(static_cast<int>(gainReduction));
    s.pan = pan == MISOLibAudioChannelPanLeft ? -1.0f : pan == MISOLibAudioChannelPanRight ? 1.0f : 0.0f;
    // Whole microseconds: a float's 0.04 s is 40 ms, not 39.999999 ms.
    s.delay = std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(clampedDelay(delaySeconds)));
    return s;
}

struct MISOLibAudioOutputItem::Private {};

MISOLibAudioOutputItem::MISOLibAudioOutputItem(Private, int channel, std::shared_ptr<media::MediaCore> core,
                                               std::shared_ptr<const std::vector<media::EndpointId>> sources)
    : channel_(channel), core_(std::move(core)), routeOwner_(core_->newOwner()), sources_(std::move(sources))
{
}

bool MISOLibAudioOutputItem::acceptsRoute(media::EndpointId source, const media::AudioRouteSettings& s) const
{
    const auto maxDelay = std::chrono::duration<double>(kMISOLibAudioMaxDelaySeconds) + std::chrono::microseconds(1);
    return std::find(sources_->begin(), sources_->end(), source) != sources_->end() && std::isfinite(s.gain) &&
           s.gain >= 0.0f && s.gain <= kMaxChannelGain && std::isfinite(s.pan) && s.pan >= -1.0f && s.pan <= 1.0f &&
           s.delay.count() >= 0 && s.delay <= maxDelay;
}

bool MISOLibAudioOutputItem::setPlayback(MISOLibAudioInputItem* item, unsigned pan, unsigned gainReduction,
                                         float delaySeconds)
{
    const float delay = clampedDelay(delaySeconds);
    if (item == input_ && pan == pan_ && gainReduction == gain_ && delay == delay_)
        return true;
    if (!id_)
        return false;
    const auto before = std::make_tuple(input_, pan_, gain_, delay_);
    std::tie(input_, pan_, gain_, delay_) = std::make_tuple(item, pan, gainReduction, delay);
    // The channel plays what its setters say and nothing else: routes into
    // it that others set go in the same publication.
    if (core_->apply(routeOwner_, routePlan(), media::RouteHandOver{{}, {id_}}).ok())
        return true;
    std::tie(input_, pan_, gain_, delay_) = before; // refused: the route in force stays
    return false;
}

media::RoutePlan MISOLibAudioOutputItem::routePlan() const
{
    media::RoutePlan plan;
    if (id_ && input_)
        plan.audio.push_back({input_->sourceEndpoint(), id_, misoLibChannelRouteSettings(pan_, gain_, delay_), 0});
    return plan;
}

// ---- ingestor ----

MISOLibAudioIngestor::MISOLibAudioIngestor(std::shared_ptr<MISOLibAudioBackend> backend,
                                           std::shared_ptr<media::MediaCore> core, QString name)
    : backend_(std::move(backend)), core_(core ? std::move(core) : media::MediaCore::sharedPtr()), name_(std::move(name))
{
}

MISOLibAudioIngestor::~MISOLibAudioIngestor()
{
    {
        std::lock_guard lock(mutex_);
        stream_.reset();
    }
    // The items leave the core together, with their routes.
    std::vector<media::EndpointId> ids;
    for (const auto& in : allInputs_)
        ids.insert(ids.end(), {in->sinkId_, in->sourceEndpoint()});
    for (const auto& out : allOutputs_)
        ids.push_back(out->id_);
    core_->remove(ids);
}

void MISOLibAudioIngestor::makeItems(int channels)
{
    while (static_cast<int>(allOutputs_.size()) < channels) {
        const int i = static_cast<int>(allOutputs_.size());
        const std::string label = name_.toStdString() + " \u00b7 ";
        auto in = std::make_shared<MISOLibAudioInputItem>();
        in->owner_ = this;
        in->sinkId_ = core_->addSink({"device-render-node", media::Medium::Audio, media::Role::Sink,
                                      label + "node " + std::to_string(i + 1), media::PersistentDevice},
                                     std::shared_ptr<media::AudioSink>(in));
        in->port_ = core_->addAudioSource({"render-node", media::Medium::Audio, media::Role::Source,
                                           label + "node " + std::to_string(i + 1)});
        if (in->port_)
            sources_->push_back(in->port_->id());
        auto out = std::make_shared<MISOLibAudioOutputItem>(MISOLibAudioOutputItem::Private{}, i, core_, sources_);
        out->id_ = core_->addSink({"device-channel", media::Medium::Audio, media::Role::Sink,
                                   label + "channel " + std::to_string(i + 1), media::PersistentDevice},
                                  std::shared_ptr<media::AudioSink>(out));
        allOutputs_.push_back(std::move(out));
        allInputs_.push_back(std::move(in));
    }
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
    for (const auto& out : allOutputs_)
        out->stats().setGauge(rt::Gauge::LevelLeftMilli, 0);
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
    makeItems(channels);
    // The items carry the device's name in the registry from now on.
    const std::string label = device_->name().toStdString() + " \u00b7 ";
    for (std::size_t i = 0; i < allOutputs_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        core_->rename(allInputs_[i]->sinkId_, label + "node " + n);
        core_->rename(allInputs_[i]->sourceEndpoint(), label + "node " + n);
        core_->rename(allOutputs_[i]->id_, label + "channel " + n);
    }
    active_.channels = channels;
    levelChannels_.store(channels, std::memory_order_relaxed);
    active_.outputs.assign(allOutputs_.begin(), allOutputs_.begin() + channels);
    for (int c = 0; c < std::min(channels, kMaxMeteredChannels); ++c)
        metered_[static_cast<std::size_t>(c)].store(allOutputs_[static_cast<std::size_t>(c)].get(), std::memory_order_release);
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

namespace {

// One channel's part of a chunk: `side`'s history frames (stereo, `run`
// long from `src`) into every `stride`-th float of `d`, weighted; adds the
// squares to `sum`. `add` sums into what another feed wrote.
inline void playSides(const float* src, float* d, int run, int stride, float left, float right, bool add,
                      double& sum) noexcept
{
    if (right == 0.0f || left == 0.0f) {
        const float* side = src + (right != 0.0f ? 1 : 0);
        const float g = right != 0.0f ? right : left;
        for (int k = 0; k < run; ++k) {
            const float v = side[2 * k] * g + (add ? d[k * stride] : 0.0f);
            d[k * stride] = v;
            sum += static_cast<double>(v) * v;
        }
    } else if (left == right) { // both sides mixed evenly
        for (int k = 0; k < run; ++k) {
            const float v = (src[2 * k] + src[2 * k + 1]) * left + (add ? d[k * stride] : 0.0f);
            d[k * stride] = v;
            sum += static_cast<double>(v) * v;
        }
    } else {
        for (int k = 0; k < run; ++k) {
            const float v = src[2 * k] * left + src[2 * k + 1] * right + (add ? d[k * stride] : 0.0f);
            d[k * stride] = v;
            sum += static_cast<double>(v) * v;
        }
    }
}

} // namespace

void MISOLibAudioIngestor::render(float* out, int frames, int channels) noexcept
{
    const auto& outputs = active_.outputs;
    const auto& inputs = active_.inputs;
    // Sums of squares per channel over the whole request, for the levels.
    constexpr int kMaxLevelChannels = kMaxMeteredChannels;
    double squares[kMaxLevelChannels] = {};
    const int playable = std::min(channels, static_cast<int>(outputs.size()));

    // The routes of every input item, held until the request is done: the
    // channels each one plays, with their gain, pan and delay.
    int feeds = 0;
    feedsOf_.fill(0);
    for (const auto& in : inputs) {
        in->reading_ = in->port_ && in->port_->beginReading(in->routes_);
        if (!in->reading_)
            in->routes_ = {};
        in->longestDelay_ = 0;
        for (const auto& e : in->routes_) {
            int c = 0;
            while (c < playable && static_cast<media::AudioSink*>(outputs[static_cast<std::size_t>(c)].get()) != e.sink)
                ++c;
            const media::AudioRouteSettings& s = e.route.settings;
            if (c == playable || feeds == kMaxFeeds || s.gain == 0.0f)
                continue;
            const std::int64_t delay =
                std::llround(std::chrono::duration<double>(s.delay).count() * kMISOLibAudioRate);
            feeds_[static_cast<std::size_t>(feeds++)] = {in.get(), c, (1.0f - s.pan) * 0.5f * s.gain,
                                                          (1.0f + s.pan) * 0.5f * s.gain, delay};
            if (c < kMaxLevelChannels)
                feedsOf_[static_cast<std::size_t>(c)] = std::uint8_t(std::min(feedsOf_[static_cast<std::size_t>(c)] + 1, 255));
            // Each source keeps as much history as its channels' longest delay needs.
            in->longestDelay_ = std::max(in->longestDelay_, delay);
        }
    }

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
        for (const auto& in : inputs) {
            in->keepHistory(in->longestDelay_, at);
            in->produce(n, at);
        }
        // Channels nobody plays are silent.
        for (int c = 0; c < channels; ++c)
            if (c >= kMaxLevelChannels || c >= playable || feedsOf_[static_cast<std::size_t>(c)] == 0)
                for (int f = 0; f < n; ++f)
                    chunk[f * channels + c] = 0.0f;
        // A channel's first feed writes, the next ones add.
        std::array<bool, kMaxLevelChannels> written{};
        for (int i = 0; i < feeds; ++i) {
            const Feed& feed = feeds_[static_cast<std::size_t>(i)];
            const MISOLibAudioInputItem* in = feed.in;
            const int c = feed.channel;
            const bool add = c < kMaxLevelChannels && written[static_cast<std::size_t>(c)];
            if (c < kMaxLevelChannels)
                written[static_cast<std::size_t>(c)] = true;
            // The source's history `delayFrames` device frames back; nothing
            // before the source started there.
            const std::int64_t start = at - feed.delayFrames;
            // Nothing but silence there (since the source stopped): nothing to read.
            const int from = start >= in->silentSince_
                                 ? n
                                 : static_cast<int>(std::clamp<std::int64_t>(in->historyFrom_ - start, 0, n));
            const float* history = in->history_.get();
            float* dst = chunk + c;
            double sum = 0.0;
            int f = 0;
            if (!add)
                for (; f < from; ++f)
                    dst[f * channels] = 0.0f;
            else
                f = from;
            while (f < n) {
                const std::int64_t pos = (start + f) & (in->historySize_ - 1);
                const int run = static_cast<int>(std::min<std::int64_t>(n - f, in->historySize_ - pos));
                playSides(history + 2 * pos, dst + static_cast<std::ptrdiff_t>(f) * channels, run, channels, feed.left,
                          feed.right, add, sum);
                f += run;
            }
            if (c < kMaxLevelChannels)
                squares[c] += sum;
        }
        // A channel played by several sources: its level is of their sum.
        for (int c = 0; c < std::min(playable, kMaxLevelChannels); ++c) {
            if (feedsOf_[static_cast<std::size_t>(c)] < 2)
                continue;
            double sum = 0.0;
            for (int f = 0; f < n; ++f) {
                const float v = chunk[f * channels + c];
                sum += static_cast<double>(v) * v;
            }
            squares[c] = sum; // replaces the parts' sums, adds the chunks below
        }
        deviceFrame_ += n;
        done += n;
    }
    for (const auto& in : inputs)
        if (std::exchange(in->reading_, false))
            in->port_->endReading();

    const int levelChannels = std::min(playable, kMaxLevelChannels);
    for (int c = 0; c < levelChannels; ++c) {
        const double rms = frames > 0 ? std::sqrt(squares[c] / frames) * 32768.0 : 0.0;
        const float level = misoLibAudioLevelForRMS(rms);
        auto& figures = outputs[static_cast<std::size_t>(c)]->stats();
        figures.setGauge(rt::Gauge::LevelLeftMilli, std::llround(level * 1000.0));
        figures.setGauge(rt::Gauge::LevelRightMilli, std::llround(level * 1000.0));
    }
}

std::vector<float> MISOLibAudioIngestor::getAllOutputLevels() const
{
    const int n = std::min<int>(levelChannels_.load(std::memory_order_relaxed), kMaxMeteredChannels);
    std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)));
    for (int c = 0; c < n; ++c)
        if (const MISOLibAudioOutputItem* item = metered_[static_cast<std::size_t>(c)].load(std::memory_order_acquire))
            out[static_cast<std::size_t>(c)] = item->level();
    return out;
}

void MISOLibAudioBackend::postInputsChanged()
{
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibAudioInputsDidChangeNotification));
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
