/*
 * Presents the simulated meeting as one SDK object and hands nearly all the work to parts that
 * share a SimCore. Calls from the client and from scripts go to the session, roster, layouts,
 * waiting room or rights part, and the parts reach each other through the core. Controllers and
 * media are built on top and learn of meeting events through hooks set in the constructor. A
 * client must initialize first, and authorize too if the configuration demands it, before it gets
 * the meeting service. Sharing and chat are the cases where a call here feeds both the roster and
 * a controller.
 */
#include "mivosdk/sim/SimMeeting.h"

#include "mivosdk/sim/SimControllers.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimLayouts.h"
#include "mivosdk/sim/SimRights.h"
#include "mivosdk/sim/SimRoster.h"
#include "mivosdk/sim/SimSession.h"
#include "mivosdk/sim/SimWaitingRoom.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "mivosdk/sim/media/SimMicSource.h"

namespace mivosdk::sim {

// ---------------------------------------------------------------- lifecycle

SimMeeting::SimMeeting(SimConfig config)
    : core_(std::make_unique<SimCore>(std::move(config))),
      roster_(std::make_unique<SimRoster>(*core_)),
      session_(std::make_unique<SimSession>(*core_)),
      layouts_(std::make_unique<SimLayouts>(*core_)),
      waitingRoom_(std::make_unique<SimWaitingRoom>(*core_)),
      rights_(std::make_unique<SimRights>(*core_))
{
    // Each part was built with the core alone, so none can reach another until this line; their
    // constructors must not try. The core gets plain pointers, and ownership stays with this
    // object.
    core_->parts = SimParts{roster_.get(), session_.get(), layouts_.get(), waitingRoom_.get(), rights_.get()};
    // The SDK objects reach the parts through the core.
    controllers_ = std::make_unique<SimControllers>(*this);
    // Has to exist before the hooks below, which capture its address.
    media_ = std::make_unique<SimMedia>(*this);
    // The hooks hold raw pointers into media_ and controllers_, so the destructor clears them
    // before those members go.
    core_->rawDataRightHook = [m = media_.get()](bool held) { m->setRawDataRightHeld(held); };
    core_->meetingLeftHook = [t = controllers_->talkback.get(), m = media_.get()] {
        t->reset();
        m->micSource().meetingLeft();
    };
    // Called with a status, but only entering the meeting matters to the microphone source;
    // leaving reaches it through meetingLeftHook.
    core_->statusHook = [m = media_.get()](MivoSDKMeetingStatus s) {
        if (s == MivoSDKMeetingStatus_InMeeting)
            m->micSource().meetingEntered();
    };
}

SimTalkback& SimMeeting::talkback() { return *controllers_->talkback; }
SimMeetingWindows& SimMeeting::meetingWindows() { return controllers_->windows; }
std::vector<MivoSDKWindow*> SimMeeting::applicationWindows() { return controllers_->windows.windows(); }
SimAudioSetting& SimMeeting::audioSetting() { return controllers_->audioSetting(); }
SimDevices& SimMeeting::devices() { return controllers_->devices(); }

// The body runs before any member is destroyed, so all parts still exist while the work is being
// stopped.
SimMeeting::~SimMeeting()
{
    // The worker ends and armed timers find the meeting gone before any
    // part is destroyed.
    media_->shutdown();
    // Cleared after the media has shut down and before the session and the core stop, so that
    // nothing these last steps set off calls back into the media or the talkback.
    core_->rawDataRightHook = nullptr;
    core_->meetingLeftHook = nullptr;
    core_->statusHook = nullptr;
    session_->stopWork();
    core_->shutdown();
}

// Null when the shared SDK object is not a SimMeeting. The plain pointer doesn't keep the meeting
// alive; currentPtr() does, for as long as the caller holds the result.
SimMeeting* SimMeeting::current() { return dynamic_cast<SimMeeting*>(&MivoSDK::sharedSDK()); }

std::shared_ptr<SimMeeting> SimMeeting::currentPtr()
{
    return std::dynamic_pointer_cast<SimMeeting>(MivoSDK::sharedSDKPtr());
}

MivoSDKError SimMeeting::initSDKWithParams(const MivoSDKInitParams& params)
{
    if (auto injected = core_->takeInjection("initSDKWithParams"))
        return *injected;
    if (!params.mivoDomain().isEmpty() && !params.mivoDomain().startsWith(QLatin1String("https://")))
        return MivoSDKError_InvalidParameter;
    core_->initialized = true;
    return MivoSDKError_Success;
}

bool SimMeeting::isInitialized() const { return core_->initialized.load(); }

QString SimMeeting::getSDKVersionNumber() const { return core_->config.version; }

// Stops the client's work but keeps the parts and the hooks, unlike the destructor. A second call
// returns MivoSDKError_Uninitialize. As the destructor later stops the session and the media once
// more, both must bear being stopped twice.
MivoSDKError SimMeeting::unInitSDK()
{
    if (!core_->initialized)
        return MivoSDKError_Uninitialize;
    // With both flags down first, the service getters return null to whoever asks while the rest
    // is taken apart.
    core_->initialized = false;
    core_->authorized = false;
    // Nothing of this client runs once this returns: its thread ends, its
    // pending work is dropped, and no delegate hears from it again.
    session_->stopWork();
    // Callbacks that tell() has scheduled but that haven't run yet are dropped here as well.
    core_->cancelScheduled();
    // These slots are emptied before resetMeeting(), so whatever the reset changes finds no
    // delegate there.
    core_->meetingSlot.set(nullptr);
    core_->actionSlot.set(nullptr);
    core_->waitingRoomSlot.set(nullptr);
    controllers_->dropDelegates();
    rights_->dropDelegates();
    media_->shutdown();
    // Leaving without callbacks: the program tears down after this.
    session_->resetMeeting();
    return MivoSDKError_Success;
}

// Needs initialization only, not authorization, because it is through this service that a client
// gets authorized.
MivoSDKAuthService* SimMeeting::getAuthService() { return core_->initialized ? controllers_->auth() : nullptr; }

// Null until the SDK is initialized and, if the configuration requires it, authorized. Both are
// checked on each call, so the answer changes back to null after unInitSDK().
MivoSDKMeetingService* SimMeeting::getMeetingService()
{
    if (!core_->initialized || (core_->config.requireAuthorization && !core_->authorized))
        return nullptr;
    return controllers_->meeting();
}

MivoSDKSettingService* SimMeeting::getSettingService() { return core_->initialized ? controllers_->settings() : nullptr; }

// The media object is itself the controller and stays owned by the meeting; callers must not
// delete it.
MivoSDKRawDataController* SimMeeting::getRawDataController() { return core_->initialized ? media_.get() : nullptr; }

// ---------------------------------------------------------------- SDK operations

void SimMeeting::setAuthDelegate(MivoSDKAuthDelegate* d) { session_->setAuthDelegate(d); }
MivoSDKError SimMeeting::sdkAuth(const MivoSDKAuthContext& context) { return session_->sdkAuth(context); }

// The meeting, action and waiting-room delegates sit in slots of the core, where each part can
// report to them. The delegate for authorization is kept by the session instead.
void SimMeeting::setMeetingDelegate(MivoSDKMeetingServiceDelegate* d) { core_->meetingSlot.set(d); }
MivoSDKError SimMeeting::joinMeeting(const MivoSDKJoinMeetingElements& e) { return session_->joinMeeting(e); }
MivoSDKError SimMeeting::startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& e)
{
    return session_->startMeetingWithMAK(e);
}
MivoSDKError SimMeeting::handleMivoWebUrlAction(const QString& url) { return session_->handleMivoWebUrlAction(url); }
MivoSDKError SimMeeting::leaveMeetingWithCmd(LeaveMeetingCmd cmd) { return session_->leaveMeetingWithCmd(cmd); }
std::optional<QString> SimMeeting::getMeetingProperty(MeetingPropertyCmd c) const { return session_->getMeetingProperty(c); }
MivoSDKMeetingType SimMeeting::getMeetingType() const { return session_->getMeetingType(); }

