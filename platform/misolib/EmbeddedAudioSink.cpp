/*
 * Takes one output's embedded audio from two directions, blocks routed by the media core and
 * packets handed over directly, and joins them in `takeEmbeddedAudio`. They differ in where gain
 * and delay come from: the route carries its own, a direct packet gets those stored in two
 * atomics. The packet is then measured for the meters and goes to the lane with the current
 * recorder. Endpoint and ring are made on demand, and neither while `carriesAudio_` says no.
 */
#include "misolib/EmbeddedAudioSink.h"

#include "misolib/FileRecorder.h"
#include "misolib/OutputLane.h"

#include <algorithm>
#include <cmath>

namespace mivo {

MISOLibEmbeddedAudioSink::MISOLibEmbeddedAudioSink(media::MediaCore& core, MISOLibOutputLane& lane,
                                                   std::function<bool()> carriesAudio,
                                                   std::function<std::string()> endpointName)
    : core_(core), lane_(lane), carriesAudio_(std::move(carriesAudio)), endpointName_(std::move(endpointName))
{
}

bool MISOLibEmbeddedAudioSink::acceptsRoute(media::EndpointId, const media::AudioRouteSettings& s) const
{
    // The delay range is the one `setDelayTime` clamps to, but here a value outside it refuses the
    // route.
    return std::isfinite(s.gain) && s.gain >= 0.0f && s.gain <= 4.0f && s.pan == 0.0f && s.delay.count() >= 0 &&
           s.delay <= std::chrono::seconds(5);
}

media::Delivery MISOLibEmbeddedAudioSink::consumeAudio(const media::AudioBlock& block,
                                                       const media::AudioRouteSettings& route) noexcept
{
    if (!block.samples || block.channels == 0)
        return media::Delivery::Malformed;
    MISOLibAudioDataStruct packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(block.samples);
    // Two bytes per sample: 480 stereo frames give 480 * 2 * 2 = 1920 bytes. Widening first keeps
    // the product from wrapping in 32 bits.
    packet.size = std::uint64_t(block.frames) * block.channels * 2;
    if (packet.size > EmbeddedAudioRing::kMaxPacketBytes)
        return media::Delivery::Oversize;
    packet.channels = std::uint8_t(std::min<std::uint16_t>(block.channels, 255));
    packet.sampleRate = block.sampleRate;
    packet.sentTimestamp = block.timestamp;
    packet.nodeID = std::uint32_t(block.key); // the voice: a new one is another sender
    takeEmbeddedAudio(packet, route.gain, route.delay);
    stats().out.add();
    return media::Delivery::Taken;
}

void MISOLibEmbeddedAudioSink::audioLoop(const MISOLibAudioDataStruct& packet)
{
    // The stored value is a gain step, turned into a factor for each packet, so a change applies
    // from the next one.
    const float gain = MISOLibAudioChannelGainHelper::linearFactor(gain_.load(std::memory_order_relaxed));
    const double delayMs = delayMs_.load(std::memory_order_relaxed);
    takeEmbeddedAudio(packet, gain,
                      std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double, std::milli>(delayMs)));
}

void MISOLibEmbeddedAudioSink::takeEmbeddedAudio(const MISOLibAudioDataStruct& packet, float gain,
                                                 rt::MediaDuration delay)
{
    // The local keeps the recorder alive until `takeAudio` returns, though only a raw pointer is
    // passed on.
    const auto r = recorder_.load();
    // The meters show what goes out: the levels after the gain.
    if (lane_.accepting())
        levels_.measure(packet, gain, mediaClockSeconds(), stats());
    lane_.takeAudio(packet, gain, delay, r ? r->recorder.get() : nullptr);
}

float MISOLibEmbeddedAudioSink::leftRMS() const { return MISOLibOutputLevels::leftRMS(stats()); }
float MISOLibEmbeddedAudioSink::rightRMS() const { return MISOLibOutputLevels::rightRMS(stats()); }
double MISOLibEmbeddedAudioSink::lastAudioUpdate() const { return MISOLibOutputLevels::lastAudioUpdate(stats()); }

double MISOLibEmbeddedAudioSink::mediaClockSeconds() const
{
    return std::chrono::duration<double>(lane_.clock().now().time_since_epoch()).count();
}

EmbeddedAudioRing::Counters MISOLibEmbeddedAudioSink::counters() const
{
    return ring_ ? ring_->counters() : EmbeddedAudioRing::Counters{};
}

media::EndpointId MISOLibEmbeddedAudioSink::endpoint()
{
    // Until `carriesAudio_` says yes, each call asks again and returns the invalid handle.
    // `shared_from_this` needs a sink already owned by a `shared_ptr`.
    if (!id_ && carriesAudio_())
        id_ = core_.addSink({"embedded-audio", media::Medium::Audio, media::Role::Sink, endpointName_()},
                            std::shared_ptr<media::AudioSink>(shared_from_this()));
    return id_;
}

EmbeddedAudioRing* MISOLibEmbeddedAudioSink::ringForStart()
{
    if (!carriesAudio_())
        return nullptr;
    if (!ring_)
        ring_ = std::make_unique<EmbeddedAudioRing>();
    return ring_.get();
}

void MISOLibEmbeddedAudioSink::setRecorder(std::shared_ptr<MISOFileRecorder> recorder)
{
    recorder_.publish(recorder ? std::make_shared<const RecorderHolder>(RecorderHolder{std::move(recorder)}) : nullptr);
}

void MISOLibEmbeddedAudioSink::setDelayTime(double ms)
{
    // NaN would come out of `clamp` unchanged, so non-finite values become 0 first: infinity gives
    // 0, while 7000 gives 5000.
    delayMs_.store(std::isfinite(ms) ? std::clamp(ms, 0.0, 5000.0) : 0.0, std::memory_order_relaxed);
}

} // namespace mivo
