#pragma once
// Value types of the simulated meeting: its tunables, its users and the
// scenario's operator actions. Shared by SimMeeting and its parts.

#include "mivosdk/MivoSDKUserInfo.h"

#include "core/Clock.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace mivosdk::sim {

// What the meeting answers about recording and the raw live stream: the
// rights to raw data. Hosts and co-hosts hold both privileges; others hold
// them when these rules say so or when the host grants them.
struct SimCaptureRules {
    // The host's answer to a request for a privilege.
    enum class Answer { Grant, Deny, Timeout };

    // The meeting's owner allows local recording (and so raw recording).
    // Off: nobody records locally and a request cannot be made.
    bool localRecordingAllowed = true;
    // Raw live streams are allowed in this meeting.
    bool liveStreamAllowed = true;
    // Hosts and co-hosts may record in the cloud.
    bool cloudRecordingAllowed = true;
    // Attendees (and panelists) hold the privileges from the start.
    bool attendeesMayRecord = false;
    bool attendeesMayLiveStream = false;
    // The host's answers to the local user's requests, given after
    // `answerDelay`. A request times out after `requestTimeout`, also when
    // no host or co-host is there to answer.
    Answer recordingRequestAnswer = Answer::Grant;
    Answer liveStreamRequestAnswer = Answer::Grant;
    mivo::Duration answerDelay = std::chrono::seconds(2);
    mivo::Duration requestTimeout = std::chrono::seconds(10);
    // A started live stream connects (status 2) this long before it runs (1).
    mivo::Duration liveStreamConnectDelay = std::chrono::milliseconds(500);
    // A started cloud recording connects (status 5) this long before it records (1).
    mivo::Duration cloudConnectDelay = std::chrono::seconds(1);
};

// Tunables of one simulated meeting.
struct SimConfig {
    // Secret of the HS256 JWTs that sdkAuth accepts.
    QString jwtSecret = QStringLiteral("mivoiso-simulated-sdk-secret");
    // Meetings can be joined only after a successful sdkAuth.
    bool requireAuthorization = true;
    // Delay of the auth answer after sdkAuth.
    mivo::Duration authDelay = std::chrono::milliseconds(200);
    // Check the token on the simulation's worker thread, as a client's round
    // trip to its service runs off the main thread; the answer still reaches
    // the delegate on the main thread. Off: checked within sdkAuth.
    bool authOnWorkerThread = true;

    // Status 1 (connecting) comes at once; status 3 (or 6) after this.
    mivo::Duration connectDelay = std::chrono::milliseconds(800);
    // Status 4 (disconnecting) at once, 7 (ended) after this.
    mivo::Duration disconnectDelay = std::chrono::milliseconds(200);
    // After a dropped connection: status 5, then 3 again after this.
    mivo::Duration reconnectDelay = std::chrono::seconds(2);
    // The other participants carry new SDK ids once the local user's
    // connection is restored (their persistent ids stay).
    bool reconnectRenewsUserIDs = false;
    // A user must talk this long before becoming the active speaker.
    mivo::Duration activeSpeakerDelay = std::chrono::milliseconds(500);
    // A remote user asked by the host to unmute or start video complies after this.
    mivo::Duration remoteComplyDelay = std::chrono::milliseconds(300);

    // Rate limit on actions and checks: at most `rateLimitCalls` within any
    // `rateLimitWindow`; further calls return 8. 0 calls switches it off.
    int rateLimitCalls = 20;
    mivo::Duration rateLimitWindow = std::chrono::seconds(1);

    // Remote users do what the host asks (unmute, start video).
    bool remoteUsersComply = true;
    // The second pinned view exists (dual-monitor layout).
    bool secondViewSupported = true;
    // Video setting isSpotlightMyVideoOn.
    bool spotlightMyVideo = false;

    // Recording and raw live-stream rights.
    SimCaptureRules capture;

    std::uint32_t seed = 1;
    QString version = QStringLiteral("6.3.0 (simulated meeting)");
};

// One simulated user. Also the SDK's user info object for that user.
class SimUser final : public MivoSDKUserInfo {
public:
    MivoSDKUserID getUserID() const override { return userID; }
    std::optional<QString> getUserName() const override { return name; }
    std::optional<QString> getPersistentId() const override { return persistentId; }
    UserRole getUserRole() const override { return role; }
    bool isHost() const override { return role == UserRole_Host; }
    bool isMySelf() const override { return isSelf; }
    MivoSDKAudioStatus getAudioStatus() const override { return audioStatus; }
    MivoSDKAudioType getAudioType() const override { return audioType; }
    bool isVideoOn() const override { return videoOn; }
    bool isRaisingHand() const override { return handRaised; }
    bool isTalking() const override { return talking; }
    bool isInWaitingRoom() const override { return inWaitingRoom; }
    bool isSupportTalkback() const override { return supportTalkback; }
    std::optional<QString> getAvatarPath() const override { return avatarPath; }

    MivoSDKUserID userID = 0;
    std::optional<QString> name;
    std::optional<QString> persistentId;
    std::optional<QString> avatarPath;
    UserRole role = UserRole_Attendee;
    MivoSDKAudioStatus audioStatus = MivoSDKAudioStatus_Audio_Muted;
    MivoSDKAudioType audioType = MivoSDKAudioType_VoIP;
    bool videoOn = true;
    bool handRaised = false;
    bool talking = false;
    bool inWaitingRoom = false;
    bool supportTalkback = true;
    bool isSelf = false;
    bool sharing = false;
    // Names the running share to raw-data renderers; 0 when not sharing.
    std::uint32_t shareSourceID = 0;
    mivo::TimePoint talkingSince{};
    std::optional<QString> microphone; // a sound-server source: the voice comes from there

};
using SimUserPtr = std::shared_ptr<SimUser>;

// A user to add. Unset fields take the defaults of SimUser.
struct SimUserSpec {
    QString name;
    std::optional<QString> persistentId; // generated from the seed when unset
    UserRole role = UserRole_Attendee;
    bool audioUnmuted = false;
    MivoSDKAudioType audioType = MivoSDKAudioType_VoIP;
    bool videoOn = true;
    bool handRaised = false;
    bool supportTalkback = true;
    bool inWaitingRoom = false;
    std::optional<QString> avatarPath;
    // Talks into this sound-server source instead of with a synthetic voice.
    std::optional<QString> microphone;
    // The meeting learns the user's name only this long after the join
    // (until then getUserName gives none); then onUserNamesChanged follows.
    mivo::Duration nameArrivesAfter = mivo::Duration::zero();
};

// What the scenario's operator asks the program to do.
struct OperatorAction {
    enum class Kind { Join, Start };
    Kind kind = Kind::Join;
    QString meetingNumber; // join: the number; start: "" for the scenario's meeting
    QString passcode;
    QString displayName;
};

} // namespace mivosdk::sim
