#include "misolib/AudioDevices.h"

#include "misolib/MISOLib.h"

#include "core/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mivo {

namespace {

constexpr std::int64_t kRingMask = MISOLibAudioInputItem::kRingFrames - 1;
// Playback starts once this much is buffered, and restarts from here after
// the intake fell silent or ran too far ahead.
constexpr std::int64_t kPrebufferFrames = kMISOLibAudioRate / 50; // 20 ms
// More buffered than this and the reader skips ahead (the intake's clock
// runs faster than the device's).
constexpr std::int64_t kMaxLagFrames = kMISOLibAudioRate / 2;
constexpr std::int64_t kMaxDelayFrames =
    static_cast<std::int64_t>(kMISOLibAudioMaxDelaySeconds * kMISOLibAudioRate);
// The writer never comes closer than this to what a delayed read may still need.
constexpr std::int64_t kWriteRoom = MISOLibAudioInputItem::kRingFrames - kMaxDelayFrames - 4096;
// Blocks are rendered in pieces of at most this many frames.
constexpr int kChunkFrames = 1024;
constexpr std::uint64_t kMaxPacketBytes = 50000;

} // namespace

float misoLibAudioLevelForRMS(double rms)
{
    double v = 0.0;
    if (rms > 0.0)
        v = std::max(20.0 * std::log10(rms / 16000.0), -90.0) + 90.0;
    return static_cast<float>(std::min(std::max(v / 90.0 * 20.0, 0.0), 20.0));
}

// ---- input item ----

MISOLibAudioInputItem::MISOLibAudioInputItem() : ring_(new float[2 * kRingFrames]())
{
}

void MISOLibAudioInputItem::write(std::int64_t pos, float l, float r, bool add) noexcept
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
    if (!data.data || data.size < 2 || (data.channels != 1 && data.channels != 2) || data.sampleRate == 0
        || data.size > kMaxPacketBytes) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(data.data);
    const int channels = data.channels;
    const std::int64_t frames = static_cast<std::int64_t>(data.size / 2 / static_cast<std::uint64_t>(channels));
    if (frames == 0)
        return;

    std::lock_guard lock(producerMutex_);
    std::int64_t base = writePos_.load(std::memory_order_relaxed);
    if (mux) {
        // A voice heard twice starts the next round of the mix: the last one is complete.
        const bool seen = std::find(voices_, voices_ + voiceCount_, data.nodeID) != voices_ + voiceCount_;
        if (!mixOpen_ || seen || voiceCount_ == kMaxVoices) {
            if (mixOpen_) {
                base = mixEnd_;
                writePos_.store(base, std::memory_order_release);
            }
            mixOpen_ = true;
            mixEnd_ = base;
            voiceCount_ = 0;
        }
        voices_[voiceCount_++] = data.nodeID;
    } else if (mixOpen_) {
        base = mixEnd_;
        writePos_.store(base, std::memory_order_release);
        mixOpen_ = false;
    }

    const double step = static_cast<double>(data.sampleRate) / kMISOLibAudioRate;
    const auto outFrames = static_cast<std::int64_t>(std::ceil((static_cast<double>(frames) - resamplePhase_) / step));
    // The reader's position, so that nothing it may still read is overwritten.
    if (base + outFrames - readPos_.load(std::memory_order_acquire) > kWriteRoom) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    constexpr float kScale = 1.0f / 32768.0f;
    if (data.sampleRate == static_cast<std::uint32_t>(kMISOLibAudioRate) && (mux || resamplePhase_ == 0.0)) {
        // The stream's own rate: a straight copy, no interpolation.
        // Frames before `addEnd` join voices already written this round.
        const std::int64_t addEnd = mux ? std::clamp(zeroedTo_, base, base + frames) : base;
        float* ring = ring_.get();
        const std::int16_t* in = samples;
        const int right = channels - 1;
        std::int64_t out = base;
        for (; out < addEnd; ++out, in += channels) {
            float* f = ring + 2 * (out & kRingMask);
            f[0] += in[0] * kScale;
            f[1] += in[right] * kScale;
        }
        for (const std::int64_t end = base + frames; out < end; ++out, in += channels) {
            float* f = ring + 2 * (out & kRingMask);
            f[0] = in[0] * kScale;
            f[1] = in[right] * kScale;
        }
        zeroedTo_ = std::max(zeroedTo_, out);
        if (mux)
            mixEnd_ = std::max(mixEnd_, out);
        else
            writePos_.store(out, std::memory_order_release);
        return;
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
        write(out, l, r, mux && out < zeroedTo_);
    }
    zeroedTo_ = std::max(zeroedTo_, out);
    if (mux) {
        mixEnd_ = std::max(mixEnd_, out);
    } else {
        resamplePhase_ = pos - static_cast<double>(frames);
        writePos_.store(out, std::memory_order_release);
    }
}

