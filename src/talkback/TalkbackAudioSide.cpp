#include "talkback/TalkbackAudioSide.h"

namespace mivo {

bool TalkbackRouting::isTalkbackChannelEnabled(const QUuid& streamID) const
{
    std::lock_guard lock(mutex_);
    return enabled_.contains(streamID);
}

void TalkbackRouting::enableTalkbackChannel(const QUuid& streamID)
{
    std::lock_guard lock(mutex_);
    enabled_.insert(streamID);
}

void TalkbackRouting::disableTalkbackChannel(const QUuid& streamID)
{
    std::lock_guard lock(mutex_);
    enabled_.remove(streamID);
}

std::optional<TalkbackRoutedInput> TalkbackRouting::routedDeviceChannel(const QUuid& streamID) const
{
    std::lock_guard lock(mutex_);
    const auto it = routes_.find(streamID);
    if (it == routes_.end())
        return std::nullopt;
    return it->second;
}

bool TalkbackRouting::isRouted(const QUuid& streamID) const
{
    std::lock_guard lock(mutex_);
    return routes_.count(streamID) > 0;
}

void TalkbackRouting::setRoute(const QUuid& streamID, std::optional<TalkbackRoutedInput> input)
{
    std::lock_guard lock(mutex_);
    if (input)
        routes_[streamID] = *input;
    else
        routes_.erase(streamID);
}

QSet<QUuid> TalkbackRouting::enabledStreams() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

} // namespace mivo
