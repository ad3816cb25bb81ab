#pragma once
// Talkback: private audio channels from the program to chosen participants.
//
//   auto* tc = MivoSDK::sharedSDK().getMeetingService()->getTalkbackController();
//   tc->setDelegate(&model);
//   tc->createChannel(3);              // three onCreateChannelResponse follow, in request order
//   tc->inviteUsersToChannel(id, {42}); // onChannelUserJoinResponse for each user
//   tc->sendAudioDataToChannel(id, samples, bytes, 48000, 0); // the capture thread
//
// The controller exists only while the local user may use talkback (host or
// co-host, in a breakout room its moderator): `getTalkbackController`
// answers null otherwise. The object itself lives as long as the SDK object,
// so a pointer taken once stays callable; a call made after the rights went
// fails with a code.
//
// Threads: every call but `sendAudioDataToChannel` from the main thread.
// The send may come from any thread (the audio capture thread), never
// blocks on the main thread and allocates nothing per call that the caller
// must free. Callbacks arrive one at a time (MivoSDK.h), on the main thread
// or on a thread of the client's own; a delegate that touches state of the
// main thread hops there itself.

#include "mivosdk/MivoSDKDef.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Result of a talkback callback.
enum MivoSDKTalkbackError : std::uint32_t {
    MivoSDKTalkbackError_Success = 0,
    MivoSDKTalkbackError_PermissionDenied = 1,
    MivoSDKTalkbackError_AlreadyExists = 2,
    MivoSDKTalkbackError_ChannelLimitReached = 3,
    MivoSDKTalkbackError_DoesNotExist = 4,
    MivoSDKTalkbackError_OperationDenied = 5,
    MivoSDKTalkbackError_OperationTimedOut = 6,
};

// Every callback has an empty default.
class MivoSDKTalkbackControllerDelegate {
public:
    virtual ~MivoSDKTalkbackControllerDelegate();
    // One per requested channel, in request order; `channelID` is empty when
    // the creation failed.
    virtual void onCreateChannelResponse(const QString& channelID, MivoSDKTalkbackError error)
    {
        (void)channelID;
        (void)error;
    }
    virtual void onDestroyChannelResponse(const QString& channelID, MivoSDKTalkbackError error)
    {
        (void)channelID;
        (void)error;
    }
    virtual void onChannelUserJoinResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error)
    {
        (void)channelID;
        (void)userID;
        (void)error;
    }
    virtual void onChannelUserLeaveResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error)
    {
        (void)channelID;
        (void)userID;
        (void)error;
    }
    // The local user joined or left a channel of another host.
    virtual void onJoinTalkbackChannel(MivoSDKUserID inviterID) { (void)inviterID; }
    virtual void onLeaveTalkbackChannel(MivoSDKUserID inviterID) { (void)inviterID; }
    virtual void onInviterAudioLevel(MivoSDKUserID inviterID, std::uint32_t audioLevel)
    {
        (void)inviterID;
        (void)audioLevel;
    }
};

class MivoSDKTalkbackController {
public:
    virtual ~MivoSDKTalkbackController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start (MivoSDK.h).
    virtual void setDelegate(MivoSDKTalkbackControllerDelegate* delegate) = 0;
    // 0: `count` creation callbacks follow, in request order.
    virtual MivoSDKError createChannel(std::uint32_t count) = 0;
    // The result tells little; onDestroyChannelResponse follows for each id.
    virtual MivoSDKError destroyChannels(const QStringList& channelIDs) = 0;
    // 0: one join callback per user follows.
    virtual MivoSDKError inviteUsersToChannel(const QString& channelID, const MivoSDKUserIDList& userIDs) = 0;
    // 0: the users are out of the channel.
    virtual MivoSDKError removeUsersFromChannel(const QString& channelID, const MivoSDKUserIDList& userIDs) = 0;
    // The volume (0 to 1; 1 is no ducking) at which the channel's members
    // hear the meeting while the channel is open.
    virtual MivoSDKError setChannelBackgroundVolume(const QString& channelID, float backgroundVolume) = 0;
    // Any thread: `dataLength` bytes of signed 16-bit mono samples at
    // `sampleRate` for the channel's members; `channel` is the layout (0).
    virtual MivoSDKError sendAudioDataToChannel(const QString& channelID, const void* audioData, std::uint32_t dataLength,
                                                std::uint32_t sampleRate, std::uint32_t channel) = 0;
};
