// Ducking levels: one per output, and per output position for positions
// that have no output yet; percents for OSC; whether a channel is ducked now.

#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackInternal.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <cmath>

namespace mivo {

using namespace talkback;

std::optional<int> TalkbackModel::positionOf(const MISOStream& stream) const
{
    if (const auto cached = streamIndexOf(stream.id))
        return cached;
    // The caches may lag behind the list: look the output up.
    const auto& streams = StreamManagerModel::shared().streams.get();
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i]->id == stream.id)
            return int(i);
    return std::nullopt;
}

float TalkbackModel::duckingVolume(const MISOStream& stream) const { return startingDuckingVolume(stream); }

float TalkbackModel::duckingVolume(std::int64_t position) const
{
    const auto& streams = StreamManagerModel::shared().streams.get();
    if (position >= 0 && position < std::int64_t(streams.size()))
        return duckingVolume(*streams[std::size_t(position)]);
    return slotDuckingVolume(position);
}

void TalkbackModel::setDuckingVolume(float level, std::int64_t position)
{
    level = clampLevel(level, kDefaultDuckingLevel);
    const auto& streams = StreamManagerModel::shared().streams.get();
    if (position >= 0 && position < std::int64_t(streams.size())) {
        const MISOStreamPtr s = streams[std::size_t(position)];
        auto levels = channelDuckingVolumes.get();
        levels[s->id] = level;
        channelDuckingVolumes = std::move(levels);
        if (const auto c = channelForStream(s->id))
            c->duckingVolume = level;
        return;
    }
    auto positionLevels = slotDuckingVolumes.get();
    positionLevels[position] = level;
    slotDuckingVolumes = std::move(positionLevels);
}

int TalkbackModel::duckingLevelPercent(std::int64_t channelNumber) const
{
    if (channelNumber < 1 || channelNumber > kMaxChannels)
        return levelPercent(kDefaultDuckingLevel);
    return levelPercent(duckingVolume(channelNumber - 1));
}

std::vector<int> TalkbackModel::duckingLevelPercents() const
{
    std::vector<int> out;
    for (int n = 1; n <= kMaxChannels; ++n)
        out.push_back(duckingLevelPercent(n));
    return out;
}

bool TalkbackModel::isChannelDucked(const TalkbackChannel& channel) const
{
    if (!duckingManager_ || !duckingManager_->isDuckingAllowed())
        return false;
    if (duckingTrigger.get() == DuckingTrigger::channelOpen)
        return activeChannelIDs.get().contains(channel.id) || isTalkingToAll.get();
    const auto& sdk = channel.sdkChannelID.get();
    return sdk && duckingManager_->duckedChannelIDs().contains(*sdk);
}

} // namespace mivo
