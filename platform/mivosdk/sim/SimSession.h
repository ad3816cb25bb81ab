#pragma once
// The session part of the simulated meeting: the SDK's authorisation, and
// the local user's way into and out of the meeting (join, start, waiting
// for the host or in the waiting room, leave, lost connections, the end).

#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimWorker.h"

#include <functional>
#include <memory>

namespace mivosdk::sim {

class SimSession final : public SimPart {
public:
    explicit SimSession(SimCore& core);
    ~SimSession();

    // auth
    void setAuthDelegate(MivoSDKAuthDelegate* d) { authSlot_.set(d); }
    MivoSDKError sdkAuth(const MivoSDKAuthContext& context);
    void expireIdentity();
    // meeting service
    MivoSDKError joinMeeting(const MivoSDKJoinMeetingElements& elements);
    MivoSDKError startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& elements);
    MivoSDKError handleMivoWebUrlAction(const QString& url);
    MivoSDKError leaveMeetingWithCmd(LeaveMeetingCmd cmd);
    std::optional<QString> getMeetingProperty(MeetingPropertyCmd command) const;
    MivoSDKMeetingType getMeetingType() const;

    // configuration
    void setJoinBeforeHost(bool allowed) { joinBeforeHost_ = allowed; }
    void setLocalWaitingRoom(bool on) { localWaitingRoom_ = on; }
    void renewLocalPersistentId() { localPersistentId_ = core_.nextPersistentId(); }
    void setMeetingInfo(const QString& number, const QString& passcode, const QString& topic);
    void setLocalUser(const QString& name, UserRole joinRole);
    void setLocalAvatarPath(std::optional<QString> path);
    void setOperatorHandler(std::function<void(const OperatorAction&)> handler);
    void performOperatorAction(const OperatorAction& action, std::function<void()> done = {});

    // scripting
    bool admitLocalUser();
    void failNextJoin(MivoSDKMeetingError error);
    void dropConnection(bool reconnects, std::optional<mivo::Duration> after);
    void endMeeting(EndMeetingReason reason);

    // ---- for the other parts ----
    // The local user while it waits in the waiting room (else none).
    SimUserPtr waitingSelf() const { return waitingSelf_; }
    // A host entered: a join waiting for one goes on.
    void hostArrived();
    // Uninitialisation: the worker ends, answers not yet given are dropped
    // and the auth delegate is removed.
    void stopWork();
    // Forgets the meeting without callbacks (uninitialisation).
    void resetMeeting();

private:
    struct Mailbox;

    void setStatus(MivoSDKMeetingStatus s, MivoSDKMeetingError e = MivoSDKMeetingError_Success,
                   EndMeetingReason r = EndMeetingReason_None);
    // Claims the single join in progress; false when one runs or the status forbids it.
    bool claimJoin();
    void beginJoin(bool start, long long number, std::optional<QString> password, QString displayName);
    // Drops the join that is connecting (left or ended before the meeting answered).
    void abandonConnect();
    void enterMeeting(bool start, QString displayName);
    void enterWaitingRoom(const QString& displayName);
    void announceRoster();
    void leaveLocal(EndMeetingReason reason, bool ended);
    void deliverAuth(MivoSDKAuthError result);
    void deliverIdentityExpired();
    // The auth answer `request` is due: delivered now when the worker has
    // it, else as soon as the worker hands it over.
    void authDue(std::uint64_t request);

    DelegateSlot<MivoSDKAuthDelegate> authSlot_;
    // Work off the main thread, and the way its results come back.
    SimWorker worker_;
    std::shared_ptr<Mailbox> mailbox_;
    std::uint64_t lastAuthRequest_ = 0;

    mutable std::mutex mutex_; // guards the two fields below (joins come from any thread)
    bool joinPending_ = false;
    std::optional<MivoSDKMeetingError> failNextJoin_;

    std::uint64_t connectAttempt_ = 0; // main thread: the connect a pending answer belongs to
    QString meetingNumber_;
    QString passcode_;
    QString topic_;
    QString localName_ = QStringLiteral("MivoISO");
    UserRole localJoinRole_ = UserRole_Host;
    QString localPersistentId_;
    std::optional<QString> localAvatarPath_;
    QString currentMeetingNumber_;
    bool joinBeforeHost_ = true;
    bool localWaitingRoom_ = false;
    enum class Pending { None, WaitingForHost, WaitingRoom };
    Pending pending_ = Pending::None; // the local user's join waits
    QString pendingName_;
    SimUserPtr waitingSelf_;
    std::function<void(const OperatorAction&)> operatorHandler_;
};

} // namespace mivosdk::sim