void SimMeeting::setActionDelegate(MivoSDKMeetingActionControllerDelegate* d) { core_->actionSlot.set(d); }
MivoSDKUserInfoPtr SimMeeting::getMyself() { return roster_->getMyself(); }
MivoSDKUserInfoPtr SimMeeting::getUserByUserID(MivoSDKUserID id) { return roster_->getUserByUserID(id); }
std::optional<MivoSDKUserIDList> SimMeeting::getParticipantsList() { return roster_->getParticipantsList(); }
MivoSDKError SimMeeting::actionMeetingWithCmd(ActionMeetingCmd cmd, MivoSDKUserID id, bool onScreen)
{
    return roster_->actionMeetingWithCmd(cmd, id, onScreen);
}
MivoSDKError SimMeeting::stopIncomingAudio(bool stop) { return roster_->stopIncomingAudio(stop); }
MivoSDKError SimMeeting::stopIncomingVideo(bool stop) { return roster_->stopIncomingVideo(stop); }
// Changes of host and co-host and expelling go to the rights part, but the scripted setRole()
// further down goes to the roster.
MivoSDKError SimMeeting::makeHost(MivoSDKUserID id) { return rights_->makeHost(id); }
MivoSDKError SimMeeting::assignCoHost(MivoSDKUserID id) { return rights_->assignCoHost(id); }
MivoSDKError SimMeeting::revokeCoHost(MivoSDKUserID id) { return rights_->revokeCoHost(id); }
bool SimMeeting::canReclaimHost() { return rights_->canReclaimHost(); }
MivoSDKError SimMeeting::reclaimHost() { return rights_->reclaimHost(); }
MivoSDKError SimMeeting::expelUser(MivoSDKUserID id) { return rights_->expelUser(id); }
MivoSDKError SimMeeting::changeUserName(MivoSDKUserID id, const QString& n) { return roster_->changeUserName(id, n); }
MivoSDKError SimMeeting::raiseHand(bool raise, MivoSDKUserID id) { return roster_->raiseHand(raise, id); }
MivoSDKError SimMeeting::lowerAllHands(bool webinarAttendee) { return roster_->lowerAllHands(webinarAttendee); }
// The verdict comes back through r, which may be null; the return value only tells whether the
// question could be asked.
MivoSDKError SimMeeting::canSpotlight(MivoSDKUserID id, MivoSDKSpotlightResult* r) { return layouts_->canSpotlight(id, r); }
MivoSDKError SimMeeting::spotlightVideo(MivoSDKUserID id) { return layouts_->spotlightVideo(id); }
MivoSDKError SimMeeting::unSpotlightVideo(MivoSDKUserID id) { return layouts_->unSpotlightVideo(id); }
MivoSDKError SimMeeting::unSpotlightAllVideos() { return layouts_->unSpotlightAllVideos(); }
std::optional<MivoSDKUserIDList> SimMeeting::getSpotlightedUserList() { return layouts_->getSpotlightedUserList(); }
MivoSDKError SimMeeting::canPinToFirstView(MivoSDKUserID id, MivoSDKPinResult* r) { return layouts_->canPinToFirstView(id, r); }
MivoSDKError SimMeeting::canPinToSecondView(MivoSDKUserID id, MivoSDKPinResult* r) { return layouts_->canPinToSecondView(id, r); }
MivoSDKError SimMeeting::pinVideoToFirstView(MivoSDKUserID id) { return layouts_->pinVideoToFirstView(id); }
MivoSDKError SimMeeting::unPinVideoFromFirstView(MivoSDKUserID id) { return layouts_->unPinVideoFromFirstView(id); }
MivoSDKError SimMeeting::unPinAllVideosFromFirstView() { return layouts_->unPinAllVideosFromFirstView(); }
MivoSDKError SimMeeting::pinVideoToSecondView(MivoSDKUserID id) { return layouts_->pinVideoToSecondView(id); }
MivoSDKError SimMeeting::unPinVideoFromSecondView(MivoSDKUserID id) { return layouts_->unPinVideoFromSecondView(id); }
std::optional<MivoSDKUserIDList> SimMeeting::getPinnedUserListFromFirstView()
{
    return layouts_->getPinnedUserListFromFirstView();
}
std::optional<MivoSDKUserIDList> SimMeeting::getPinnedUserListFromSecondView()
{
    return layouts_->getPinnedUserListFromSecondView();
}
std::optional<MivoSDKUserIDList> SimMeeting::getLocalVideoOrderList() { return layouts_->getLocalVideoOrderList(); }

