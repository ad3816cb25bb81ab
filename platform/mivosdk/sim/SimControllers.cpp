/*
 * Gives one simulated meeting the objects that a program sees through the SDK. The adapters hold
 * references to the meeting, its rights or its devices and mostly pass calls straight on, so
 * checks and results come from there. Impl owns the adapters, and SimControllers owns Impl next to
 * the controllers that keep state of their own. A program starts at auth(), meeting() or
 * settings() and reaches the other controllers through the getters of the last two. The pointers
 * handed out are borrowed: callers must not delete them or use them after SimControllers is gone.
 */
#include "mivosdk/sim/SimControllers.h"

#include "mivosdk/sim/SimAudioSetting.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimDevices.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/SimRights.h"
#include "mivosdk/sim/SimRoster.h"

namespace mivosdk::sim {

namespace {

// Stores nothing but the reference. The delegate goes to the meeting too, which is why
// dropDelegates() has no line for it.
class Auth final : public MivoSDKAuthService {
public:
    explicit Auth(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKAuthDelegate* d) override { m_.setAuthDelegate(d); }
    MivoSDKError sdkAuth(const MivoSDKAuthContext& c) override { return m_.sdkAuth(c); }
    bool isAuthorized() const override { return m_.isAuthorized(); }

private:
    SimMeeting& m_;
};

// Participant actions. Calls go to the meeting unchanged, apart from the original-sound switch,
// which works on the audio setting, and two calls that are accepted without effect.
class Actions final : public MivoSDKMeetingActionController {
public:
    explicit Actions(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKMeetingActionControllerDelegate* d) override { m_.setActionDelegate(d); }
    MivoSDKUserInfoPtr getMyself() override { return m_.getMyself(); }
    MivoSDKUserInfoPtr getUserByUserID(MivoSDKUserID id) override { return m_.getUserByUserID(id); }
    std::optional<MivoSDKUserIDList> getParticipantsList() override { return m_.getParticipantsList(); }
    MivoSDKError enableUseOriginalSound(bool enable) override
    {
        auto& a = m_.audioSetting();
        // The call is recorded before it is checked, so a refused one shows up as well: enabling
        // adds "enableUseOriginalSound 1", disabling adds the same name with 0.
        a.calls << QStringLiteral("enableUseOriginalSound %1").arg(int(enable));
        // Needs the local user in a meeting but does not count towards the rate limit. On an error
        // useOriginalSound keeps its former value.
        if (auto err = m_.core().precheck("enableUseOriginalSound", true, false))
            return *err;
        a.useOriginalSound = enable;
        return MivoSDKError_Success;
    }
    MivoSDKError actionMeetingWithCmd(ActionMeetingCmd c, MivoSDKUserID id, bool s) override
    {
        return m_.actionMeetingWithCmd(c, id, s);
    }
    MivoSDKError stopIncomingAudio(bool stop) override { return m_.stopIncomingAudio(stop); }
    MivoSDKError stopIncomingVideo(bool stop) override { return m_.stopIncomingVideo(stop); }
    // This call and the next are accepted and dropped: they skip precheck, so an injected result
    // is neither returned nor used up here.
    MivoSDKError enableSpeakerContrastEnhance(bool) override { return MivoSDKError_Success; }
    MivoSDKError setShareSettingType(std::uint32_t) override { return MivoSDKError_Success; }
    MivoSDKError makeHost(MivoSDKUserID id) override { return m_.makeHost(id); }
    MivoSDKError assignCoHost(MivoSDKUserID id) override { return m_.assignCoHost(id); }
    MivoSDKError revokeCoHost(MivoSDKUserID id) override { return m_.revokeCoHost(id); }
    bool canReclaimHost() override { return m_.canReclaimHost(); }
    MivoSDKError reclaimHost() override { return m_.reclaimHost(); }
    MivoSDKError expelUser(MivoSDKUserID id) override { return m_.expelUser(id); }
    MivoSDKError changeUserName(MivoSDKUserID id, const QString& n) override { return m_.changeUserName(id, n); }
    MivoSDKError raiseHand(bool r, MivoSDKUserID id) override { return m_.raiseHand(r, id); }
    MivoSDKError lowerAllHands(bool w) override { return m_.lowerAllHands(w); }
    MivoSDKError canSpotlight(MivoSDKUserID id, MivoSDKSpotlightResult* r) override { return m_.canSpotlight(id, r); }
    MivoSDKError spotlightVideo(MivoSDKUserID id) override { return m_.spotlightVideo(id); }
    MivoSDKError unSpotlightVideo(MivoSDKUserID id) override { return m_.unSpotlightVideo(id); }
    MivoSDKError unSpotlightAllVideos() override { return m_.unSpotlightAllVideos(); }
    std::optional<MivoSDKUserIDList> getSpotlightedUserList() override { return m_.getSpotlightedUserList(); }
    MivoSDKError canPinToFirstView(MivoSDKUserID id, MivoSDKPinResult* r) override { return m_.canPinToFirstView(id, r); }
    MivoSDKError canPinToSecondView(MivoSDKUserID id, MivoSDKPinResult* r) override { return m_.canPinToSecondView(id, r); }
    MivoSDKError pinVideoToFirstView(MivoSDKUserID id) override { return m_.pinVideoToFirstView(id); }
    MivoSDKError unPinVideoFromFirstView(MivoSDKUserID id) override { return m_.unPinVideoFromFirstView(id); }
    MivoSDKError unPinAllVideosFromFirstView() override { return m_.unPinAllVideosFromFirstView(); }
    MivoSDKError pinVideoToSecondView(MivoSDKUserID id) override { return m_.pinVideoToSecondView(id); }
    MivoSDKError unPinVideoFromSecondView(MivoSDKUserID id) override { return m_.unPinVideoFromSecondView(id); }
    std::optional<MivoSDKUserIDList> getPinnedUserListFromFirstView() override { return m_.getPinnedUserListFromFirstView(); }
    std::optional<MivoSDKUserIDList> getPinnedUserListFromSecondView() override { return m_.getPinnedUserListFromSecondView(); }
    std::optional<MivoSDKUserIDList> getLocalVideoOrderList() override { return m_.getLocalVideoOrderList(); }

private:
    SimMeeting& m_;
};

// Waiting room calls, all answered by the meeting. Its delegate is also kept there and not in this
// object.
class WaitingRoom final : public MivoSDKWaitingRoomController {
public:
    explicit WaitingRoom(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKWaitingRoomControllerDelegate* d) override { m_.setWaitingRoomDelegate(d); }
    bool isWaitingRoomOnEntryFlagOn() override { return m_.isWaitingRoomOnEntryFlagOn(); }
    MivoSDKError enableWaitingRoomOnEntry(bool e) override { return m_.enableWaitingRoomOnEntry(e); }
    std::optional<MivoSDKUserIDList> getWaitRoomUserList() override { return m_.getWaitRoomUserList(); }
    MivoSDKUserInfoPtr getWaitingRoomUserInfo(MivoSDKUserID id) override { return m_.getWaitingRoomUserInfo(id); }
    MivoSDKError admitToMeeting(MivoSDKUserID id) override { return m_.admitToMeeting(id); }
    MivoSDKError admitAllToMeeting() override { return m_.admitAllToMeeting(); }
    MivoSDKError putIntoWaitingRoom(MivoSDKUserID id) override { return m_.putIntoWaitingRoom(id); }

private:
    SimMeeting& m_;
};

// View switching and the client's windows. The meeting keeps the view as one flag, so the two
// switch calls are opposites and isVideoWallView() reports the last one that took effect.
class MeetingUI final : public MivoSDKMeetingUIController {
public:
    explicit MeetingUI(SimMeeting& m) : m_(m) {}
    MivoSDKError switchToVideoWallView() override { return m_.setVideoWallView(true); }
    MivoSDKError switchToActiveSpeakerView() override { return m_.setVideoWallView(false); }
    // From here to showMeetingWindow() the calls answer success and change nothing; a program
    // cannot read back what it asked for.
    MivoSDKError showPreOrNextPageWallView(bool) override { return MivoSDKError_Success; }
    MivoSDKError hideOrShowNoVideoUserOnVideoWall(bool) override { return MivoSDKError_Success; }
    MivoSDKError displayUserNameOnVideo(bool) override { return MivoSDKError_Success; }
    MivoSDKError enableHideSelfView(bool) override { return MivoSDKError_Success; }
    MivoSDKError showMeetingWindow(bool) override { return MivoSDKError_Success; }
    bool isVideoWallView() const override { return m_.isVideoWallView(); }
    MivoSDKError showMeetingComponent(int component, MivoSDKWindow** window, bool show, bool inPanel, QRect frame) override
    {
        // Goes to the same object that Settings hands out as the general setting, so both routes
        // work on one set of windows.
        return m_.meetingWindows().showMeetingComponent(component, window, show, inPanel, frame);
    }

private:
    SimMeeting& m_;
};

// Holds the test delegate as a plain, unowned pointer. It is public so that code with access to
// the helper can call the delegate directly.
class VideoTestHelper final : public MivoSDKSettingTestVideoDeviceHelper {
public:
    void setDelegate(MivoSDKSettingTestVideoDeviceHelperDelegate* d) override { delegate = d; }
    MivoSDKSettingTestVideoDeviceHelperDelegate* delegate = nullptr;
};

// Video settings. Spotlighting one's own video is kept by the meeting; cameras, delegate and
// picture options live in the SimDevices object shared with the audio and background settings.
class VideoSetting final : public MivoSDKVideoSetting {
public:
    VideoSetting(SimMeeting& m, SimDevices& devices) : m_(m), devices_(devices) {}
    bool isSpotlightMyVideoOn() const override { return m_.config().spotlightMyVideo; }
    MivoSDKError enableSpotlightMyVideo(bool e) override
    {
        // Unlike the options below, this runs no precheck here and reports success whatever the
        // meeting does with it.
        m_.setSpotlightMyVideo(e);
        return MivoSDKError_Success;
    }
    MivoSDKError displayUserNameOnVideo(bool on) override { return option("displayUserNameOnVideo", devices_.userNamesOnVideo, on); }
    MivoSDKError enableHideSelfView(bool) override { return MivoSDKError_Success; }
    std::optional<std::vector<SDKDeviceInfo>> getCameraList() override { return devices_.report(SimDevices::Kind::Camera); }
    MivoSDKError selectCamera(const QString& id) override { return devices_.select(SimDevices::Kind::Camera, id, std::nullopt); }
    // The delegate is placed in the devices' slot, and dropDelegates() clears it there.
    void setDelegate(MivoSDKSettingVideoDelegate* d) override { devices_.videoSlot.set(d); }
    MivoSDKSettingTestVideoDeviceHelper* getSettingVideoTestHelper() override { return &testHelper; }
    MivoSDKError enableMirrorEffect(bool on) override { return option("enableMirrorEffect", devices_.mirrorVideo, on); }
    MivoSDKError enableCatchHDVideo(bool on) override { return option("enableCatchHDVideo", devices_.hdVideo, on); }

