/*
 * Finds the ducking level that applies to an output or a list position, and stores edits to it. A
 * read tries the level kept under the output's id, then the one kept under its position, then the
 * default. A write goes to the id when the position has an output and to the position otherwise,
 * so a level set for channel 5 while three outputs exist serves the output that later takes that
 * place. The maps are copied, changed and assigned back whole, since they are observables.
 */
#include "talkback/TalkbackDuckingLevels.h"

#include "talkback/TalkbackChannelIndex.h"
#include "talkback/TalkbackInternal.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <algorithm>

namespace mivo {

using namespace talkback;

float TalkbackDuckingLevels::duckingVolume(const MISOStream& stream) const
{
    const auto& levels = channelDuckingVolumes.get();
    // Clamped on reading too: the map is public and keepLevel stores what it is given, so an entry
    // may not have passed through setDuckingVolume.
    if (const auto it = levels.find(stream.id); it != levels.end())
        return clampLevel(it->second, kDefaultDuckingLevel);
    const auto position = index_.positionOf(stream);
    return position ? slotDuckingVolume(*position) : kDefaultDuckingLevel;
}

float TalkbackDuckingLevels::duckingVolume(std::int64_t position) const
{
    const auto& streams = StreamManagerModel::shared().streams.get();
    if (position >= 0 && position < std::int64_t(streams.size()))
        return duckingVolume(*streams[std::size_t(position)]);
    return slotDuckingVolume(position);
}

float TalkbackDuckingLevels::duckingVolumeAt(const MISOStream& stream, int position) const
{
    const auto& levels = channelDuckingVolumes.get();
    if (const auto it = levels.find(stream.id); it != levels.end())
        return clampLevel(it->second, kDefaultDuckingLevel);
    return slotDuckingVolume(position);
}

float TalkbackDuckingLevels::slotDuckingVolume(std::int64_t position) const
{
    const auto& positionLevels = slotDuckingVolumes.get();
    const auto it = positionLevels.find(position);
    return it == positionLevels.end() ? kDefaultDuckingLevel : clampLevel(it->second, kDefaultDuckingLevel);
}

void TalkbackDuckingLevels::setDuckingVolume(float level, std::int64_t position)
{
    level = clampLevel(level, kDefaultDuckingLevel);
    const auto& streams = StreamManagerModel::shared().streams.get();
    if (position >= 0 && position < std::int64_t(streams.size())) {
        // Only this path also updates the channel's own duckingVolume; keepLevel alone leaves it
        // as it was. A level kept earlier for the position isn't removed, and applies again once
        // the output's own is forgotten.
        const MISOStreamPtr s = streams[std::size_t(position)];
        keepLevel(s->id, level);
        if (const auto c = index_.channelForStream(s->id))
            c->duckingVolume = level;
        return;
    }
    auto positionLevels = slotDuckingVolumes.get();
    positionLevels[position] = level;
    slotDuckingVolumes = std::move(positionLevels);
}

int TalkbackDuckingLevels::duckingLevelPercent(std::int64_t channelNumber) const
{
    // Channel 1 is position 0. Numbers such as 0 or 17 read 40, the default in percent.
    if (channelNumber < 1 || channelNumber > kMaxChannels)
        return levelPercent(kDefaultDuckingLevel);
    return levelPercent(duckingVolume(channelNumber - 1));
}

std::vector<int> TalkbackDuckingLevels::duckingLevelPercents() const
{
    std::vector<int> out;
    for (int n = 1; n <= kMaxChannels; ++n)
        out.push_back(duckingLevelPercent(n));
    return out;
}

void TalkbackDuckingLevels::keepLevel(const QUuid& streamID, float level)
{
    auto levels = channelDuckingVolumes.get();
    levels[streamID] = level;
    channelDuckingVolumes = std::move(levels);
}

void TalkbackDuckingLevels::keepOnly(const QSet<QUuid>& existing)
{
    // Copied and assigned only when an entry goes: this runs at every synchronisation.
    const auto& levels = channelDuckingVolumes.get();
    if (std::any_of(levels.begin(), levels.end(), [&](const auto& entry) { return !existing.contains(entry.first); })) {
        auto kept = levels;
        std::erase_if(kept, [&](const auto& entry) { return !existing.contains(entry.first); });
        channelDuckingVolumes = std::move(kept);
    }
}

void TalkbackDuckingLevels::forget(const QUuid& streamID)
{
    // Tested first so that an id without a level causes no copy and no assignment.
    if (channelDuckingVolumes.get().count(streamID)) {
        auto levels = channelDuckingVolumes.get();
        levels.erase(streamID);
        channelDuckingVolumes = std::move(levels);
    }
}

} // namespace mivo
