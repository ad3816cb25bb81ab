/*
 * Takes the local user through authorisation, joining, waiting, reconnecting and leaving, and
 * reports the steps as status changes. A join call checks its input on the calling thread, claims
 * the one allowed join under mutex_ and posts beginJoin, which after the connect delay fails,
 * waits for the host, enters the waiting room or enters the meeting. Entering fills the roster and
 * announces it; leaving clears rights, roster and layouts. Delayed steps compare an attempt
 * number, the pending state or the status, since the user may have left meanwhile. Token checks
 * can run on a worker, whose answers come back through the Mailbox.
 */
#include "mivosdk/sim/SimSession.h"

#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/sim/SimJwt.h"
#include "mivosdk/sim/SimLayouts.h"
#include "mivosdk/sim/SimRights.h"
#include "mivosdk/sim/SimRoster.h"
#include "mivosdk/sim/SimWaitingRoom.h"

#include "core/MainThread.h"

#include <algorithm>

namespace mivosdk::sim {

namespace {

// Statuses from which a new join or start may begin.
bool canBeginJoin(MivoSDKMeetingStatus s)
{
    return s == MivoSDKMeetingStatus_Idle || s == MivoSDKMeetingStatus_Failed || s == MivoSDKMeetingStatus_Ended;
}

// Works on its arguments alone, which lets the worker thread run it without touching the session.
// A blank token has its own error, and so has an expired one; a malformed, wrongly signed or not
// yet valid token gives JwtTokenWrong.
MivoSDKAuthError checkToken(const QString& token, const QString& secret, qint64 now)
{
    if (token.trimmed().isEmpty())
        return MivoSDKAuthError_KeyOrSecretEmpty;
    switch (verifyJwt(token, secret, now).check) {
    case JwtCheck::Valid: return MivoSDKAuthError_Success;
    case JwtCheck::Expired: return MivoSDKAuthError_JwtTokenExpired;
    case JwtCheck::Malformed:
    case JwtCheck::BadSignature:
    case JwtCheck::NotYetValid: break;
    }
    return MivoSDKAuthError_JwtTokenWrong;
}

} // namespace

// What the worker hands back to the main thread. Jobs hold it weakly and
// never the meeting or a delegate: the meeting may be uninitialised or gone
// by the time a job ends.
struct SimSession::Mailbox {
    // One authorisation waits for two events, the check's result and the end of the delay. The
    // first to come leaves its mark here and the second removes the entry and delivers, so an
    // entry that is missing means the request was cancelled.
    struct AuthRequest {
        std::optional<MivoSDKAuthError> result; // set by the worker
        bool due = false;                       // the answer's time has come
    };
    struct Message {
        bool expired = false; // the identity ran out; else an auth answer
        MivoSDKAuthError result = MivoSDKAuthError_Success;
    };

    // Guards the requests, the queue and drainQueued, which the worker and the main thread both
    // touch. It is not recursive, so it must be released before anything that locks it again.
    std::mutex mutex;
    SimSession* owner = nullptr; // main thread: null once the meeting is gone
    std::map<std::uint64_t, AuthRequest> auth;
    std::deque<Message> ready; // for the main thread, in order
    bool drainQueued = false;

    // Worker side: queues `m` and wakes the main thread once per batch.
    static void send(const std::weak_ptr<Mailbox>& weak, Message m)
    {
        auto box = weak.lock();
        if (!box)
            return;
        {
            std::lock_guard lock(box->mutex);
            box->ready.push_back(m);
            // A drain already on its way will take this message too: three messages sent before it
            // runs cause one wake-up, not three.
            if (box->drainQueued)
                return;
            box->drainQueued = true;
        }
        mivo::runOnMainThread([weak] { drain(weak); });
    }