    VideoTestHelper testHelper;

private:
    // Common path of the on/off options. `value` refers to a field of devices_, so the assignment
    // at the end is what changes the shared state; each caller passes its own name and field.
    MivoSDKError option(const char* call, bool& value, bool on)
    {
        // Recorded before the check, for instance as "enableMirrorEffect 1", so that refused calls
        // are listed too. The number is made a string because this form of arg() takes strings
        // only.
        devices_.calls << QStringLiteral("%1 %2").arg(QLatin1String(call), QString::number(int(on)));
        // Neither a meeting nor the rate limit matters here. What can still fail is an injected
        // result or an SDK that has not been initialized, and then the field stays as it was.
        if (auto err = m_.core().precheck(call, false, false))
            return *err;
        value = on;
        return MivoSDKError_Success;
    }

    SimMeeting& m_;
    SimDevices& devices_;
};

// Virtual backgrounds and video filters. The two kinds work alike and differ in the list and the
// call name passed on, so a new kind needs its own list in SimDevices.
class VirtualBG final : public MivoSDKVirtualBGSetting {
public:
    explicit VirtualBG(SimDevices& devices) : devices_(devices) {}
    std::optional<std::vector<MivoSDKVirtualBGImageInfoPtr>> getBGItemList() override { return items(devices_.backgrounds); }
    std::optional<std::vector<MivoSDKVideoFilterItemInfoPtr>> getVideoFilterItemList() override
    {
        return items(devices_.filters);
    }
    MivoSDKError useBGItem(const MivoSDKVirtualBGImageInfoPtr& item) override
    {
        return devices_.use(devices_.backgrounds, item, "useBGItem");
    }
    MivoSDKError useVideoFilterItem(const MivoSDKVideoFilterItemInfoPtr& item) override
    {
        return devices_.use(devices_.filters, item, "useVideoFilterItem");
    }

private:
    std::optional<std::vector<MivoSDKVirtualBGImageInfoPtr>> items(const std::vector<SimDevices::ItemPtr>& from) const
    {
        // Lists that are not available give no value, which a caller can tell apart from an
        // available list with nothing in it.
        if (!devices_.listsAvailable)
            return std::nullopt;
        // Copies the pointers into a new vector of the SDK's pointer type. Changing that vector
        // does not alter the simulation's list, but the items themselves are shared with it.
        return std::vector<MivoSDKVirtualBGImageInfoPtr>(from.begin(), from.end());
    }
    SimDevices& devices_;
};

// Recording calls, raw, local and cloud. They go to SimRights, which also keeps the delegate, so
// what is allowed and what is running is decided in one place.
class Record final : public MivoSDKMeetingRecordController {
public:
    explicit Record(SimRights& r) : r_(r) {}
    void setDelegate(MivoSDKMeetingRecordDelegate* d) override { r_.setRecordDelegate(d); }
    MivoSDKError canStartRawRecording() override { return r_.canStartRawRecording(); }
    MivoSDKError startRawRecording() override { return r_.startRawRecording(); }
    MivoSDKError stopRawRecording() override { return r_.stopRawRecording(); }
    MivoSDKError isSupportRequestLocalRecordingPrivilege() override { return r_.isSupportRequestLocalRecordingPrivilege(); }
    MivoSDKError requestLocalRecordingPrivilege() override { return r_.requestLocalRecordingPrivilege(); }
    MivoSDKError allowLocalRecording(bool allow, MivoSDKUserID id) override { return r_.allowLocalRecording(allow, id); }
    MivoSDKError canStartRecording(bool cloud) override { return r_.canStartRecording(cloud); }
    MivoSDKError startRecording(std::int64_t* startTimestamp) override { return r_.startRecording(startTimestamp); }
    MivoSDKError stopRecording(std::int64_t stopTimestamp) override { return r_.stopRecording(stopTimestamp); }
    MivoSDKError pauseLocalRecording() override { return r_.pauseLocalRecording(); }
    MivoSDKError resumeLocalRecording() override { return r_.resumeLocalRecording(); }
    MivoSDKError startCloudRecording(bool start) override { return r_.startCloudRecording(start); }
    MivoSDKError pauseCloudRecording() override { return r_.pauseCloudRecording(); }
    MivoSDKError resumeCloudRecording() override { return r_.resumeCloudRecording(); }
    MivoSDKRecordingStatus getCloudRecordingStatus() override { return r_.getCloudRecordingStatus(); }

private:
    SimRights& r_;
};

// Raw live stream calls, forwarded to the same SimRights object as recording. Any change to how
// rights are granted there reaches both adapters.
class LiveStream final : public MivoSDKLiveStreamHelper {
public:
    explicit LiveStream(SimRights& r) : r_(r) {}
    void setDelegate(MivoSDKLiveStreamHelperDelegate* d) override { r_.setLiveStreamDelegate(d); }
    MivoSDKError canStartRawLiveStream() override { return r_.canStartRawLiveStream(); }
    MivoSDKError startRawLiveStreaming(const QString& url, const QString& name) override
    {
        return r_.startRawLiveStreaming(url, name);
    }
    MivoSDKError requestRawLiveStreaming(const QString& url, const QString& name) override
    {
        return r_.requestRawLiveStreaming(url, name);
    }
    MivoSDKError stopRawLiveStream() override { return r_.stopRawLiveStream(); }

private:
    SimRights& r_;
};

// The setting service and the owner of the simulated devices. A program gets the settings through
// the getters, which may answer null, while audio() and devices() give the simulation direct
// access whether or not the SDK is authorized.
class Settings final : public MivoSDKSettingService {
public:
    // video_, audio_ and bg_ keep references to devices_, so devices_ has to stay declared before
    // them: it is then built first and destroyed last.
    explicit Settings(SimMeeting& m) : m_(m), devices_(m.core()), video_(m, devices_), audio_(m.core(), devices_), bg_(devices_) {}
    // Handed out even before authorization, unlike the three settings below.
    MivoSDKVideoSetting* getVideoSetting() override { return &video_; }
    // Tested on every call, so a null answer is not final: a program that asks again after
    // authorization gets the object.
    MivoSDKAudioSetting* getAudioSetting() override { return ready() ? &audio_ : nullptr; }
    MivoSDKVirtualBGSetting* getVirtualBGSetting() override { return ready() ? &bg_ : nullptr; }
    MivoSDKGeneralSetting* getGeneralSetting() override { return ready() ? &m_.meetingWindows() : nullptr; }
    SimAudioSetting& audio() { return audio_; }
    SimDevices& devices() { return devices_; }

private:
    // With requireAuthorization off this is true at once; with it on, it follows the meeting's
    // authorization state and can change during a run.
    bool ready() const { return !m_.config().requireAuthorization || m_.isAuthorized(); }

