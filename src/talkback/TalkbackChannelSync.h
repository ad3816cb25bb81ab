#pragma once
// The talkback channels following the output list and each output's
// participant: one channel per output (sixteen at most) asked for while a
// session runs, destroyed with its output, inviting whoever the output
// shows; each channel's sink in the media core; the look-ups published to
// the views and the capture side. The SDK's side of it is
// TalkbackSdkChannels, which this object owns and answers.
//
// Main thread only; list edits and participant changes settle on the
// program's clock before they count.

#include "talkback/TalkbackChannel.h"
#include "talkback/TalkbackSdkChannels.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mivo::media {
class MediaCore;
}

namespace mivo {

class MISOStream;
class TalkbackAudioSide;
class TalkbackChannelIndex;
class TalkbackChannelSinks;
class TalkbackDucking;
class TalkbackDuckingLevels;
class TalkbackLatching;
class TalkbackSettings;
class TalkbackViewModel;

class TalkbackChannelSync final : private TalkbackSdkChannels::Owner,
                                  public std::enable_shared_from_this<TalkbackChannelSync> {
public:
    static constexpr Duration kStreamListQuietTime = std::chrono::milliseconds(200);
    static constexpr Duration kParticipantQuietTime = std::chrono::milliseconds(100);
    static constexpr Duration kDuckingEditQuietTime = std::chrono::milliseconds(300);

    // The parts of the talkback model this object works with.
    struct Parts {
        TalkbackViewModel& view;
        TalkbackChannelIndex& index;
        TalkbackDuckingLevels& levels;
        TalkbackSettings& settings;
        TalkbackLatching& latching;
        TalkbackAudioSide& audio;
        media::MediaCore& mediaCore;
    };
    // What it reads of the session: whether one runs, its ducking, and
    // whom to tell that the channels' routes may have changed.
    struct Session {
        const Observable<bool>& active;
        std::function<TalkbackDucking*()> ducking;
        std::function<void()> routesChanged;
    };

    TalkbackChannelSync(Parts parts, Session session);
    ~TalkbackChannelSync();
    TalkbackChannelSync(const TalkbackChannelSync&) = delete;
    TalkbackChannelSync& operator=(const TalkbackChannelSync&) = delete;

    // Counts announcements that some channel changed (SDK id, participants,
    // membership, output name).
    Observable<std::uint64_t> channelChanges{0};

    // Follows the output list (after construction, for its weak self).
    void start();
    TalkbackSdkChannels& sdkChannels() { return *sdk_; }
    TalkbackChannelSinks& sinks() { return *sinks_; }

    void syncChannelsWithStreams();
    void destroyChannel(const TalkbackChannelPtr& channel);
    void cleanupChannel(const TalkbackChannelPtr& channel);
    void syncParticipantForChannel(const TalkbackChannelPtr& channel);
    // Every channel goes, with its watches and sink; nothing more is sent.
    void teardownAllChannels();
    // Rebuilds the channel look-ups and publishes what they changed.
    void rebuildLookupCaches();
    // Talkback's routes follow the sinks that exist now.
    void announceChannels();

private:
    struct ParticipantWatch;
    struct DuckingWatch;

    // ---- TalkbackSdkChannels::Owner ----
    bool isSessionActive() const override { return session_.active.get(); }
    void lookupsChanged() override { rebuildLookupCaches(); }
    void channelBound(const TalkbackChannelPtr& channel) override;
    void channelReady() override;
    void channelGone(const TalkbackChannelPtr& channel) override;
    void placeFreed() override;
    void channelsCreatedLate(const std::vector<TalkbackChannelPtr>& channels) override;

    void observeStreams();
    // Channels made for outputs join the list, in no particular order yet.
    void listChannels(const std::vector<TalkbackChannelPtr>& created);
    void reorderChannels(const std::map<QUuid, int>& indices);
    void observeStreamParticipant(const std::shared_ptr<MISOStream>& stream);
    void participantSettled(const QUuid& streamID);
    void observeChannel(const TalkbackChannelPtr& channel);
    void dropChannelSubscriptions(const QUuid& channelID);
    void publishChannelChange() { channelChanges = channelChanges.get() + 1; }

    Parts parts_;
    Session session_;
    const std::shared_ptr<TalkbackSdkChannels> sdk_;
    std::unique_ptr<TalkbackChannelSinks> sinks_;
    // The last synchronisation (at `syncedChannelsVersion_`) left no output
    // without a channel that the room allowed.
    bool servedAll_ = false;
    std::uint64_t syncedChannelsVersion_ = 0;
    std::map<QUuid, std::vector<Subscription>> channelSubscriptions_;
    std::map<QUuid, std::unique_ptr<DuckingWatch>> duckingWatches_;
    std::map<QUuid, std::unique_ptr<ParticipantWatch>> streamParticipantWatches_;
    Subscription streams_;
    Timer streamSyncTimer_;
};

} // namespace mivo