    // Worker side: the answer to `request` is known.
    static void answer(const std::weak_ptr<Mailbox>& weak, std::uint64_t request, MivoSDKAuthError result)
    {
        auto box = weak.lock();
        if (!box)
            return;
        {
            std::lock_guard lock(box->mutex);
            auto it = box->auth.find(request);
            if (it == box->auth.end())
                return; // uninitialised meanwhile
            if (!it->second.due) {
                it->second.result = result;
                return; // delivered when due
            }
            // Leaves the lock's scope before send, which takes the same mutex.
            box->auth.erase(it);
        }
        send(weak, Message{false, result});
    }

    // Main thread: hands every queued message to the meeting's delegate.
    static void drain(const std::weak_ptr<Mailbox>& weak)
    {
        auto box = weak.lock();
        if (!box)
            return;
        for (;;) {
            Message m;
            SimSession* owner = nullptr;
            {
                std::lock_guard lock(box->mutex);
                // The empty queue is seen and drainQueued is cleared under one lock. A message
                // that arrives just afterwards therefore finds the flag false and posts a new
                // drain, so none is left lying.
                if (box->ready.empty() || !box->owner) {
                    box->drainQueued = false;
                    return;
                }
                m = box->ready.front();
                box->ready.pop_front();
                // The callback below runs without the lock, because a delegate may call sdkAuth
                // from it, which locks the mailbox too.
                owner = box->owner;
            }
            // A callback may end the meeting: `owner` is checked again each turn.
            if (m.expired)
                owner->deliverIdentityExpired();
            else
                owner->deliverAuth(m.result);
        }
    }
};

SimSession::SimSession(SimCore& core) : SimPart(core), mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->owner = this;
    // Drawn once for the life of the session, so the local user keeps the same persistent id from
    // one meeting to the next while its user id changes.
    localPersistentId_ = core_.nextPersistentId();
}

SimSession::~SimSession()
{
    worker_.stop();
    // A drain may still be queued on the main thread. If it can still lock the mailbox it finds no
    // owner and returns, instead of calling into a destroyed session.
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->owner = nullptr;
}

void SimSession::stopWork()
{
    worker_.stop();
    {
        std::lock_guard lock(mailbox_->mutex);
        // Cancels both halves of every pending request: the worker's answer and authDue each look
        // for their entry, find none and return.
        mailbox_->auth.clear();
        mailbox_->ready.clear();
    }
    authSlot_.set(nullptr);
}

void SimSession::resetMeeting()
{
    // Goes back to Idle without any status callback, as the status is set directly and not through
    // setStatus. Only the local user is taken out; the other users stay in the roster.
    waitingSelf_.reset();
    rights().meetingLeft(false);
    roster().removeMe();
    core_.status = MivoSDKMeetingStatus_Idle;
    {
        std::lock_guard lock(mutex_);
        joinPending_ = false;
    }
    pending_ = Pending::None;
    roster().resetActiveSpeaker();
    layouts().clear();
}

// ---------------------------------------------------------------- configuration

void SimSession::setMeetingInfo(const QString& number, const QString& passcode, const QString& topic)
{
    meetingNumber_ = number;
    passcode_ = passcode;
    topic_ = topic;
}

void SimSession::setLocalUser(const QString& name, UserRole joinRole)
{
    // An empty name keeps the current one, while the role is always taken over. Both apply to the
    // next entry and leave a local user already in the meeting unchanged.
    if (!name.isEmpty())
        localName_ = name;
    localJoinRole_ = joinRole;
}

void SimSession::setLocalAvatarPath(std::optional<QString> path)
{
    // Kept for later entries and also put on the local user now, if it is in the meeting.
    localAvatarPath_ = std::move(path);
    if (core_.me)
        core_.me->avatarPath = localAvatarPath_;
}

void SimSession::setOperatorHandler(std::function<void(const OperatorAction&)> handler)
{
    operatorHandler_ = std::move(handler);
}

