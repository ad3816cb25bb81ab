#pragma once
// Meeting control over OSC: pins and spotlights (with the spotlight
// throttle that paces every spotlight action of the program), a
// participant's video, audio, hand, name and role, ejecting, the local
// meeting window, and the meeting-wide commands. It also takes the SDK's
// webinar role-change results and live-transcription lines.
//
// Meeting-changing SDK calls go through the OSC engine's SDK command queue;
// refusals are log lines. A target id of 0 stands for the local user in
// every handler; when there is none the command is logged and dropped.
// Main thread only.

#include "core/Clock.h"
#include "core/DropReport.h"
#include "core/NotificationCenter.h"
#include "core/SharedInstance.h"

#include "mivosdk/MivoSDKCloseCaptionController.h"
#include "mivosdk/MivoSDKWebinarController.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace mivo {

class MOSCMeetingStatusMgr : public SharedInstance<MOSCMeetingStatusMgr>,
                             public MivoSDKWebinarControllerDelegate,
                             public MivoSDKCloseCaptionControllerDelegate {
public:
    MOSCMeetingStatusMgr();
    ~MOSCMeetingStatusMgr() override;
    static MOSCMeetingStatusMgr& sharedManager() { return shared(); }

    // The 57 commands, in table order; also hands the spotlight throttle to
    // the participant model's spotlight action and watches for meeting end.
    void registerMessages();

    // The local user's SDK id, or -1 when the SDK reports none.
    std::int32_t getMyUserID();

    // ---- spotlight throttle ----
    // A block runs at once when none waits and none ran in the last 0.8 s;
    // otherwise it waits for a 1 s tick that finds the last one over 1 s old.
    void performOrQueueSpotlightCommand(std::function<void()> action);
    static constexpr double kImmediateSpotlightGap = 0.8;
    static constexpr double kSpotlightTick = 1.0;
    // An unspotlight queued within this time of a spotlight action waits (as code 8).
    static constexpr double kUnspotlightGuard = 0.5;
    std::size_t waitingSpotlightCommands() const { return spotlightCommandQueue_.size(); }
    // Blocks that may wait at most; a further one is dropped (the newest: the
    // ones before it were asked for first), counted and logged at most once a second.
    static constexpr std::size_t kMaxWaitingSpotlightCommands = 64;
    std::uint64_t droppedSpotlightCommands() const { return spotlightDrops_.total(); }

    // ---- pin and spotlight handlers ----
    void onOSCPin(std::uint32_t userId);
    void onOSCUnPin(std::uint32_t userId);
    void onOSCAddPin(std::uint32_t userId);
    void onOSCTogglePin(std::uint32_t userId);
    void onOSCClearPin();
    void onOSCPinScreen2(std::uint32_t userId);
    void onOSCUnPinScreen2(std::uint32_t userId);
    void onOSCClearPinScreen2();
    void onOSCTogglePin2(std::uint32_t userId);
    void onOSCSpotlight(std::uint32_t userId);
    void onOSCUnSpotlight(std::uint32_t userId);
    void onOSCAddSpotlight(std::uint32_t userId);
    void onOSCToggleSpotlight(std::uint32_t userId);
    void onOSCClearSpotlight();

    // ---- participant handlers ----
    void onOSCVideoOn(std::uint32_t userId);
    void onOSCVideoOff(std::uint32_t userId);
    void onOSCToggleVideo(std::uint32_t userId);
    void onOSCMute(std::uint32_t userId);
    void onOSCUnMute(std::uint32_t userId);
    void onOSCToggleMute(std::uint32_t userId);
    void onOSCRaiseHand(std::uint32_t userId);
    void onOSCLowerHand(std::uint32_t userId);
    void onOSCToggleHand(std::uint32_t userId);
    void onOSCRename(std::uint32_t userId, const QVariantList& arguments);
    void onOSCMakeHost(std::uint32_t userId);
    void onOSCMakeCoHost(std::uint32_t userId);
    void onOSCMakeAttendee(std::uint32_t userId);
    void onOSCMakePanelist(std::uint32_t userId);
    void onOSCRevokeCoHost(std::uint32_t userId);
    void onOSCReclaimHost();
    void onOSCEject(std::uint32_t userId);
    void onOSCAllowToSpeak(std::uint32_t userId);
    void onOSCDisAllowToSpeak(std::uint32_t userId);

    // ---- meeting window and incoming media ----
    void onOSCSwitchToGallery();
    void onOSCSwitchToSpeaker();
    void onOSCShowNonVideoParticipants();
    void onOSCHideNonVideoParticipants();
    void onOSCShowUserNames();
    void onOSCHideUserNames();
    void onOSCNextPage();
    void onOSCPreviousPage();
    void onOSCHideSelfView();
    void onOSCShowSelfView();
    void onOSCStopIncomingAudio();
    void onOSCStartIncomingAudio();
    void onOSCStopIncomingVideo();
    void onOSCStartIncomingVideo();

    // ---- meeting-wide ----
    void onOSCEnableUsersCanUnmute();
    void onOSCDisableUsersCanUnmute();
    void onOSCLeaveMeeting();
    void onOSCEndMeeting();
    void onOSCMuteAll();
    void onOSCUnMuteAll();
    void onOSCLowerAllHands();
    void onOSCEjectAttendees();
    void onOSCEnableTranscription();
    void onOSCDisableTranscription();

    // ---- SDK callbacks ----
    void onPromoteAttendee2PanelistResultNoti(std::uint32_t result) override { roleChanged(result); }
    void onDepromotePanelist2AttendeeResultNoti(std::uint32_t result) override { roleChanged(result); }
    void onLiveTranscriptionMsgInfoReceived(const MivoSDKLiveTranscriptionMessageInfoPtr& info) override { sendTranscriptionInfo(info); }
    void onOriginalLanguageMsgReceived(const MivoSDKLiveTranscriptionMessageInfoPtr& info) override { sendTranscriptionInfo(info); }
    void sendTranscriptionInfo(const MivoSDKLiveTranscriptionMessageInfoPtr& info);

private:
    // The SDK id to act on: 0 becomes the local user (`viaModel`: the
    // participant model's id); none, logged, when there is no local user.
    std::optional<std::uint32_t> resolveTarget(std::uint32_t userId, const QString& word, bool viaModel = false);
    void roleChanged(std::uint32_t userId);
    void videoAction(std::uint32_t userId, bool on);
    void webinarRole(std::uint32_t userId, bool promote);
    void spotlightTick();
    // Queues an unspotlight that waits while a spotlight action is under 0.5 s old.
    void queueGuardedUnspotlight(std::function<int()> call);
    void clearSpotlightQueue();

    std::int32_t myUserID_ = 0;
    std::optional<TimePoint> lastSpotlightCommand_;
    std::deque<std::function<void()>> spotlightCommandQueue_;
    Timer spotlightTimer_;
    DropReport spotlightDrops_;
    Subscription endObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // queued actions check that the manager still exists
};

} // namespace mivo
