#pragma once
// The talkback channels in their outputs' order, and the look-ups over them
// (by channel, output and SDK id; each output's position), rebuilt together
// so that no look-up disagrees with the list. Main thread only.

#include "talkback/IdOrder.h"
#include "talkback/TalkbackChannel.h"
#include "talkback/TalkbackViewModel.h"

#include "core/Observable.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mivo {

class TalkbackChannelIndex {
public:
    Observable<std::vector<TalkbackChannelPtr>> channels{std::vector<TalkbackChannelPtr>{}};

    TalkbackChannelPtr channelForStream(const QUuid& streamID) const;
    TalkbackChannelPtr channelWithID(const QUuid& channelID) const;
    TalkbackChannelPtr channelWithSDKID(const QString& sdkChannelID) const;
    // The same without taking a count on the channel (a press reads fields
    // only): valid until the next rebuild.
    const TalkbackChannel* findForStream(const QUuid& streamID) const;
    const TalkbackChannel* findWithID(const QUuid& channelID) const;
    // The output's position at the last rebuild (or order change).
    std::optional<int> streamIndexOf(const QUuid& streamID) const;
    // The same, looked up in the list when the look-ups lag behind it.
    std::optional<int> positionOf(const MISOStream& stream) const;
    const std::map<QUuid, int>& streamIndices() const { return streamIndexByStreamID_; }
    // Only the order of the outputs changed: the channels are not rebuilt.
    void setStreamIndices(std::map<QUuid, int> indices) { streamIndexByStreamID_ = std::move(indices); }

    // Rebuilds every look-up from the channels and the output list; returns
    // output id to channel id, as the views read it.
    std::map<QUuid, TalkbackChannelID> rebuild();
    // Which channels exist, or their SDK ids, changed (not their order).
    void channelsChanged() { ++channelsVersion_; }
    std::uint64_t version() const { return channelsVersion_; }
    bool isCurrent() const { return cachedChannelsVersion_ == channelsVersion_; }

private:
    std::map<QUuid, TalkbackChannelPtr, talkback::IdHalvesLess> channelByID_;
    std::map<QUuid, TalkbackChannelPtr, talkback::IdHalvesLess> channelByStreamID_;
    std::map<QString, TalkbackChannelPtr> channelBySDKID_;
    std::map<QUuid, int> streamIndexByStreamID_;
    std::uint64_t channelsVersion_ = 0;
    // The look-ups were built at this version.
    std::uint64_t cachedChannelsVersion_ = 0;
};

} // namespace mivo