void SimSession::performOperatorAction(const OperatorAction& action, std::function<void()> done)
{
    // The meeting can only be reached once the program has authorised the SDK:
    // wait for that, within a bound.
    auto attempt = std::make_shared<std::function<void(int)>>();
    // The function refers to itself only weakly, since a strong pointer inside its own captures
    // would keep it alive for good. The scheduled job holds the strong one.
    std::weak_ptr<std::function<void(int)>> weakAttempt = attempt;
    *attempt = [this, action, done = std::move(done), weakAttempt](int tries) {
        const bool ready = core_.initialized && (!config().requireAuthorization || core_.authorized);
        if (!ready) {
            // The first try runs without delay and each later one 500 ms after the last, so 240
            // waits make 120 s, the two minutes in the message.
            if (tries >= 240) {
                simLog(2, QStringLiteral("operator action dropped: the SDK was not authorised within two minutes"));
                // The caller hears back when the action is dropped as well, so done tells that the
                // action is over, not that it succeeded.
                if (done)
                    done();
                return;
            }
            auto self = weakAttempt.lock();
            if (self)
                core_.schedule(std::chrono::milliseconds(500), [self, tries]() { (*self)(tries + 1); });
            return;
        }
        const bool start = action.kind == OperatorAction::Kind::Start;
        simLog(4, start ? QStringLiteral("operator starts the meeting") : QStringLiteral("operator joins the meeting"));
        if (operatorHandler_) {
            operatorHandler_(action);
        } else if (start) {
            MivoSDKStartMeetingUseMakElements e;
            e.setMak(QStringLiteral("simulated-operator"));
            e.setDisplayName(action.displayName);
            // An empty or unreadable number becomes 0. Starting accepts that as no number given,
            // whereas joinMeeting below refuses it, which is why the join falls back to the
            // configured number first.
            e.setMeetingNumber(action.meetingNumber.toLongLong());
            startMeetingWithMAK(e);
        } else {
            MivoSDKJoinMeetingElements e;
            e.setMeetingNumber((action.meetingNumber.isEmpty() ? meetingNumber_ : action.meetingNumber).toLongLong());
            e.setPassword(action.passcode.isEmpty() ? passcode_ : action.passcode);
            e.setDisplayName(action.displayName);
            joinMeeting(e);
        }
        // Runs as soon as the call has been made; the join itself goes on afterwards and its
        // outcome shows in the meeting status.
        if (done)
            done();
    };
    // Keeps the attempt alive while it waits.
    core_.schedule(mivo::Duration::zero(), [attempt]() { (*attempt)(0); });
}

// ---------------------------------------------------------------- auth

MivoSDKError SimSession::sdkAuth(const MivoSDKAuthContext& context)
{
    if (auto e = core_.precheck("sdkAuth", false, false))
        return *e;
    // The time is read here once and handed on, so the worker judges the token by the moment of
    // the call and need not use the shared clock.
    const qint64 now = mivo::Clock::shared().currentDateTime().toSecsSinceEpoch();
    if (!config().authOnWorkerThread) {
        const MivoSDKAuthError result = checkToken(context.jwtToken(), config().jwtSecret, now);
        core_.schedule(config().authDelay, [this, result]() { deliverAuth(result); });
        return MivoSDKError_Success;
    }
    // The check runs on the worker while the answer's delay runs on the
    // clock; whichever ends last hands the answer to the delegate.
    const std::uint64_t request = ++lastAuthRequest_;
    {
        std::lock_guard lock(mailbox_->mutex);
        // The entry must exist before the job is posted: a fast worker could otherwise answer
        // first, find no entry and take the request for a cancelled one.
        mailbox_->auth.emplace(request, Mailbox::AuthRequest{});
    }
    std::weak_ptr<Mailbox> box = mailbox_;
    const bool queued = worker_.post([box, request, token = context.jwtToken(), secret = config().jwtSecret, now]() {
        Mailbox::answer(box, request, checkToken(token, secret, now));
    });
    // Without a job there will be no answer, so the entry is taken back, no delay is started and
    // the caller learns of the refusal from the return value alone.
    if (!queued) {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->auth.erase(request);
        return MivoSDKError_TooFrequentCall;
    }
    core_.schedule(config().authDelay, [this, request]() { authDue(request); });
    return MivoSDKError_Success;
}