void SimMeeting::setWaitingRoomDelegate(MivoSDKWaitingRoomControllerDelegate* d) { core_->waitingRoomSlot.set(d); }
MivoSDKError SimMeeting::enableWaitingRoomOnEntry(bool enable) { return waitingRoom_->enableWaitingRoomOnEntry(enable); }
bool SimMeeting::isWaitingRoomOnEntryFlagOn() const { return waitingRoom_->onEntry(); }
std::optional<MivoSDKUserIDList> SimMeeting::getWaitRoomUserList() { return waitingRoom_->getWaitRoomUserList(); }
MivoSDKUserInfoPtr SimMeeting::getWaitingRoomUserInfo(MivoSDKUserID id) { return waitingRoom_->getWaitingRoomUserInfo(id); }
MivoSDKError SimMeeting::admitToMeeting(MivoSDKUserID id) { return waitingRoom_->admitToMeeting(id); }
MivoSDKError SimMeeting::admitAllToMeeting() { return waitingRoom_->admitAllToMeeting(); }
MivoSDKError SimMeeting::putIntoWaitingRoom(MivoSDKUserID id) { return waitingRoom_->putIntoWaitingRoom(id); }

std::optional<std::vector<MivoSDKSharingSourceInfo>> SimMeeting::getSharingSourceInfoList(MivoSDKUserID id)
{
    return roster_->getSharingSourceInfoList(id);
}

