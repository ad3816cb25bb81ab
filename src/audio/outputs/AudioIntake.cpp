// The four raw audio paths of the audio manager, on the SDK's audio threads:
// the source adapters of the media routing core. Each kind copies its packet
// into its own buffer and delivers it through the core's ports; none takes a
// lock, allocates, logs or waits for the main thread.

#include "audio/outputs/AudioManager.h"

#include <cmath>
#include <cstring>

namespace mivo {

namespace {

// Enters a kind's buffer for one packet, if no other thread is inside.
class Inside {
public:
    explicit Inside(std::atomic_flag& flag) : flag_(flag), entered_(!flag.test_and_set(std::memory_order_acquire)) {}
    ~Inside()
    {
        if (entered_)
            flag_.clear(std::memory_order_release);
    }
    explicit operator bool() const { return entered_; }

private:
    std::atomic_flag& flag_;
    const bool entered_;
};

} // namespace

bool MISOAudioManager::store(Buffer& buffer, const MivoSDKAudioRawData& data)
{
    const std::uint32_t bytes = data.getBufferLen();
    if (bytes > kBufferBytes || !data.getBuffer() || data.getChannelNum() == 0 || data.getChannelNum() > 255) {
        // Counted; the main thread reports the count, the packet is gone.
        oversize_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::memcpy(buffer.data.get(), data.getBuffer(), bytes);
    auto& r = buffer.record;
    r.size = bytes;
    r.sampleRate = data.getSampleRate();
    r.channels = static_cast<std::uint8_t>(data.getChannelNum());
    r.isFresh = true;
    return true;
}

void MISOAudioManager::deliver(AudioPath path, const MISOLibAudioDataStruct& record, std::int64_t key)
{
    media::AudioBlock block;
    block.samples = reinterpret_cast<const std::int16_t*>(record.data);
    block.channels = record.channels;
    block.frames = record.channels ? std::uint32_t(record.size / 2 / record.channels) : 0;
    block.sampleRate = record.sampleRate;
    block.timestamp = record.sentTimestamp;
    block.key = key;
    ports_[std::size_t(path)]->deliver(block);
}

void MISOAudioManager::onMixedAudioRawDataReceived(MivoSDKAudioRawData* data)
{
    if (!data || data->getBufferLen() == 0)
        return;
    const Inside inside(mixed_.inside);
    if (!inside || !store(mixed_, *data))
        return;
    auto& r = mixed_.record;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    r.leftRMS = r.rightRMS = -9999.0f;
    updateStructVolume(r);
    auto& port = *ports_[std::size_t(AudioPath::Mix)];
    port.stats().setGauge(rt::Gauge::LevelLeftMilli, std::llround(r.leftRMS * 1000.0));
    port.stats().setGauge(rt::Gauge::LevelRightMilli, std::llround(r.rightRMS * 1000.0));
    deliver(AudioPath::Mix, r, 0);
}

void MISOAudioManager::onOneWayAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID userID)
{
    if (!data || userID == 0)
        return;
    const Inside inside(single_.inside);
    if (!inside || !store(single_, *data))
        return;
    auto& r = single_.record;
    r.nodeID = userID;
    r.leftRMS = r.rightRMS = -9999.0f;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    const auto id = static_cast<std::int64_t>(userID);
    // Its own path (the channels and outputs that play this participant, the
    // mixes of the assigned ones), then the mixes of those heard nowhere else.
    deliver(AudioPath::Participant, r, id);
    const auto voices = voices_.load();
    if (!voices || id == voices->localUserID || voices->isAssigned(id))
        return;
    deliver(AudioPath::UnassignedVoices, r, id);
    if (id == activeSpeaker_.load(std::memory_order_relaxed))
        deliver(AudioPath::Speaker, r, id);
}

void MISOAudioManager::onShareAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID)
{
    if (!data)
        return;
    const Inside inside(share_.inside);
    if (!inside || !store(share_, *data))
        return;
    auto& r = share_.record;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    r.leftRMS = r.rightRMS = -9999.0f;
    deliver(AudioPath::Share, r, 0);
}

void MISOAudioManager::onOneWayInterpreterAudioRawDataReceived(MivoSDKAudioRawData* data, const QString& languageName)
{
    if (!data)
        return;
    const Inside inside(interpretation_.inside);
    if (!inside || !store(interpretation_, *data))
        return;
    auto& r = interpretation_.record;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    // No line per packet: the exact language text picks the routes.
    const auto voices = voices_.load();
    if (const std::int64_t key = voices ? voices->languageKey(languageName) : 0)
        deliver(AudioPath::Interpretation, r, key);
}

} // namespace mivo