    SimMeeting& m_;
    SimDevices devices_;
    VideoSetting video_;
    SimAudioSetting audio_;
    VirtualBG bg_;
};

} // namespace

class MeetingServiceImpl;

// Keeps the adapter types out of the header. It is named publicly there because MeetingService,
// which is not a member of SimControllers, has to refer to it.
struct SimControllers::Impl {
    explicit Impl(SimMeeting& m, SimControllers& c);
    Auth auth;
    Actions actions;
    WaitingRoom waitingRoom;
    SimWebinar webinar;
    MeetingUI ui;
    Settings settings;
    Record record;
    LiveStream liveStream;
    // Held through the SDK interface because MeetingService is defined further down: its inline
    // getters need the members above, so Impl must be complete first.
    std::unique_ptr<MivoSDKMeetingService> meeting;
};

namespace {

// The hub from which a program reaches the controllers. Simple adapters come from Impl and
// controllers with their own state from SimControllers; the meeting itself answers the join, leave
// and status calls.
class MeetingService final : public MivoSDKMeetingService {
public:
    MeetingService(SimMeeting& m, SimControllers& c, SimControllers::Impl& d) : m_(m), c_(c), d_(d) {}
    void setDelegate(MivoSDKMeetingServiceDelegate* d) override { m_.setMeetingDelegate(d); }
    MivoSDKError joinMeeting(const MivoSDKJoinMeetingElements& e) override { return m_.joinMeeting(e); }
    MivoSDKError startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& e) override
    {
        return m_.startMeetingWithMAK(e);
    }
    MivoSDKError handleMivoWebUrlAction(const QString& url) override { return m_.handleMivoWebUrlAction(url); }
    MivoSDKError leaveMeetingWithCmd(LeaveMeetingCmd cmd) override { return m_.leaveMeetingWithCmd(cmd); }
    MivoSDKMeetingStatus getMeetingStatus() const override { return m_.status(); }
    std::optional<QString> getMeetingProperty(MeetingPropertyCmd c) const override { return m_.getMeetingProperty(c); }
    MivoSDKMeetingType getMeetingType() const override { return m_.getMeetingType(); }
    MivoSDKMeetingActionController* getMeetingActionController() override { return &d_.actions; }
    // The parts behind c_ are dereferenced without a test, here and in the getters below.
    // collaboration, features and talkback must therefore stay set for as long as this service can
    // be called.
    MivoSDKASController* getASController() override { return &c_.collaboration->share; }
    MivoSDKWebinarController* getWebinarController() override { return &d_.webinar; }
    MivoSDKNewBreakoutRoomController* getNewBreakoutRoomController() override { return &c_.collaboration->breakouts; }
    MivoSDKMeetingUIController* getMeetingUIController() override { return &d_.ui; }
    MivoSDKWaitingRoomController* getWaitingRoomController() override { return &d_.waitingRoom; }
    MivoSDKCloseCaptionController* getCloseCaptionController() override { return &c_.closeCaption; }
    MivoSDKReactionController* getReactionController() override { return &c_.reaction; }
    MivoSDKQAController* getQAController() override { return &c_.features->qa; }
    MivoSDKMeetingPollingController* getMeetingPollingController() override { return &c_.features->polls; }
    MivoSDKSignInterpretationController* getSignInterpretationController() override { return &c_.features->signInterpretation; }
    MivoSDKInterpretationController* getInterpretationController() override { return &c_.features->interpretation; }
    MivoSDKMeetingChatController* getMeetingChatController() override { return &c_.collaboration->chat; }
    MivoSDKMeetingRecordController* getRecordController() override { return &d_.record; }
    MivoSDKLiveStreamHelper* getLiveStreamHelper() override { return &d_.liveStream; }
    MivoSDKTalkbackController* getTalkbackController() override
    {
        // The one getter here that can answer null. Availability is read on each call, so a
        // program must test the pointer every time it asks.
        return c_.talkback->available() ? c_.talkback.get() : nullptr;
    }

private:
    SimMeeting& m_;
    SimControllers& c_;
    SimControllers::Impl& d_;
};

} // namespace