void SimSession::authDue(std::uint64_t request)
{
    std::optional<MivoSDKAuthError> result;
    {
        std::lock_guard lock(mailbox_->mutex);
        auto it = mailbox_->auth.find(request);
        if (it == mailbox_->auth.end())
            return;
        if (!it->second.result) {
            it->second.due = true; // the worker hands it over when done
            return;
        }
        result = it->second.result;
        mailbox_->auth.erase(it);
        // Answers already handed over go first.
        if (!mailbox_->ready.empty()) {
            mailbox_->ready.push_back(Mailbox::Message{false, *result});
            // No wake-up is needed: while a message is in the queue, a drain is already posted or
            // running and will reach this one as well.
            return;
        }
    }
    deliverAuth(*result);
}

void SimSession::deliverAuth(MivoSDKAuthError result)
{
    // Set before the delegate is told, so that a join made in answer to the callback passes the
    // authorisation check. A failed repeat also takes away an authorisation given earlier.
    core_.authorized = result == MivoSDKAuthError_Success;
    authSlot_.deliver([result](MivoSDKAuthDelegate& d) { d.onMivoSDKAuthReturn(result); });
}

void SimSession::deliverIdentityExpired()
{
    authSlot_.deliver([](MivoSDKAuthDelegate& d) { d.onMivoAuthIdentityExpired(); });
}

void SimSession::expireIdentity()
{
    // Takes effect at once: where authorisation is required, joins are refused from now on, even
    // before the delegate hears of it.
    core_.authorized = false;
    if (!config().authOnWorkerThread) {
        core_.post([this]() { deliverIdentityExpired(); });
        return;
    }
    // The client learns it from its service, off the main thread.
    std::weak_ptr<Mailbox> box = mailbox_;
    // If the worker does not accept the job, the notice goes through the main thread's own queue,
    // so it is still given.
    if (!worker_.post([box]() { Mailbox::send(box, Mailbox::Message{true, MivoSDKAuthError_Success}); }))
        core_.post([this]() { deliverIdentityExpired(); });
}

// ---------------------------------------------------------------- meeting service

void SimSession::setStatus(MivoSDKMeetingStatus s, MivoSDKMeetingError e, EndMeetingReason r)
{
    // Stored before anyone is told, so the delegate and the hook already find the new status when
    // they ask for it.
    core_.status = s;
    core_.toMeeting([s, e, r](MivoSDKMeetingServiceDelegate& d) { d.onMeetingStatusChange(s, e, r); });
    if (core_.statusHook)
        core_.statusHook(s);
}

bool SimSession::claimJoin()
{
    // Check and claim share one lock, so two threads cannot both win. joinPending_ covers the gap
    // until beginJoin sets Connecting: a second call right after the first still sees Idle, but
    // finds the claim and gets WrongUsage.
    std::lock_guard lock(mutex_);
    if (joinPending_ || !canBeginJoin(core_.status.load()))
        return false;
    joinPending_ = true;
    return true;
}

MivoSDKError SimSession::joinMeeting(const MivoSDKJoinMeetingElements& e)
{
    if (auto err = core_.precheck("joinMeeting", false, false))
        return *err;
    if (config().requireAuthorization && !core_.authorized)
        return MivoSDKError_Uninitialize;
    // A number of 0 or below is accepted only together with a non-empty join token.
    if (e.meetingNumber <= 0 && !(e.join_token && !e.join_token->isEmpty()))
        return MivoSDKError_InvalidParameter;
    if (!claimJoin())
        return MivoSDKError_WrongUsage;
    // Joins may come from any thread: the meeting itself runs on the main thread.
    const long long number = e.meetingNumber;
    // Copied, because the caller's elements may be gone by the time the posted beginJoin runs.
    const auto password = e.password;
    const QString name = e.displayName;
    core_.post([this, number, password, name]() { beginJoin(false, number, password, name); });
    return MivoSDKError_Success;
}

