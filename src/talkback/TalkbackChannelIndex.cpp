/*
 * Turns the channel list and the output list into maps, so that finding by id needs no scan.
 * rebuild() reads both lists; the finders read only the maps, so an edit to `channels` shows in
 * them after the next rebuild(), not before. channelsChanged() makes isCurrent() false until then.
 */
#include "talkback/TalkbackChannelIndex.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

namespace mivo {

std::map<QUuid, TalkbackChannelID> TalkbackChannelIndex::rebuild()
{
    std::map<QUuid, int> indices;
    const auto& streams = StreamManagerModel::shared().streams.get();
    for (std::size_t i = 0; i < streams.size(); ++i)
        indices[streams[i]->id] = int(i); // a repeated id: the later position wins
    std::map<QUuid, TalkbackChannelPtr, talkback::IdHalvesLess> byID, byStream;
    std::map<QString, TalkbackChannelPtr> bySDK;
    std::map<QUuid, TalkbackChannelID> published;
    for (const auto& c : channels.get()) {
        byID[c->id] = c;
        byStream[c->stream->id] = c;
        published[c->stream->id] = c->id;
        // A channel still without its SDK id is left out, so channelWithSDKID() gives null for it
        // until a rebuild after the id arrives.
        if (const auto& sdk = c->sdkChannelID.get())
            bySDK[*sdk] = c;
    }
    // The new maps replace the old ones only once complete. The old maps may hold the last count
    // on a channel, so plain pointers from findForStream() and findWithID() end here.
    streamIndexByStreamID_ = std::move(indices);
    channelByID_ = std::move(byID);
    channelByStreamID_ = std::move(byStream);
    channelBySDKID_ = std::move(bySDK);
    cachedChannelsVersion_ = channelsVersion_;
    return published;
}

TalkbackChannelPtr TalkbackChannelIndex::channelForStream(const QUuid& streamID) const
{
    const auto it = channelByStreamID_.find(streamID);
    return it == channelByStreamID_.end() ? nullptr : it->second;
}

TalkbackChannelPtr TalkbackChannelIndex::channelWithID(const QUuid& channelID) const
{
    const auto it = channelByID_.find(channelID);
    return it == channelByID_.end() ? nullptr : it->second;
}

const TalkbackChannel* TalkbackChannelIndex::findForStream(const QUuid& streamID) const
{
    const auto it = channelByStreamID_.find(streamID);
    return it == channelByStreamID_.end() ? nullptr : it->second.get();
}

const TalkbackChannel* TalkbackChannelIndex::findWithID(const QUuid& channelID) const
{
    const auto it = channelByID_.find(channelID);
    return it == channelByID_.end() ? nullptr : it->second.get();
}

TalkbackChannelPtr TalkbackChannelIndex::channelWithSDKID(const QString& sdkChannelID) const
{
    const auto it = channelBySDKID_.find(sdkChannelID);
    return it == channelBySDKID_.end() ? nullptr : it->second;
}

std::optional<int> TalkbackChannelIndex::streamIndexOf(const QUuid& streamID) const
{
    const auto it = streamIndexByStreamID_.find(streamID);
    if (it != streamIndexByStreamID_.end())
        return it->second;
    return std::nullopt;
}

std::optional<int> TalkbackChannelIndex::positionOf(const MISOStream& stream) const
{
    // A known id is answered from the map without checking the list. The scan serves an output
    // added since: the third of three, with two in the map, gives 2.
    if (const auto cached = streamIndexOf(stream.id))
        return cached;
    const auto& streams = StreamManagerModel::shared().streams.get();
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i]->id == stream.id)
            return int(i);
    return std::nullopt;
}

} // namespace mivo
