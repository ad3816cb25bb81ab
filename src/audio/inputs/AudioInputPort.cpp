/*
 * Takes interleaved 16-bit capture buffers apart into metered mono blocks. `captured` runs a
 * buffer through ordered checks, each failure ending in `refuse`, then takes the busy flag and
 * passes pieces of at most kMaxFrames to `split`. That copies one channel at a time into a shared
 * scratch block and delivers it to the usual port or, for a cleaned channel, to the capture port.
 * Levels, counters and flags are atomics because other threads touch them; the scratch block is
 * plain memory that the busy flag guards.
 */
#include "audio/inputs/AudioInputPort.h"

#include "core/media/AudioLevels.h"

#include <algorithm>
#include <cmath>

namespace mivo::audioin {

namespace {
// Made at the first call and kept until the program ends, so a port can hold its address.
const rt::MediaClock& systemClock()
{
    static const rt::SystemMediaClock clock;
    return clock;
}
} // namespace

const char* AudioInputPort::refusalText(Refusal r)
{
    switch (r) {
    case Refusal::NoSamples:
        return "no samples";
    case Refusal::BadRate:
        return "sample rate out of range";
    case Refusal::BadChannels:
        return "channel count out of range";
    case Refusal::BadLength:
        return "length not whole samples or shorter than a frame";
    // Count is the number of reasons, not a reason: it sizes the counter array and gives the empty
    // text below.
    case Refusal::Count:
        break;
    }
    return "";
}

// `core` must not be null. The port is added through the member `core_`, declared before `port_`
// and so already set, because the parameter has been moved from by then.
AudioInputPort::AudioInputPort(std::shared_ptr<media::MediaCore> core, AudioDeviceIdentifier id, std::string name,
                               std::uint32_t capabilities, const rt::MediaClock* clock)
    : core_(std::move(core)), id_(std::move(id)), clock_(clock ? clock : &systemClock()),
      port_(core_->addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, std::move(name), capabilities})),
      mono_(std::make_unique<std::int16_t[]>(kMaxFrames))
{
}

AudioInputPort::~AudioInputPort()
{
    if (capture_)
        core_->remove(capture_->id());
    core_->remove(port_->id());
}

media::EndpointId AudioInputPort::captureEndpoint()
{
    // Made at the first call, under the name the usual port has at that moment; later calls return
    // the same id.
    if (!capture_) {
        auto d = core_->descriptor(port_->id());
        capture_ = core_->addAudioSource({"audio-input-capture", media::Medium::Audio, media::Role::Source,
                                          d ? d->name : std::string(), media::Tap});
    }
    return capture_->id();
}

void AudioInputPort::setCleaned(int channel, bool cleaned) noexcept
{
    // Cleaning cannot be turned on before the capture port exists, because `split` uses `capture_`
    // unchecked once the flag is set. The release store pairs with the acquire load there, so a
    // thread that sees the flag also sees the port.
    if (channel >= 0 && channel < kMaxChannels && (!cleaned || capture_))
        cleaned_[std::size_t(channel)].store(cleaned, std::memory_order_release);
}

std::uint64_t AudioInputPort::refusedTotal() const noexcept
{
    // The counters are read one after another, so a refusal landing meanwhile may be missed.
    // Buffers turned away as busy are not in this sum.
    std::uint64_t n = 0;
    for (const auto& c : refused_)
        n += c.load(std::memory_order_relaxed);
    return n;
}

void AudioInputPort::clearLevels() noexcept
{
    for (auto& l : levels_)
        l.store(0.0f, std::memory_order_relaxed);
}

void AudioInputPort::refuse(Refusal r, rt::MediaTimePoint at) noexcept
{
    refused_[std::size_t(r)].fetch_add(1, std::memory_order_relaxed);
    port_->stats().refuse(rt::RefuseCause::Malformed);
    // One event while the last is unread: a source sending nothing but bad
    // buffers fills no queue.
    if (events_ && !refusalPending_.exchange(true, std::memory_order_acq_rel))
        events_->post({media::MediaEventKind::BufferRefused, port_->id(), 0, std::int64_t(r), at});
}

void AudioInputPort::captured(const std::int16_t* samples, std::uint32_t bytes, int sampleRate, int channels) noexcept
{
    // Read once: every channel and every piece of a long buffer carries this same time.
    const rt::MediaTimePoint at = clock_->now();
    if (!samples)
        return refuse(Refusal::NoSamples, at);
    if (sampleRate < kMinRate || sampleRate > kMaxRate)
        return refuse(Refusal::BadRate, at);
    if (channels < 1 || channels > kMaxChannels)
        return refuse(Refusal::BadChannels, at);
    // The channel check above keeps this from being 0 as a divisor. With 2 channels a frame is 4
    // bytes: 3 bytes are odd and 2 are less than a frame, so both are refused, while 10 bytes pass
    // as 2 frames with 2 bytes left over.
    const std::uint32_t frameBytes = std::uint32_t(channels) * sizeof(std::int16_t);
    if (bytes % sizeof(std::int16_t) != 0 || bytes < frameBytes)
        return refuse(Refusal::BadLength, at);
    if (busy_.test_and_set(std::memory_order_acquire)) {
        port_->stats().refuse(rt::RefuseCause::Busy);
        return;
    }
    // The count starts at 0, so the first good buffer is told as a change too. The exchange comes
    // first in the condition so that the count is kept even without an event queue.
    if (channels_.exchange(channels, std::memory_order_relaxed) != channels && events_)
        events_->post({media::MediaEventKind::FormatChanged, port_->id(), 0, channels, at});
    // A trailing partial frame is left out.
    std::uint32_t frames = bytes / frameBytes;
    // 10000 frames go on as 4800, 4800 and 400. Each piece stores its level over the last, so the
    // meter ends on the final piece.
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, kMaxFrames);
        split(samples, n, channels, std::uint32_t(sampleRate), at);
        samples += std::size_t(n) * std::size_t(channels);
        frames -= n;
    }
    busy_.clear(std::memory_order_release);
}

void AudioInputPort::split(const std::int16_t* samples, std::uint32_t frames, int channels, std::uint32_t rate,
                           rt::MediaTimePoint at) noexcept
{
    std::int16_t* mono = mono_.get();
    for (int c = 0; c < channels; ++c) {
        const std::int16_t* in = samples + c;
        std::int64_t sum = 0;
        for (std::uint32_t i = 0; i < frames; ++i, in += channels) {
            const int v = *in;
            mono[i] = std::int16_t(v);
            // The largest square, 32768 * 32768 = 1073741824, still fits an int; the sum over a
            // piece needs the 64 bits.
            sum += v * v;
        }
        const double rms = std::sqrt(double(sum) / double(frames));
        levels_[std::size_t(c)].store(media::levelForRms(rms, media::kInputLevelRangeDb), std::memory_order_relaxed);
        media::AudioBlock block;
        // The next channel overwrites this memory, so the samples stand only until `deliver` has
        // returned.
        block.samples = mono;
        block.frames = frames;
        block.channels = 1;
        block.sampleRate = rate;
        block.at = at;
        block.key = channelKey(c);
        // Read for each piece, so a change of the flag can take effect within a long buffer.
        if (cleaned_[std::size_t(c)].load(std::memory_order_acquire))
            capture_->deliver(block);
        else
            port_->deliver(block);
    }
}

} // namespace mivo::audioin
