/*
 * Keeps two independent records for talkback outputs: the observable set of those whose channel is
 * open, and a plain table with one input per output. Opening a channel routes nothing, and routing
 * an input opens nothing.
 */
#include "talkback/TalkbackAudioSide.h"

namespace mivo {

void TalkbackRouting::enableTalkbackChannel(const QUuid& streamID)
{
    QSet<QUuid> open = enabledTalkbackChannels.get();
    open.insert(streamID);
    enabledTalkbackChannels = std::move(open);
}

void TalkbackRouting::disableTalkbackChannel(const QUuid& streamID)
{
    QSet<QUuid> open = enabledTalkbackChannels.get();
    open.remove(streamID);
    enabledTalkbackChannels = std::move(open);
}

std::optional<TalkbackRoutedInput> TalkbackRouting::routedDeviceChannel(const QUuid& streamID) const
{
    const auto it = routes_.find(streamID);
    if (it == routes_.end())
        return std::nullopt;
    return it->second;
}

bool TalkbackRouting::isRouted(const QUuid& streamID) const { return routes_.count(streamID) > 0; }

void TalkbackRouting::setRoute(const QUuid& streamID, std::optional<TalkbackRoutedInput> input)
{
    // No input removes the route; a new one replaces the output's earlier input.
    if (input)
        routes_[streamID] = *input;
    else
        routes_.erase(streamID);
}

} // namespace mivo
