#pragma once
// The talkback channels' life in the meeting's talkback controller: asking
// for channels (as many as the meeting's sixteen places allow), the SDK's
// answers (an id for the oldest waiting channel, a destruction, a member
// joining or leaving), invitations and removals, and the retries of calls
// refused as too frequent or for want of permission. It is the controller's
// delegate while a session needs it. What an answer means for the channel
// list (a channel bound, gone, or joining late) it tells its owner.
//
// Main thread only: the answers hop there; retries run on the program's clock.

#include "talkback/TalkbackChannel.h"

#include "mivosdk/MivoSDKTalkbackController.h"

#include "core/Observable.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MivoSDK;

namespace mivo {

class MISOStream;
class TalkbackChannelIndex;
class TalkbackDuckingLevels;
class TalkbackSdkLink;

class TalkbackSdkChannels final : public MivoSDKTalkbackControllerDelegate,
                                  public std::enable_shared_from_this<TalkbackSdkChannels> {
public:
    static constexpr std::array<double, 3> kPermissionRetryDelays{0.5, 1.0, 2.0};

    // The owner of the channel list, told what the SDK's answers mean for it.
    class Owner {
    public:
        virtual bool isSessionActive() const = 0;
        // A channel's SDK id changed: the look-ups follow.
        virtual void lookupsChanged() = 0;
        // The SDK gave the channel its id: its sink joins the media core.
        virtual void channelBound(const TalkbackChannelPtr& channel) = 0;
        // A channel got its id and its invitations: waiting latches may open.
        virtual void channelReady() = 0;
        // The channel will have no SDK channel, or the SDK destroyed it: it goes.
        virtual void channelGone(const TalkbackChannelPtr& channel) = 0;
        // A destruction freed one of the meeting's places.
        virtual void placeFreed() = 0;
        // A request that waited for a retry succeeded: its channels join the list.
        virtual void channelsCreatedLate(const std::vector<TalkbackChannelPtr>& channels) = 0;

    protected:
        ~Owner() = default;
    };

    TalkbackSdkChannels(Owner& owner, TalkbackChannelIndex& index, TalkbackDuckingLevels& levels);
    ~TalkbackSdkChannels() override;
    TalkbackSdkChannels(const TalkbackSdkChannels&) = delete;
    TalkbackSdkChannels& operator=(const TalkbackSdkChannels&) = delete;

    // The last failure the operator should see.
    Observable<std::optional<QString>> errorMessage{std::nullopt};

    // Becomes the delegate of the meeting's controller now (if any) and sends through it.
    void becomeDelegate();
    // What the channels' sinks send through.
    const std::shared_ptr<TalkbackSdkLink>& link() const { return link_; }
    // Asks for channels for these outputs, as far as the meeting's room
    // allows; returns the channels made at once (the caller lists them).
    std::vector<TalkbackChannelPtr> createChannelForStreams(const std::vector<std::shared_ptr<MISOStream>>& streams);
    // Outputs whose request waits for a retry, with their channels.
    void addWaitingOutputs(QHash<QUuid, TalkbackChannelPtr>& served) const;
    bool hasCreationsWaiting() const { return !creationsInFlight_.empty(); }
    // Channels created and waiting for their SDK ids, oldest first.
    const std::deque<TalkbackChannelPtr>& pendingChannels() const { return pendingChannels_; }
    // Every channel was torn down: nothing waits and no retry makes a call.
    void forgetAll();
    void destroySdkChannel(const QString& sdkChannelID);

    void inviteUsers(const TalkbackChannelPtr& channel, const std::vector<std::int64_t>& userIDs);
    void removeUsers(const TalkbackChannelPtr& channel, const std::vector<std::int64_t>& userIDs);
    void queueSetChannelBackgroundVolume(float level, const QString& sdkChannelID);
    // The same call, made now when the SDK command queue is idle (a voice
    // start's duck: the participant hears the operator from this moment on).
    void setChannelBackgroundVolumeNowOrQueue(float level, const QString& sdkChannelID);
    using SdkOperation = std::function<std::optional<MivoSDKError>()>;
    void performWithRetry(const QString& description, std::vector<double> delays, SdkOperation operation,
                          std::function<void()> success, std::function<void(std::optional<MivoSDKError>)> failure);

    // ---- the controller's delegate ----
    void onCreateChannelResponse(const QString& channelID, MivoSDKTalkbackError error) override;
    void onDestroyChannelResponse(const QString& channelID, MivoSDKTalkbackError error) override;
    void onChannelUserJoinResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error) override;
    void onChannelUserLeaveResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error) override;
    void onJoinTalkbackChannel(MivoSDKUserID inviterID) override;
    void onLeaveTalkbackChannel(MivoSDKUserID inviterID) override;
    void onInviterAudioLevel(MivoSDKUserID inviterID, std::uint32_t audioLevel) override;

private:
    struct CreationRequest;

    // The SDK's answers, on the main thread.
    void createResponse(const QString& channelID, MivoSDKTalkbackError error);
    void destroyResponse(const QString& channelID, MivoSDKTalkbackError error);
    void joinResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error);
    void leaveResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error);
    void creationSucceeded(const std::shared_ptr<CreationRequest>& request, bool firstAttempt);
    void creationFailed(const std::shared_ptr<CreationRequest>& request, std::optional<MivoSDKError> code);
    void bindChannel(const TalkbackChannelPtr& channel, const QString& sdkChannelID);
    void permissionRetry(const TalkbackChannelPtr& channel);

    Owner& owner_;
    TalkbackChannelIndex& index_;
    TalkbackDuckingLevels& levels_;
    const std::shared_ptr<TalkbackSdkLink> link_;
    std::deque<TalkbackChannelPtr> pendingChannels_;
    // Creation requests refused as too frequent and waiting for a retry:
    // their outputs count as served and their channels count against the room.
    std::vector<std::shared_ptr<CreationRequest>> creationsInFlight_;
    // The controller this object is delegate of, and the SDK object owning it.
    MivoSDKTalkbackController* delegateOn_ = nullptr;
    std::weak_ptr<MivoSDK> delegateSDK_;
};

// Texts of the two SDK code families.
QString talkbackSdkErrorDescription(std::uint32_t code);
QString talkbackErrorDescription(std::uint32_t talkbackCode, const QString& context);

} // namespace mivo
