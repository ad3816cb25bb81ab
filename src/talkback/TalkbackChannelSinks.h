#pragma once
// The talkback channels' sinks in the media routing core: one per channel
// that has its SDK id, made when the id arrives and removed when the SDK
// confirms the channel's destruction (or when every channel is torn down).
// Routes into them come from the voice gating's plan (only while the
// channel is open); the talkback model only makes and removes the sinks.
// Main thread only.

#include "talkback/IdOrder.h"
#include "talkback/TalkbackChannelSink.h"

#include "core/media/MediaTypes.h"

#include <QString>
#include <QUuid>

#include <map>
#include <memory>

namespace mivo::media {
class MediaCore;
}

namespace mivo {

class TalkbackChannelSinks {
public:
    TalkbackChannelSinks(media::MediaCore& core, std::shared_ptr<const TalkbackSdkLink> link);
    ~TalkbackChannelSinks(); // removes every sink
    TalkbackChannelSinks(const TalkbackChannelSinks&) = delete;
    TalkbackChannelSinks& operator=(const TalkbackChannelSinks&) = delete;

    // The channel got its SDK id: its sink joins the core.
    void bind(const QUuid& channelID, const QString& sdkChannelID, const QString& outputName);
    // The sink leaves the core; returns once no delivery can reach it.
    void remove(const QUuid& channelID);
    void removeAll();

    // The channel's sink endpoint (none when the channel has no sink).
    media::EndpointId endpointOf(const QUuid& channelID) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        media::EndpointId endpoint;
        std::shared_ptr<TalkbackChannelSink> sink;
    };
    media::MediaCore& core_;
    const std::shared_ptr<const TalkbackSdkLink> link_;
    std::map<QUuid, Entry, talkback::IdHalvesLess> entries_;
};

} // namespace mivo