MivoSDKError SimMeeting::setVideoWallView(bool wall) { return layouts_->setVideoWallView(wall); }
bool SimMeeting::isVideoWallView() const { return layouts_->isVideoWallView(); }

// ---------------------------------------------------------------- configuration

const SimConfig& SimMeeting::config() const { return core_->config; }
// Changes made through this reference take effect without any follow-up. Capture rules should go
// through setCaptureRules(), which also has the rights worked out again.
SimConfig& SimMeeting::mutableConfig() { return core_->config; }
void SimMeeting::setRateLimit(int calls, mivo::Duration window) { core_->setRateLimit(calls, window); }
void SimMeeting::setCaptureRules(const SimCaptureRules& rules)
{
    // Stored first, because reevaluate() takes no argument and can find the new rules only in the
    // configuration.
    core_->config.capture = rules;
    rights_->reevaluate();
}
void SimMeeting::setJoinBeforeHost(bool allowed) { session_->setJoinBeforeHost(allowed); }
void SimMeeting::setLocalWaitingRoom(bool on) { session_->setLocalWaitingRoom(on); }

// The order matters: the persistent id is renewed after the reseeding, so that the same seed leads
// to the same id.
void SimMeeting::setSeed(std::uint32_t seed)
{
    core_->reseed(seed);
    session_->renewLocalPersistentId();
}

void SimMeeting::setMeetingInfo(const QString& number, const QString& passcode, const QString& topic)
{
    session_->setMeetingInfo(number, passcode, topic);
}
void SimMeeting::setLocalUser(const QString& name, UserRole joinRole) { session_->setLocalUser(name, joinRole); }
void SimMeeting::setLocalAvatarPath(std::optional<QString> path) { session_->setLocalAvatarPath(std::move(path)); }
void SimMeeting::setOperatorHandler(std::function<void(const OperatorAction&)> handler)
{
    session_->setOperatorHandler(std::move(handler));
}
void SimMeeting::performOperatorAction(const OperatorAction& action, std::function<void()> done)
{
    session_->performOperatorAction(action, std::move(done));
}

// ---------------------------------------------------------------- scripting