MivoSDKError SimSession::startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& e)
{
    if (auto err = core_.precheck("startMeetingWithMAK", false, false))
        return *err;
    if (config().requireAuthorization && !core_.authorized)
        return MivoSDKError_Uninitialize;
    // Here 0 is allowed and means that no number was given; beginJoin then settles which number
    // the meeting has. Only a negative one is refused.
    if (!e.mak || e.mak->isEmpty() || e.meetingNumber < 0)
        return MivoSDKError_InvalidParameter;
    if (!claimJoin())
        return MivoSDKError_WrongUsage;
    const long long number = e.meetingNumber;
    const QString name = e.displayName;
    core_.post([this, number, name]() { beginJoin(true, number, std::nullopt, name); });
    return MivoSDKError_Success;
}

MivoSDKError SimSession::handleMivoWebUrlAction(const QString& url)
{
    if (auto err = core_.precheck("handleMivoWebUrlAction", false, false))
        return *err;
    if (config().requireAuthorization && !core_.authorized)
        return MivoSDKError_Uninitialize;
    const int at = url.indexOf(QLatin1String("jmak="));
    // The key is what follows the five characters of the marker, so a link that ends right after
    // the equals sign is refused.
    if (!url.startsWith(QLatin1String("mivomtg://")) || at < 0 || url.mid(at + 5).isEmpty())
        return MivoSDKError_InvalidParameter;
    if (!claimJoin())
        return MivoSDKError_WrongUsage;
    // A join key admits to the scenario's meeting without its passcode.
    core_.post([this]() { beginJoin(false, meetingNumber_.toLongLong(), passcode_, QString()); });
    return MivoSDKError_Success;
}

void SimSession::beginJoin(bool start, long long number, std::optional<QString> password, QString displayName)
{
    if (!core_.initialized) {
        // Asked for on another thread while the SDK was being uninitialised.
        std::lock_guard lock(mutex_);
        // Gives the claim back, as the scheduled step that would do so is not reached; otherwise
        // every later join would be refused.
        joinPending_ = false;
        return;
    }
    setStatus(MivoSDKMeetingStatus_Connecting);
    // Leaving or ending while connecting raises the counter. If this is attempt 3 and the user
    // leaves, the counter is 4 when the delay ends, and the old answer is ignored.
    const std::uint64_t attempt = ++connectAttempt_;
    core_.schedule(config().connectDelay, [this, attempt, start, number, password, displayName]() {
        if (attempt != connectAttempt_)
            return; // left or ended while connecting
        std::optional<MivoSDKMeetingError> failure;
        {
            std::lock_guard lock(mutex_);
            joinPending_ = false;
            // A scripted failure is taken and cleared in one step, so it hits a single join, and
            // it goes before the number and passcode checks.
            failure = failNextJoin_;
            failNextJoin_.reset();
        }
        const bool numberGiven = number > 0 || !start;
        // The number is compared only if one was given and the scenario has its own: 123 against
        // 456 fails, while 0, from a start without a number or a join by token, passes.
        if (!failure && numberGiven && !meetingNumber_.isEmpty() && number > 0 && number != meetingNumber_.toLongLong())
            failure = MivoSDKMeetingError_MeetingNotExist;
        // Starting needs no passcode. For a join, a missing password counts as empty and so fails
        // whenever a passcode is set.
        if (!failure && !start && !passcode_.isEmpty() && password.value_or(QString()) != passcode_)
            failure = MivoSDKMeetingError_PasswordError;
        if (failure) {
            simLog(3, QStringLiteral("join refused: %1").arg(MivoSDKMeetingErrorDescription(*failure)));
            setStatus(MivoSDKMeetingStatus_Failed, *failure);
            return;
        }
        // The scenario's number goes first, then the one asked for. Failing both, one is made up
        // from 80000000000 to 80999999999: a random 4123456789 leaves 123456789 and gives
        // 80123456789.
        if (!meetingNumber_.isEmpty())
            currentMeetingNumber_ = meetingNumber_;
        else if (number > 0)
            currentMeetingNumber_ = QString::number(number);
        else
            currentMeetingNumber_ = QString::number(80000000000LL + qint64(core_.nextRandom() % 1000000000u));
        // Starting, or joining with the host role, skips both waits. The wait for the host comes
        // before the waiting room, and hostArrived keeps to the same order.
        if (!start && localJoinRole_ != UserRole_Host && !joinBeforeHost_ && !roster().hostPresent()) {
            pending_ = Pending::WaitingForHost;
            pendingName_ = displayName;
            setStatus(MivoSDKMeetingStatus_WaitingForHost);
            return;
        }
        if (!start && localJoinRole_ != UserRole_Host && localWaitingRoom_) {
            // Kept because admitLocalUser enters the meeting later and needs the name the join was
            // made with.
            pendingName_ = displayName;
            enterWaitingRoom(displayName);
            return;
        }
        enterMeeting(start, displayName);
    });
}