// rights is dereferenced while the members are being built, so the core must already have that
// part when SimControllers is created.
SimControllers::Impl::Impl(SimMeeting& m, SimControllers& c)
    : auth(m), actions(m), waitingRoom(m), webinar(m), ui(m), settings(m), record(*m.core().parts.rights),
      liveStream(*m.core().parts.rights)
{
    // Done in the body, once the members it points to exist. The service stores the three
    // references and calls nothing through them yet, which matters because SimControllers is still
    // under construction.
    meeting = std::make_unique<MeetingService>(m, c, *this);
}

// d_ is declared last and so is built after the controllers that its meeting service refers to. On
// destruction it goes first, so the adapters never outlive those controllers.
SimControllers::SimControllers(SimMeeting& m)
    : closeCaption(m), reaction(m), features(std::make_unique<SimFeatures>(m)),
      collaboration(std::make_unique<SimCollaboration>(m)), talkback(std::make_unique<SimTalkback>(m)), d_(std::make_unique<Impl>(m, *this))
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
SimControllers::~SimControllers() = default;

// This and the next two accessors never give null: the objects exist from construction to
// destruction. Whether the SDK is authorized only affects some of the getters on settings().
MivoSDKAuthService* SimControllers::auth() { return &d_->auth; }
MivoSDKMeetingService* SimControllers::meeting() { return d_->meeting.get(); }
MivoSDKSettingService* SimControllers::settings() { return &d_->settings; }
// Reaches the audio setting past the authorization test, so a script can prepare it before
// sdkAuth().
SimAudioSetting& SimControllers::audioSetting() { return d_->settings.audio(); }
SimDevices& SimControllers::devices() { return d_->settings.devices(); }

// Covers the delegates stored in the controllers themselves and in the devices. Those that an
// adapter passes to SimMeeting or SimRights are kept there and are not touched here, so a new
// controller with its own slot needs a line in this method.
void SimControllers::dropDelegates()
{
    collaboration->dropDelegates();
    closeCaption.slot.set(nullptr);
    reaction.slot.set(nullptr);
    features->dropDelegates();
    talkback->slot.set(nullptr);
    d_->webinar.slot.set(nullptr);
    // The video and audio delegates sit in SimDevices and not in the setting objects, so they are
    // cleared there.
    d_->settings.devices().videoSlot.set(nullptr);
    d_->settings.devices().audioSlot.set(nullptr);
}

} // namespace mivosdk::sim
