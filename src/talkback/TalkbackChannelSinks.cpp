/*
 * Pairs each channel id with its sink and the endpoint the core gave for it, so that a sink can
 * later be taken out of the core by channel id.
 */
#include "talkback/TalkbackChannelSinks.h"

#include "core/media/MediaCore.h"

namespace mivo {

TalkbackChannelSinks::TalkbackChannelSinks(media::MediaCore& core, std::shared_ptr<const TalkbackSdkLink> link)
    : core_(core), link_(std::move(link))
{
}

TalkbackChannelSinks::~TalkbackChannelSinks() { removeAll(); }

void TalkbackChannelSinks::bind(const QUuid& channelID, const QString& sdkChannelID, const QString& outputName)
{
    // A sink's SDK id is fixed, so binding again replaces the sink; if the core then refuses the
    // new one, the channel has none.
    remove(channelID);
    auto sink = std::make_shared<TalkbackChannelSink>(link_, sdkChannelID);
    const media::EndpointId id =
        core_.addSink({"talkback-channel", media::Medium::Audio, media::Role::Sink, outputName.toStdString(),
                       media::Network | media::Named},
                      std::static_pointer_cast<media::AudioSink>(sink));
    if (!id)
        return;
    entries_[channelID] = Entry{id, std::move(sink)};
}

void TalkbackChannelSinks::remove(const QUuid& channelID)
{
    const auto it = entries_.find(channelID);
    if (it == entries_.end())
        return;
    const media::EndpointId id = it->second.endpoint;
    // removeAll() passes the key inside this very entry, so `channelID` must not be read after the
    // erase; the endpoint is copied out before it.
    entries_.erase(it);
    core_.remove(id);
}

void TalkbackChannelSinks::removeAll()
{
    while (!entries_.empty())
        remove(entries_.begin()->first);
}

media::EndpointId TalkbackChannelSinks::endpointOf(const QUuid& channelID) const
{
    const auto it = entries_.find(channelID);
    return it == entries_.end() ? media::EndpointId{} : it->second.endpoint;
}

} // namespace mivo