void SimSession::enterWaitingRoom(const QString& displayName)
{
    pending_ = Pending::WaitingRoom;
    auto self = std::make_shared<SimUser>();
    self->isSelf = true;
    self->userID = core_.nextUserID();
    self->name = displayName.trimmed().isEmpty() ? localName_ : displayName;
    self->persistentId = localPersistentId_;
    self->avatarPath = localAvatarPath_;
    self->role = localJoinRole_;
    self->inWaitingRoom = true;
    // While waiting, the local user exists only here and neither in the roster nor in core_.me, so
    // roster calls treat it as not yet in the meeting; getMyself asks for it separately.
    waitingSelf_ = self;
    setStatus(MivoSDKMeetingStatus_InWaitingRoom);
}

void SimSession::enterMeeting(bool start, QString displayName)
{
    auto me = std::make_shared<SimUser>();
    me->isSelf = true;
    // Admitted from the waiting room: the meeting knew the user's id already.
    me->userID = waitingSelf_ ? waitingSelf_->userID : core_.nextUserID();
    // Only now may the waiting object go, after its id has been taken over. The rest is set anew
    // from the current settings.
    waitingSelf_.reset();
    me->name = displayName.trimmed().isEmpty() ? localName_ : displayName;
    me->persistentId = localPersistentId_;
    me->avatarPath = localAvatarPath_;
    me->role = start ? UserRole_Host : localJoinRole_;
    me->audioStatus = MivoSDKAudioStatus_Audio_Muted;
    me->videoOn = true;
    rights().setStartedByMe(start || localJoinRole_ == UserRole_Host);
    // Runs before the local user is inserted: afterwards this loop would find it in the same list
    // and turn the new host into a co-host too.
    if (me->role == UserRole_Host)
        for (auto& u : roster().all())
            if (u->role == UserRole_Host)
                u->role = UserRole_CoHost;
    roster().insertMe(me);
    rights().meetingEntered();
    simLog(3, QStringLiteral("entered meeting %1 as %2").arg(currentMeetingNumber_, *me->name));
    // The roster and the rights are in place by now, so a program that asks about them on hearing
    // InMeeting gets answers. The participants are announced after the status.
    setStatus(MivoSDKMeetingStatus_InMeeting);
    announceRoster();
}

void SimSession::announceRoster()
{
    // Used after an entry and after a reconnect, so the program receives the full list both times,
    // the local user first, and not only what has changed.
    std::vector<MivoSDKUserInfoPtr> joined;
    const auto list = roster().participants();
    for (const auto& u : list)
        joined.push_back(u);
    core_.toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
    roster().emitAudio(list);
    waitingRoom().announce();
    layouts().forgetReportedOrder();
    layouts().videoOrderChanged();
    if (!layouts().spotlight().empty())
        layouts().spotlightChanged();
    // Sends the talking list even if nobody talks and looks for the active speaker again, which is
    // needed after a reconnect because dropConnection cancelled the pending check.
    roster().talkingChanged();
}