void MISOLibAudioInputItem::reset()
{
    std::lock_guard lock(producerMutex_);
    mixOpen_ = false;
    voiceCount_ = 0;
    resamplePhase_ = 0;
    resetGen_.fetch_add(1, std::memory_order_release);
}

void MISOLibAudioInputItem::beginBlock(int frames) noexcept
{
    const std::int64_t gen = resetGen_.load(std::memory_order_acquire);
    const std::int64_t w = writePos_.load(std::memory_order_acquire);
    std::int64_t r = readPos_.load(std::memory_order_relaxed);
    if (gen != seenResetGen_) {
        seenResetGen_ = gen;
        playing_ = false;
        r = w;
    }
    // Playing (again) once enough is buffered, carrying on where it stopped so
    // nothing that arrived meanwhile is skipped, unless it is too far behind.
    if (!playing_ && w - r >= kPrebufferFrames)
        playing_ = true;
    if (playing_ && w - r > kMaxLagFrames) {
        skipped_.fetch_add(static_cast<std::uint64_t>(w - kPrebufferFrames - r), std::memory_order_relaxed);
        r = w - kPrebufferFrames;
    }
    blockPos_ = r;
    blockAvail_ = playing_ ? std::clamp<std::int64_t>(w - r, 0, frames) : 0;
    if (!playing_ && r != readPos_.load(std::memory_order_relaxed))
        readPos_.store(r, std::memory_order_release);
}

void MISOLibAudioInputItem::endBlock(int frames) noexcept
{
    if (!playing_)
        return;
    if (blockAvail_ < frames) {
        underflows_.fetch_add(1, std::memory_order_relaxed);
        if (blockAvail_ == 0)
            playing_ = false; // buffer again before playing on
    }
    readPos_.store(blockPos_ + blockAvail_, std::memory_order_release);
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

    for (int done = 0; done < frames;) {
        const int n = std::min(kChunkFrames, frames - done);
        float* chunk = out + static_cast<std::ptrdiff_t>(done) * channels;
        for (const auto& in : inputs)
            in->beginBlock(n);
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
            const auto delayFrames = static_cast<std::int64_t>(std::lround(item->delay() * kMISOLibAudioRate));
            const unsigned pan = item->pan();
            // What this block reads: frames [from, to) of the chunk have a
            // source frame (played and not before the ring's start); the rest is silence.
            const std::int64_t start = in->blockPos_ - delayFrames;
            const int to = static_cast<int>(std::min<std::int64_t>(in->blockAvail_, n));
            const int from = static_cast<int>(std::clamp<std::int64_t>(-start, 0, to));
            const float* ring = in->ring_.get();
            float* dst = chunk + c;
            double sum = 0.0;
            int f = 0;
            for (; f < from; ++f)
                dst[f * channels] = 0.0f;
            while (f < to) {
                const std::int64_t at = (start + f) & kRingMask;
                const int run = static_cast<int>(std::min<std::int64_t>(to - f, MISOLibAudioInputItem::kRingFrames - at));
                const float* src = ring + 2 * at;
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
            for (; f < n; ++f)
                dst[f * channels] = 0.0f;
            if (c < kMaxLevelChannels)
                squares[c] += sum;
        }
        for (const auto& in : inputs)
            in->endBlock(n);
        done += n;
    }

    const int levelChannels = std::min<int>(static_cast<int>(outputs.size()), std::min(channels, kMaxLevelChannels));
    for (int c = 0; c < levelChannels; ++c) {
        const double rms = frames > 0 ? std::sqrt(squares[c] / frames) * 32768.0 : 0.0;
        outputs[static_cast<std::size_t>(c)]->level_.store(misoLibAudioLevelForRMS(rms), std::memory_order_relaxed);
    }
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