MivoSDKUserID SimMeeting::addUser(const SimUserSpec& spec) { return roster_->addUser(spec); }
bool SimMeeting::admitLocalUser() { return session_->admitLocalUser(); }
// Ending the share has to come first, since setSharing() looks the user up and would no longer
// find one who is gone. The local user is left out of this step.
bool SimMeeting::removeUser(MivoSDKUserID id)
{
    // A sharer who leaves ends the share first, as a meeting reports it.
    if (const auto u = user(id); u && u->sharing && !u->isSelf)
        setSharing(id, false);
    return roster_->removeUser(id);
}
bool SimMeeting::renameUser(MivoSDKUserID id, const QString& name) { return roster_->renameUser(id, name); }
bool SimMeeting::setTalking(MivoSDKUserID id, bool talking) { return roster_->setTalking(id, talking); }
bool SimMeeting::setHandRaised(MivoSDKUserID id, bool raised) { return roster_->setHandRaised(id, raised); }
bool SimMeeting::setRole(MivoSDKUserID id, UserRole role) { return roster_->setRole(id, role); }
bool SimMeeting::setAudioUnmuted(MivoSDKUserID id, bool unmuted) { return roster_->setAudioUnmuted(id, unmuted); }
bool SimMeeting::setVideoOn(MivoSDKUserID id, bool on) { return roster_->setVideoOn(id, on); }
// Changes the roster first and tells the share controller only if the state really changed and the
// meeting is running. Turning sharing on twice returns true both times, but shareChanged() is
// called just for the first.
bool SimMeeting::setSharing(MivoSDKUserID id, bool sharing)
{
    const auto u = user(id);
    // Read before the roster changes it, or old and new would look the same. An unknown user
    // counts as not sharing.
    const bool was = u && u->sharing;
    if (!roster_->setSharing(id, sharing))
        return false;
    if (was != sharing && status() == MivoSDKMeetingStatus_InMeeting)
        controllers_->collaboration->share.shareChanged(id, sharing);
    return true;
}
// The roster decides whether the message is accepted; one it refuses never reaches the chat
// controller.
bool SimMeeting::sendChat(MivoSDKUserID id, const QString& text)
{
    if (!roster_->sendChat(id, text))
        return false;
    controllers_->collaboration->chat.receive(id, text);
    return true;
}
void SimMeeting::hostAsksUnmute() { roster_->hostAsksUnmute(); }
void SimMeeting::hostAsksStartVideo() { roster_->hostAsksStartVideo(); }
// The order may name users who are absent; the layouts part keeps it and filters it whenever the
// gallery is worked out.
void SimMeeting::setVideoOrder(const MivoSDKUserIDList& order) { layouts_->setVideoOrder(order); }
void SimMeeting::grantLocalRecording(bool granted) { rights_->grantLocalRecording(granted); }
void SimMeeting::grantRawLiveStream(bool granted) { rights_->grantRawLiveStream(granted); }
void SimMeeting::setCloudRecordingStatus(MivoSDKRecordingStatus status) { rights_->setCloudRecordingStatus(status); }
// These results are held by the core. The interpretation features look in their own
// SimFeatureInjections, so a result for addSignInterpreter must be injected there and not here.
void SimMeeting::injectResult(MivoSDKError code, int count, const QString& call) { core_->injectResult(code, count, call); }
void SimMeeting::failNextJoin(MivoSDKMeetingError error) { session_->failNextJoin(error); }
void SimMeeting::dropConnection(bool reconnects, std::optional<mivo::Duration> after)
{
    session_->dropConnection(reconnects, after);
}
bool SimMeeting::dropUserConnection(MivoSDKUserID id, std::optional<mivo::Duration> rejoinAfter)
{
    return roster_->dropUserConnection(id, rejoinAfter);
}
void SimMeeting::endMeeting(EndMeetingReason reason) { session_->endMeeting(reason); }
void SimMeeting::expireIdentity() { session_->expireIdentity(); }
// The interpretation parts send their callbacks through this with a zero delay, so they share the
// core's scheduler with scripts and are dropped with them in unInitSDK().
void SimMeeting::scheduleScript(mivo::Duration delay, std::function<void()> fn) { core_->schedule(delay, std::move(fn)); }

// ---------------------------------------------------------------- inspection

MivoSDKMeetingStatus SimMeeting::status() const { return core_->status.load(); }
bool SimMeeting::isAuthorized() const { return core_->authorized.load(); }
MivoSDKUserID SimMeeting::myUserID() const { return roster_->myUserID(); }
// The result can be null, and callers such as simHostActionCheck() and setSharing() test it before
// use.
SimUserPtr SimMeeting::user(MivoSDKUserID id) const { return roster_->user(id); }
SimUserPtr SimMeeting::userNamed(const QString& name) const { return roster_->userNamed(name); }
SimUserPtr SimMeeting::userWithPersistentId(const QString& id) const { return roster_->userWithPersistentId(id); }
std::vector<SimUserPtr> SimMeeting::participants() const { return roster_->participants(); }
std::vector<SimUserPtr> SimMeeting::waitingRoom() const { return roster_->waitingUsers(); }
MivoSDKUserID SimMeeting::activeSpeaker() const { return roster_->activeSpeaker(); }
// Returns a copy and works without a local user, unlike getSpotlightedUserList(), which then gives
// nullopt. The same holds for the two pin lists below.
MivoSDKUserIDList SimMeeting::spotlightList() const { return layouts_->spotlight(); }
MivoSDKUserIDList SimMeeting::pinnedFirstView() const { return layouts_->pinnedFirst(); }
MivoSDKUserIDList SimMeeting::pinnedSecondView() const { return layouts_->pinnedSecond(); }
// Worked out anew on each call from the host's order and those present, also outside a meeting,
// where getLocalVideoOrderList() gives nullopt.
MivoSDKUserIDList SimMeeting::videoOrder() const { return layouts_->videoOrder(); }
QStringList SimMeeting::chatLog() const { return roster_->chatLog(); }
bool SimMeeting::isRawRecording() const { return rights_->isRawRecording(); }
MivoSDKLiveStreamStatus SimMeeting::liveStreamStatus() const { return rights_->liveStreamStatus(); }
MivoSDKRecordingStatus SimMeeting::localRecordingStatus() const { return rights_->localRecordingStatus(); }
MivoSDKRecordingStatus SimMeeting::cloudRecordingStatus() const { return rights_->getCloudRecordingStatus(); }
bool SimMeeting::rawDataRightHeld() const { return core_->rawDataRightHeld(); }

} // namespace mivosdk::sim