MivoSDKError SimSession::leaveMeetingWithCmd(LeaveMeetingCmd cmd)
{
    if (auto err = core_.precheck("leaveMeetingWithCmd", false, false))
        return *err;
    if (core_.status.load() == MivoSDKMeetingStatus_Connecting) {
        // Leaving before the meeting answered: the attempt is dropped.
        if (cmd != LeaveMeetingCmd_Leave)
            return MivoSDKError_NoPermission;
        abandonConnect();
        setStatus(MivoSDKMeetingStatus_Disconnecting);
        core_.schedule(config().disconnectDelay, [this]() { leaveLocal(EndMeetingReason_None, false); });
        return MivoSDKError_Success;
    }
    if (pending_ != Pending::None) {
        // Leaving while waiting for the host or in the waiting room.
        if (cmd != LeaveMeetingCmd_Leave)
            return MivoSDKError_NoPermission;
        // Cleared at once and not after the delay, so that an arriving host or an admission cannot
        // pull the user into the meeting while it is disconnecting.
        pending_ = Pending::None;
        setStatus(MivoSDKMeetingStatus_Disconnecting);
        core_.schedule(config().disconnectDelay, [this]() { leaveLocal(EndMeetingReason_None, false); });
        return MivoSDKError_Success;
    }
    const auto status = core_.status.load();
    // Leaving is also possible while reconnecting; the pending reconnect step then finds another
    // status and gives up.
    if (!core_.me || !(isInMeetingStatus(status) || status == MivoSDKMeetingStatus_Reconnecting))
        return MivoSDKError_NotInMeeting;
    // Ending the meeting takes the host role itself. The test comes before the one for unknown
    // commands, which get InvalidParameter.
    if (cmd == LeaveMeetingCmd_End && !core_.myselfIsHost())
        return MivoSDKError_NoPermission;
    if (cmd != LeaveMeetingCmd_Leave && cmd != LeaveMeetingCmd_End)
        return MivoSDKError_InvalidParameter;
    setStatus(MivoSDKMeetingStatus_Disconnecting);
    const bool end = cmd == LeaveMeetingCmd_End;
    core_.schedule(config().disconnectDelay, [this, end]() {
        leaveLocal(end ? EndMeetingReason_EndByHost : EndMeetingReason_None, end);
    });
    return MivoSDKError_Success;
}

void SimSession::abandonConnect()
{
    // The raised counter stops the scheduled answer. As that answer would have released the claim,
    // it is released here, or no later join could begin.
    ++connectAttempt_;
    std::lock_guard lock(mutex_);
    joinPending_ = false;
}

void SimSession::leaveLocal(EndMeetingReason reason, bool ended)
{
    waitingSelf_.reset();
    rights().meetingLeft(ended);
    roster().removeMe();
    roster().resetActiveSpeaker();
    layouts().clear();
    // When the meeting ends, everyone goes. When only the local user leaves, the others stay in
    // the roster and are there on the next join.
    if (ended)
        roster().clear();
    setStatus(MivoSDKMeetingStatus_Ended, MivoSDKMeetingError_Success, reason);
}

