#include "mivosdk/sim/SimRights.h"

#include "mivosdk/sim/SimRoster.h"

namespace mivosdk::sim {

using Right = SimCore::Right;

MivoSDKError SimRights::makeHost(MivoSDKUserID userID)
{
    if (auto err = core_.enter("makeHost", Right::Host))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == core_.me)
        return MivoSDKError_Success;
    roster().setRole(target->userID, UserRole_Host);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::assignCoHost(MivoSDKUserID userID)
{
    if (auto err = core_.enter("assignCoHost", Right::Host))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == core_.me || target->role == UserRole_Host)
        return MivoSDKError_WrongUsage;
    roster().setRole(target->userID, UserRole_CoHost);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::revokeCoHost(MivoSDKUserID userID)
{
    if (auto err = core_.enter("revokeCoHost", Right::Host))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target->role != UserRole_CoHost)
        return MivoSDKError_WrongUsage;
    roster().setRole(target->userID, UserRole_Attendee);
    return MivoSDKError_Success;
}

bool SimRights::canReclaimHost()
{
    return core_.live() && core_.me->role != UserRole_Host && startedByMe_;
}

MivoSDKError SimRights::reclaimHost()
{
    if (auto err = core_.enter("reclaimHost"))
        return *err;
    if (!canReclaimHost())
        return MivoSDKError_NoPermission;
    roster().setRole(core_.me->userID, UserRole_Host);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::expelUser(MivoSDKUserID userID)
{
    if (auto err = core_.enter("expelUser", Right::HostOrCoHost))
        return *err;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == core_.me)
        return MivoSDKError_WrongUsage;
    if (target->role == UserRole_Host)
        return MivoSDKError_NoPermission;
    roster().removeUser(target->userID);
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim

// ---------------------------------------------------------------- capture rights

namespace mivosdk::sim {

namespace {

using Answer = SimCaptureRules::Answer;

bool recordingRuns(MivoSDKRecordingStatus s)
{
    return s == MivoSDKRecordingStatus_Start || s == MivoSDKRecordingStatus_Pause || s == MivoSDKRecordingStatus_Connecting;
}

} // namespace

void SimRights::toRecord(std::function<void(MivoSDKMeetingRecordDelegate&)> fn)
{
    core_.post([this, fn = std::move(fn)]() { recordSlot_.deliver(fn); });
}

void SimRights::toLiveStream(std::function<void(MivoSDKLiveStreamHelperDelegate&)> fn)
{
    core_.post([this, fn = std::move(fn)]() { liveStreamSlot_.deliver(fn); });
}

void SimRights::dropDelegates()
{
    recordSlot_.set(nullptr);
    liveStreamSlot_.set(nullptr);
}

bool SimRights::holdsRecordPrivilege() const
{
    const auto& rules = config().capture;
    if (!core_.me || !rules.localRecordingAllowed)
        return false;
    return core_.myselfHasHostPriv() || rules.attendeesMayRecord || recordGranted_;
}

bool SimRights::holdsLiveStreamPrivilege() const
{
    const auto& rules = config().capture;
    if (!core_.me || !rules.liveStreamAllowed)
        return false;
    return core_.myselfHasHostPriv() || rules.attendeesMayLiveStream || liveStreamGranted_;
}

bool SimRights::answererPresent() const
{
    for (const auto& u : roster().participants())
        if (u != core_.me && (u->role == UserRole_Host || u->role == UserRole_CoHost))
            return true;
    return false;
}

void SimRights::updateRawDataRight()
{
    core_.setRawDataRightHeld(rawRecording_ || liveStream_ == MivoSDKLiveStreamStatus_InProgress);
}

void SimRights::reportLocalRecord(MivoSDKRecordingStatus status)
{
    const MivoSDKUserID me = core_.me ? core_.me->userID : 0;
    toRecord([status, me](MivoSDKMeetingRecordDelegate& d) { d.onLocalRecordStatus(status, me); });
}

void SimRights::reportLiveStream(MivoSDKLiveStreamStatus status)
{
    liveStream_ = status;
    toLiveStream([status](MivoSDKLiveStreamHelperDelegate& d) { d.onLiveStreamStatusChange(status); });
}

void SimRights::meetingEntered()
{
    // The program asks for the privileges when the meeting starts: nothing is reported.
    lastRecordPrivilege_ = holdsRecordPrivilege();
    lastLiveStreamPrivilege_ = holdsLiveStreamPrivilege();
    if (cloud_ != MivoSDKRecordingStatus_None) {
        const auto status = cloud_;
        toRecord([status](MivoSDKMeetingRecordDelegate& d) { d.onCloudRecordingStatus(status); });
    }
}

void SimRights::meetingLeft(bool ended)
{
    // Whatever ran stops with the local user's presence; nobody is told.
    recordRequest_ = 0;
    liveStreamRequest_ = 0;
    liveStreamStart_ = 0;
    recordGranted_ = false;
    liveStreamGranted_ = false;
    othersAllowedToRecord_.clear();
    lastRecordPrivilege_ = false;
    lastLiveStreamPrivilege_ = false;
    rawRecording_ = false;
    localRecording_ = MivoSDKRecordingStatus_None;
    liveStream_ = MivoSDKLiveStreamStatus_None;
    if (ended)
        cloud_ = MivoSDKRecordingStatus_None;
    updateRawDataRight();
    if (core_.meetingLeftHook)
        core_.meetingLeftHook();
}

void SimRights::reevaluate()
{
    if (!core_.live())
        return;
    const bool record = holdsRecordPrivilege();
    if (record != lastRecordPrivilege_) {
        lastRecordPrivilege_ = record;
        toRecord([record](MivoSDKMeetingRecordDelegate& d) { d.onRecordPrivilegeChange(record); });
        if (!record) {
            if (rawRecording_) {
                rawRecording_ = false;
                reportLocalRecord(MivoSDKRecordingStatus_Stop);
            }
            if (recordingRuns(localRecording_)) {
                localRecording_ = MivoSDKRecordingStatus_Stop;
                reportLocalRecord(MivoSDKRecordingStatus_Stop);
            }
        }
    }
    const bool live = holdsLiveStreamPrivilege();
    if (live != lastLiveStreamPrivilege_) {
        lastLiveStreamPrivilege_ = live;
        toLiveStream([live](MivoSDKLiveStreamHelperDelegate& d) { d.onRawLiveStreamPrivilegeChanged(live); });
        const auto me = core_.me->userID;
        toLiveStream([me, live](MivoSDKLiveStreamHelperDelegate& d) { d.onUserRawLiveStreamPrivilegeChanged(me, live); });
        if (!live)
            endLiveStream();
    }
    updateRawDataRight();
}

void SimRights::grantLocalRecording(bool granted)
{
    recordGranted_ = granted;
    reevaluate();
}

void SimRights::grantRawLiveStream(bool granted)
{
    liveStreamGranted_ = granted;
    reevaluate();
}

// ---- raw recording

MivoSDKError SimRights::canStartRawRecording()
{
    if (auto err = core_.enter("canStartRawRecording"))
        return *err;
    return holdsRecordPrivilege() ? MivoSDKError_Success : MivoSDKError_NoPermission;
}

MivoSDKError SimRights::startRawRecording()
{
    if (auto err = core_.enter("startRawRecording"))
        return *err;
    if (!holdsRecordPrivilege())
        return MivoSDKError_NoPermission;
    if (rawRecording_)
        return MivoSDKError_Success; // already running
    rawRecording_ = true;
    reportLocalRecord(MivoSDKRecordingStatus_Start);
    updateRawDataRight();
    return MivoSDKError_Success;
}

MivoSDKError SimRights::stopRawRecording()
{
    if (auto err = core_.enter("stopRawRecording"))
        return *err;
    if (!rawRecording_)
        return MivoSDKError_NoRecordingInProgress;
    rawRecording_ = false;
    reportLocalRecord(MivoSDKRecordingStatus_Stop);
    updateRawDataRight();
    return MivoSDKError_Success;
}

// ---- the local-recording privilege

MivoSDKError SimRights::isSupportRequestLocalRecordingPrivilege()
{
    if (auto err = core_.enter("isSupportRequestLocalRecordingPrivilege"))
        return *err;
    return config().capture.localRecordingAllowed ? MivoSDKError_Success : MivoSDKError_NoPermission;
}

MivoSDKError SimRights::requestLocalRecordingPrivilege()
{
    if (auto err = core_.enter("requestLocalRecordingPrivilege"))
        return *err;
    const auto& rules = config().capture;
    if (!rules.localRecordingAllowed)
        return MivoSDKError_NoPermission;
    if (holdsRecordPrivilege()) {
        toRecord([](MivoSDKMeetingRecordDelegate& d) {
            d.onLocalRecordingPrivilegeRequestStatus(MivoSDKRequestLocalRecordingStatus_Granted);
        });
        return MivoSDKError_Success;
    }
    if (recordRequest_ != 0)
        return MivoSDKError_WrongUsage; // one request at a time
    const auto token = recordRequest_ = ++lastToken_;
    const Answer answer = answererPresent() ? rules.recordingRequestAnswer : Answer::Timeout;
    const auto delay = answer == Answer::Timeout ? rules.requestTimeout : rules.answerDelay;
    core_.schedule(delay, [this, token, answer]() {
        if (recordRequest_ != token)
            return;
        recordRequest_ = 0;
        MivoSDKRequestLocalRecordingStatus status = MivoSDKRequestLocalRecordingStatus_Timeout;
        if (answer == Answer::Grant)
            status = MivoSDKRequestLocalRecordingStatus_Granted;
        else if (answer == Answer::Deny)
            status = MivoSDKRequestLocalRecordingStatus_Denied;
        simLog(4, QStringLiteral("the local-recording request is answered %1").arg(int(status)));
        toRecord([status](MivoSDKMeetingRecordDelegate& d) { d.onLocalRecordingPrivilegeRequestStatus(status); });
        if (answer == Answer::Grant) {
            recordGranted_ = true;
            reevaluate();
        }
    });
    return MivoSDKError_Success;
}

MivoSDKError SimRights::allowLocalRecording(bool allow, MivoSDKUserID userID)
{
    if (auto err = core_.enter("allowLocalRecording", SimCore::Right::HostOrCoHost))
        return *err;
    if (!config().capture.localRecordingAllowed)
        return MivoSDKError_NoPermission;
    auto target = roster().resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == core_.me)
        return allow ? MivoSDKError_Success : MivoSDKError_WrongUsage; // a host keeps the privilege
    if (allow)
        othersAllowedToRecord_.insert(target->userID);
    else
        othersAllowedToRecord_.erase(target->userID);
    return MivoSDKError_Success;
}

// ---- local and cloud recording

MivoSDKError SimRights::canStartRecording(bool cloudRecording)
{
    if (auto err = core_.enter("canStartRecording"))
        return *err;
    if (cloudRecording)
        return config().capture.cloudRecordingAllowed && core_.myselfHasHostPriv() ? MivoSDKError_Success
                                                                                   : MivoSDKError_NoPermission;
    return holdsRecordPrivilege() ? MivoSDKError_Success : MivoSDKError_NoPermission;
}

MivoSDKError SimRights::startRecording(std::int64_t* startTimestamp)
{
    if (auto err = core_.enter("startRecording"))
        return *err;
    if (!holdsRecordPrivilege())
        return MivoSDKError_NoPermission;
    if (recordingRuns(localRecording_))
        return MivoSDKError_WrongUsage;
    localRecording_ = MivoSDKRecordingStatus_Start;
    if (startTimestamp)
        *startTimestamp = mivo::Clock::shared().currentDateTime().toSecsSinceEpoch();
    reportLocalRecord(MivoSDKRecordingStatus_Start);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::stopRecording(std::int64_t)
{
    if (auto err = core_.enter("stopRecording"))
        return *err;
    if (!recordingRuns(localRecording_))
        return MivoSDKError_NoRecordingInProgress;
    localRecording_ = MivoSDKRecordingStatus_Stop;
    reportLocalRecord(MivoSDKRecordingStatus_Stop);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::pauseLocalRecording()
{
    if (auto err = core_.enter("pauseLocalRecording"))
        return *err;
    if (localRecording_ != MivoSDKRecordingStatus_Start)
        return MivoSDKError_NoRecordingInProgress;
    localRecording_ = MivoSDKRecordingStatus_Pause;
    reportLocalRecord(MivoSDKRecordingStatus_Pause);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::resumeLocalRecording()
{
    if (auto err = core_.enter("resumeLocalRecording"))
        return *err;
    if (localRecording_ != MivoSDKRecordingStatus_Pause)
        return MivoSDKError_WrongUsage;
    localRecording_ = MivoSDKRecordingStatus_Start;
    reportLocalRecord(MivoSDKRecordingStatus_Start);
    return MivoSDKError_Success;
}

void SimRights::setCloud(MivoSDKRecordingStatus status)
{
    cloud_ = status;
    if (core_.live())
        toRecord([status](MivoSDKMeetingRecordDelegate& d) { d.onCloudRecordingStatus(status); });
}

void SimRights::setCloudRecordingStatus(MivoSDKRecordingStatus status) { setCloud(status); }

MivoSDKError SimRights::startCloudRecording(bool start)
{
    if (auto err = core_.enter("startCloudRecording", SimCore::Right::HostOrCoHost))
        return *err;
    if (!start) {
        if (!recordingRuns(cloud_))
            return MivoSDKError_NoRecordingInProgress;
        setCloud(MivoSDKRecordingStatus_Stop);
        return MivoSDKError_Success;
    }
    if (!config().capture.cloudRecordingAllowed)
        return MivoSDKError_NoPermission;
    if (recordingRuns(cloud_))
        return MivoSDKError_WrongUsage;
    setCloud(MivoSDKRecordingStatus_Connecting);
    core_.schedule(config().capture.cloudConnectDelay, [this]() {
        if (cloud_ == MivoSDKRecordingStatus_Connecting)
            setCloud(MivoSDKRecordingStatus_Start);
    });
    return MivoSDKError_Success;
}

MivoSDKError SimRights::pauseCloudRecording()
{
    if (auto err = core_.enter("pauseCloudRecording", SimCore::Right::HostOrCoHost))
        return *err;
    if (cloud_ != MivoSDKRecordingStatus_Start)
        return MivoSDKError_NoRecordingInProgress;
    setCloud(MivoSDKRecordingStatus_Pause);
    return MivoSDKError_Success;
}

MivoSDKError SimRights::resumeCloudRecording()
{
    if (auto err = core_.enter("resumeCloudRecording", SimCore::Right::HostOrCoHost))
        return *err;
    if (cloud_ != MivoSDKRecordingStatus_Pause)
        return MivoSDKError_WrongUsage;
    setCloud(MivoSDKRecordingStatus_Start);
    return MivoSDKError_Success;
}

// ---- raw live stream

MivoSDKError SimRights::canStartRawLiveStream()
{
    if (auto err = core_.enter("canStartRawLiveStream"))
        return *err;
    return holdsLiveStreamPrivilege() ? MivoSDKError_Success : MivoSDKError_NoPermission;
}

MivoSDKError SimRights::startRawLiveStreaming(const QString& url, const QString&)
{
    if (auto err = core_.enter("startRawLiveStreaming"))
        return *err;
    if (url.trimmed().isEmpty())
        return MivoSDKError_InvalidParameter;
    if (!holdsLiveStreamPrivilege())
        return MivoSDKError_NoPermission;
    // A second start while one runs is refused, though the check still allows it.
    if (liveStream_ == MivoSDKLiveStreamStatus_Connecting || liveStream_ == MivoSDKLiveStreamStatus_InProgress)
        return MivoSDKError_WrongUsage;
    liveStreamUrl_ = url;
    reportLiveStream(MivoSDKLiveStreamStatus_Connecting);
    const auto token = liveStreamStart_ = ++lastToken_;
    core_.schedule(config().capture.liveStreamConnectDelay, [this, token]() {
        if (liveStreamStart_ != token || liveStream_ != MivoSDKLiveStreamStatus_Connecting)
            return;
        liveStreamStart_ = 0;
        reportLiveStream(MivoSDKLiveStreamStatus_InProgress);
        std::vector<MivoSDKUserRawLiveStreamInfo> list{{core_.me->userID, MivoSDKLiveStreamStatus_InProgress, liveStreamUrl_}};
        toLiveStream([list](MivoSDKLiveStreamHelperDelegate& d) { d.onUserRawLiveStreamingStatusChanged(list); });
        updateRawDataRight();
    });
    return MivoSDKError_Success;
}

void SimRights::endLiveStream()
{
    if (liveStream_ != MivoSDKLiveStreamStatus_Connecting && liveStream_ != MivoSDKLiveStreamStatus_InProgress)
        return;
    liveStreamStart_ = 0;
    reportLiveStream(MivoSDKLiveStreamStatus_Ended);
    toLiveStream([](MivoSDKLiveStreamHelperDelegate& d) { d.onUserRawLiveStreamingStatusChanged({}); });
    updateRawDataRight();
}

MivoSDKError SimRights::stopRawLiveStream()
{
    if (auto err = core_.enter("stopRawLiveStream"))
        return *err;
    if (liveStream_ != MivoSDKLiveStreamStatus_Connecting && liveStream_ != MivoSDKLiveStreamStatus_InProgress)
        return MivoSDKError_WrongUsage;
    endLiveStream();
    return MivoSDKError_Success;
}

MivoSDKError SimRights::requestRawLiveStreaming(const QString& url, const QString&)
{
    if (auto err = core_.enter("requestRawLiveStreaming"))
        return *err;
    const auto& rules = config().capture;
    if (url.trimmed().isEmpty())
        return MivoSDKError_InvalidParameter;
    if (!rules.liveStreamAllowed)
        return MivoSDKError_NoPermission;
    if (holdsLiveStreamPrivilege()) {
        toLiveStream([](MivoSDKLiveStreamHelperDelegate& d) { d.onRawLiveStreamPrivilegeChanged(true); });
        return MivoSDKError_Success;
    }
    if (liveStreamRequest_ != 0)
        return MivoSDKError_WrongUsage; // one request at a time
    const auto token = liveStreamRequest_ = ++lastToken_;
    const Answer answer = answererPresent() ? rules.liveStreamRequestAnswer : Answer::Timeout;
    const auto delay = answer == Answer::Timeout ? rules.requestTimeout : rules.answerDelay;
    core_.schedule(delay, [this, token, answer]() {
        if (liveStreamRequest_ != token)
            return;
        liveStreamRequest_ = 0;
        simLog(4, QStringLiteral("the raw live-stream request is answered (%1)")
                      .arg(answer == Answer::Grant ? QStringLiteral("granted")
                           : answer == Answer::Deny ? QStringLiteral("denied") : QStringLiteral("timed out")));
        if (answer == Answer::Timeout) {
            toLiveStream([](MivoSDKLiveStreamHelperDelegate& d) { d.onRawLiveStreamPrivilegeRequestTimeout(); });
        } else if (answer == Answer::Deny) {
            const auto me = core_.me->userID;
            toLiveStream([](MivoSDKLiveStreamHelperDelegate& d) { d.onRawLiveStreamPrivilegeChanged(false); });
            toLiveStream([me](MivoSDKLiveStreamHelperDelegate& d) { d.onUserRawLiveStreamPrivilegeChanged(me, false); });
        } else {
            liveStreamGranted_ = true;
            reevaluate();
        }
    });
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim
