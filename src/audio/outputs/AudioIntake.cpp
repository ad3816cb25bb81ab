// The four raw audio paths of the audio manager, on the SDK's audio threads.
// Each handles one packet under its own buffer's lock; none allocates, logs
// or waits for the main thread.

#include "audio/outputs/AudioManager.h"

#include <cstring>

namespace mivo {

namespace {

// A copy of the buffer's record for one consumer (the samples stay shared).
void feed(MISOLibAudioInputItem& item, const MISOLibAudioDataStruct& record, bool mux)
{
    MISOLibAudioDataStruct copy = record;
    item.ingestData(copy, mux);
}

void feed(MISOLibStreamOutput& output, const MISOLibAudioDataStruct& record)
{
    MISOLibAudioDataStruct copy = record;
    output.audioLoop(copy);
}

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

void MISOAudioManager::onMixedAudioRawDataReceived(MivoSDKAudioRawData* data)
{
    if (!data || data->getBufferLen() == 0)
        return;
    std::lock_guard lock(mixed_.lock);
    if (!store(mixed_, *data))
        return;
    auto& r = mixed_.record;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    r.leftRMS = r.rightRMS = -9999.0f;
    updateStructVolume(r);
    mixedLeft_.store(r.leftRMS, std::memory_order_relaxed);
    mixedRight_.store(r.rightRMS, std::memory_order_relaxed);
    const auto routing = routing_.load();
    if (!routing)
        return;
    for (const auto& s : routing->streams)
        if (s.enabled && s.audioMode == 2 && s.output)
            feed(*s.output, r);
    for (const auto& n : routing->nodes)
        if (n.underlying == MISOAudioChannelMode::mix && n.input->isReady())
            feed(*n.input, r, false);
}

void MISOAudioManager::onOneWayAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID userID)
{
    if (!data || userID == 0)
        return;
    std::lock_guard lock(single_.lock);
    if (!store(single_, *data))
        return;
    auto& r = single_.record;
    r.nodeID = userID;
    const auto routing = routing_.load();
    if (!routing)
        return;
    const auto id = static_cast<std::int64_t>(userID);
    const std::int64_t speaker = activeSpeaker_.load(std::memory_order_relaxed);
    for (const auto& n : routing->nodes) {
        const bool mux = routing->shouldMux(id, n, speaker);
        if (n.userID == id || mux)
            feed(*n.input, r, mux);
    }
    r.leftRMS = r.rightRMS = -9999.0f;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    for (const auto& s : routing->streams) {
        if (!s.enabled || s.shareType || s.participantID != id || s.audioMode != 1 || !s.output)
            continue;
        updateStructVolume(r);
        feed(*s.output, r);
    }
}

void MISOAudioManager::onShareAudioRawDataReceived(MivoSDKAudioRawData* data, MivoSDKUserID)
{
    if (!data)
        return;
    std::lock_guard lock(share_.lock);
    if (!store(share_, *data))
        return;
    auto& r = share_.record;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    const auto routing = routing_.load();
    if (!routing)
        return;
    for (const auto& n : routing->nodes)
        if (n.underlying == MISOAudioChannelMode::activeShare)
            feed(*n.input, r, false);
    r.leftRMS = r.rightRMS = -9999.0f;
    for (const auto& s : routing->streams) {
        if (!s.enabled || !s.shareType || s.audioMode != 1 || !s.output)
            continue;
        updateStructVolume(r);
        feed(*s.output, r);
    }
}

void MISOAudioManager::onOneWayInterpreterAudioRawDataReceived(MivoSDKAudioRawData* data, const QString& languageName)
{
    if (!data)
        return;
    std::lock_guard lock(interpretation_.lock);
    if (!store(interpretation_, *data))
        return;
    auto& r = interpretation_.record;
    r.sentTimestamp = static_cast<std::int64_t>(data->getTimeStamp());
    const auto routing = routing_.load();
    if (!routing)
        return;
    // No line per packet: the exact language text picks the nodes.
    for (const auto& n : routing->nodes)
        if (n.underlying == MISOAudioChannelMode::interpretation && n.language && *n.language == languageName)
            feed(*n.input, r, false);
}

} // namespace mivo