void SimSession::dropConnection(bool reconnects, std::optional<mivo::Duration> after)
{
    if (!core_.live())
        return;
    simLog(3, QStringLiteral("connection dropped"));
    roster().cancelActiveSpeakerCheck();
    setStatus(MivoSDKMeetingStatus_Reconnecting);
    core_.schedule(after.value_or(config().reconnectDelay), [this, reconnects]() {
        // The user may have left or the meeting may have ended during the delay; this step must
        // not bring it back then.
        if (!core_.me || core_.status != MivoSDKMeetingStatus_Reconnecting)
            return;
        if (!reconnects) {
            rights().meetingLeft(false);
            roster().removeMe();
            roster().resetActiveSpeaker();
            layouts().clear(true);
            // A failed reconnect is reported as Failed with its error and not as Ended, so it does
            // not go through leaveLocal. Both statuses allow a new join.
            setStatus(MivoSDKMeetingStatus_Failed, MivoSDKMeetingError_ReconnectFailed);
            return;
        }
        simLog(3, QStringLiteral("connection restored"));
        // New ids come before the status and the announcement, so the users are reported under the
        // ids that hold from now on.
        if (config().reconnectRenewsUserIDs)
            roster().renewUserIDs();
        setStatus(MivoSDKMeetingStatus_InMeeting);
        announceRoster();
    });
}

bool SimSession::admitLocalUser()
{
    if (pending_ != Pending::WaitingRoom)
        return false;
    // Cleared before entering, so a further admission during the callbacks returns false and does
    // not enter twice.
    pending_ = Pending::None;
    enterMeeting(false, pendingName_);
    return true;
}

void SimSession::hostArrived()
{
    // The roster calls this whenever a user is added, comes back or becomes host, so it has to do
    // nothing unless the local user is really waiting and a host is present.
    if (pending_ != Pending::WaitingForHost || !roster().hostPresent())
        return;
    if (localWaitingRoom_) {
        enterWaitingRoom(pendingName_);
        return;
    }
    pending_ = Pending::None;
    enterMeeting(false, pendingName_);
}

void SimSession::failNextJoin(MivoSDKMeetingError error)
{
    // Stays set until a join gets its answer. An attempt dropped while connecting does not use it
    // up, so it applies to the next one.
    std::lock_guard lock(mutex_);
    failNextJoin_ = error;
}

void SimSession::endMeeting(EndMeetingReason reason)
{
    // Being removed by the host concerns only the local user, so the meeting goes on and the
    // others stay. Any other reason empties the roster. Unlike leaving, this goes straight to
    // Ended, with no Disconnecting and no delay.
    const bool kicked = reason == EndMeetingReason_KickByHost;
    if (core_.status.load() == MivoSDKMeetingStatus_Connecting) {
        simLog(3, QStringLiteral("meeting ends while joining: %1").arg(EndMeetingReasonDescription(reason)));
        abandonConnect();
        leaveLocal(reason, !kicked);
        return;
    }
    if (pending_ != Pending::None) {
        pending_ = Pending::None;
        leaveLocal(reason, !kicked);
        return;
    }
    const auto status = core_.status.load();
    if (core_.me && (isInMeetingStatus(status) || status == MivoSDKMeetingStatus_Reconnecting)) {
        simLog(3, QStringLiteral("meeting ends: %1").arg(EndMeetingReasonDescription(reason)));
        leaveLocal(reason, !kicked);
    } else if (!kicked) {
        // The local user was not in the meeting, so there is no status to report; the other users
        // still go, as their meeting is over.
        roster().clear();
    }
}

std::optional<QString> SimSession::getMeetingProperty(MeetingPropertyCmd command) const
{
    if (!core_.me)
        return std::nullopt;
    switch (command) {
    case MeetingPropertyCmd_MeetingNumber:
    case MeetingPropertyCmd_MeetingID: return currentMeetingNumber_;
    // An unset topic gives no value, whereas the passcode below is returned as it is, even when
    // empty.
    case MeetingPropertyCmd_Topic: return topic_.isEmpty() ? std::nullopt : std::optional<QString>(topic_);
    case MeetingPropertyCmd_MeetingPassword: return passcode_;
    case MeetingPropertyCmd_JoinMeetingUrl:
        return QStringLiteral("https://meet.mivo.example/j/%1").arg(currentMeetingNumber_);
    default: return std::nullopt;
    }
}

MivoSDKMeetingType SimSession::getMeetingType() const
{
    return core_.me ? MivoSDKMeetingType_Normal : MivoSDKMeetingType_None;
}

} // namespace mivosdk::sim
