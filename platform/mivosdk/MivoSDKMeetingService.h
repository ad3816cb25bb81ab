#pragma once
// Joining, starting and leaving meetings, the meeting's status, and the
// in-meeting controllers.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>

class MivoSDKMeetingActionController;
class MivoSDKASController;
class MivoSDKWebinarController;
class MivoSDKNewBreakoutRoomController;
class MivoSDKMeetingUIController;
class MivoSDKWaitingRoomController;
class MivoSDKCloseCaptionController;
class MivoSDKReactionController;
class MivoSDKQAController;
class MivoSDKMeetingPollingController;
class MivoSDKSignInterpretationController;
class MivoSDKMeetingChatController;
class MivoSDKMeetingRecordController;
class MivoSDKLiveStreamHelper;
class MivoSDKInterpretationController;
class MivoSDKTalkbackController;

// Parameters of joinMeeting. Optional texts are unset when not given.
class MivoSDKJoinMeetingElements {
public:
    MivoSDKUserType userType = MivoSDKUserType_WithoutLogin;
    std::optional<QString> mak;
    long long meetingNumber = 0;
    QString displayName;
    std::optional<QString> password;
    bool isDirectShare = false;
    std::uint32_t displayID = 0;
    bool isNoVideo = false;
    bool isNoAudio = false;
    std::optional<QString> vanityID;
    bool isMyVoiceInMix = false;
    bool isAudioRawDataStereo = false;
    int audioRawdataSamplingRate = 0;
    std::optional<QString> webinarToken;
    std::optional<QString> join_token;

    void setUserType(MivoSDKUserType v) { userType = v; }
    void setMak(const std::optional<QString>& v) { mak = v; }
    void setMeetingNumber(long long v) { meetingNumber = v; }
    void setDisplayName(const QString& v) { displayName = v; }
    void setPassword(const std::optional<QString>& v) { password = v; }
    void setIsDirectShare(bool v) { isDirectShare = v; }
    void setDisplayID(std::uint32_t v) { displayID = v; }
    void setIsNoVideo(bool v) { isNoVideo = v; }
    void setIsNoAudio(bool v) { isNoAudio = v; }
    void setVanityID(const std::optional<QString>& v) { vanityID = v; }
    void setIsMyVoiceInMix(bool v) { isMyVoiceInMix = v; }
    void setIsAudioRawDataStereo(bool v) { isAudioRawDataStereo = v; }
    void setAudioRawdataSamplingRate(int v) { audioRawdataSamplingRate = v; }
    void setWebinarToken(const std::optional<QString>& v) { webinarToken = v; }
    void setJoin_token(const std::optional<QString>& v) { join_token = v; }
};

// Parameters of startMeetingWithMAK. Meeting number 0 starts an instant meeting.
class MivoSDKStartMeetingUseMakElements {
public:
    std::optional<QString> mak;
    MivoSDKUserType userType = MivoSDKUserType_MAKUser;
    QString displayName;
    long long meetingNumber = 0;
    bool isDirectShare = false;
    std::uint32_t displayID = 0;
    bool isNoVideo = false;
    bool isNoAudio = false;
    std::optional<QString> vanityID;
    bool isMyVoiceInMix = false;
    bool isAudioRawDataStereo = false;
    int audioRawdataSamplingRate = 0;

    void setMak(const std::optional<QString>& v) { mak = v; }
    void setUserType(MivoSDKUserType v) { userType = v; }
    void setDisplayName(const QString& v) { displayName = v; }
    void setMeetingNumber(long long v) { meetingNumber = v; }
    void setIsDirectShare(bool v) { isDirectShare = v; }
    void setDisplayID(std::uint32_t v) { displayID = v; }
    void setIsNoVideo(bool v) { isNoVideo = v; }
    void setIsNoAudio(bool v) { isNoAudio = v; }
    void setVanityID(const std::optional<QString>& v) { vanityID = v; }
    void setIsMyVoiceInMix(bool v) { isMyVoiceInMix = v; }
    void setIsAudioRawDataStereo(bool v) { isAudioRawDataStereo = v; }
    void setAudioRawdataSamplingRate(int v) { audioRawdataSamplingRate = v; }
};

// Status callbacks, on the main thread, one at a time (the contract is in MivoSDK.h).
class MivoSDKMeetingServiceDelegate {
public:
    virtual ~MivoSDKMeetingServiceDelegate();
    // The three values always arrive together; the meeting error matters with
    // status 6 (failed), the end reason with status 7 (ended); otherwise both are 0.
    virtual void onMeetingStatusChange(MivoSDKMeetingStatus state, MivoSDKMeetingError error, EndMeetingReason reason) = 0;
    virtual void onMeetingParameterNotification(const QString& topic) { (void)topic; }
};

class MivoSDKMeetingService {
public:
    virtual ~MivoSDKMeetingService();

    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKMeetingServiceDelegate* delegate) = 0;

    // Any thread. 0 means the request was taken up; the outcome follows as
    // status callbacks (1 connecting, then 3 in meeting, or 6 failed).
    virtual MivoSDKError joinMeeting(const MivoSDKJoinMeetingElements& elements) = 0;
    virtual MivoSDKError startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& elements) = 0;
    // A "mivomtg://" launch link (a join key); any thread.
    virtual MivoSDKError handleMivoWebUrlAction(const QString& url) = 0;
    // 0 leave, 1 end the meeting for everyone (host only).
    virtual MivoSDKError leaveMeetingWithCmd(LeaveMeetingCmd cmd) = 0;

    // Any thread.
    virtual MivoSDKMeetingStatus getMeetingStatus() const = 0;
    // None outside a meeting or for a key without value.
    virtual std::optional<QString> getMeetingProperty(MeetingPropertyCmd command) const = 0;
    virtual MivoSDKMeetingType getMeetingType() const = 0;

    // Controllers; null where the meeting offers none.
    virtual MivoSDKMeetingActionController* getMeetingActionController() = 0;
    virtual MivoSDKASController* getASController() = 0;
    virtual MivoSDKWebinarController* getWebinarController() = 0;
    virtual MivoSDKNewBreakoutRoomController* getNewBreakoutRoomController() = 0;
    virtual MivoSDKMeetingUIController* getMeetingUIController() = 0;
    virtual MivoSDKWaitingRoomController* getWaitingRoomController() = 0;
    virtual MivoSDKCloseCaptionController* getCloseCaptionController() = 0;
    virtual MivoSDKReactionController* getReactionController() = 0;
    virtual MivoSDKQAController* getQAController() = 0;
    virtual MivoSDKMeetingPollingController* getMeetingPollingController() = 0;
    virtual MivoSDKSignInterpretationController* getSignInterpretationController() = 0;
    virtual MivoSDKMeetingChatController* getMeetingChatController() = 0;
    // Recording and the raw live stream (the rights to raw data); none by default.
    virtual MivoSDKMeetingRecordController* getRecordController() { return nullptr; }
    virtual MivoSDKLiveStreamHelper* getLiveStreamHelper() { return nullptr; }
    virtual MivoSDKInterpretationController* getInterpretationController() { return nullptr; }
    // Talkback (MivoSDKTalkbackController.h): null unless the local user is
    // host or co-host (in a breakout room, its moderator).
    virtual MivoSDKTalkbackController* getTalkbackController() { return nullptr; }
};
