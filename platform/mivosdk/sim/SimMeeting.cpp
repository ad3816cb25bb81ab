#include "mivosdk/sim/SimMeeting.h"

#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/sim/SimControllers.h"
#include "mivosdk/sim/SimJwt.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <algorithm>

namespace mivosdk::sim {

namespace {

void simLog(int level, const QString& text) { mivo::logMessage(level, QStringLiteral("[SimMeeting] ") + text); }

bool contains(const MivoSDKUserIDList& list, MivoSDKUserID id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

bool erase(MivoSDKUserIDList& list, MivoSDKUserID id)
{
    auto it = std::remove(list.begin(), list.end(), id);
    const bool changed = it != list.end();
    list.erase(it, list.end());
    return changed;
}

bool inMeetingStatus(MivoSDKMeetingStatus s)
{
    switch (s) {
    case MivoSDKMeetingStatus_InMeeting:
    case MivoSDKMeetingStatus_AudioReady:
    case MivoSDKMeetingStatus_Webinar_Promote:
    case MivoSDKMeetingStatus_Webinar_Depromote:
    case MivoSDKMeetingStatus_Join_Breakout_Room:
    case MivoSDKMeetingStatus_Leave_Breakout_Room:
        return true;
    default:
        return false;
    }
}

// Statuses from which a new join or start may begin.
bool canBeginJoin(MivoSDKMeetingStatus s)
{
    return s == MivoSDKMeetingStatus_Idle || s == MivoSDKMeetingStatus_Failed || s == MivoSDKMeetingStatus_Ended;
}

} // namespace

// ---------------------------------------------------------------- lifecycle

// What the worker hands back to the main thread. Jobs hold it weakly and
// never the meeting or a delegate: the meeting may be uninitialised or gone
// by the time a job ends.
struct SimMeeting::Mailbox {
    struct AuthRequest {
        std::optional<MivoSDKAuthError> result; // set by the worker
        bool due = false;                       // the answer's time has come
    };
    struct Message {
        bool expired = false; // the identity ran out; else an auth answer
        MivoSDKAuthError result = MivoSDKAuthError_Success;
    };

    std::mutex mutex;
    SimMeeting* owner = nullptr; // main thread: null once the meeting is gone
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
            SimMeeting* owner = nullptr;
            {
                std::lock_guard lock(box->mutex);
                if (box->ready.empty() || !box->owner) {
                    box->drainQueued = false;
                    return;
                }
                m = box->ready.front();
                box->ready.pop_front();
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

SimMeeting::SimMeeting(SimConfig config)
    : config_(std::move(config)),
      controllers_(std::make_unique<SimControllers>(*this)),
      alive_(std::make_shared<bool>(true)),
      mailbox_(std::make_shared<Mailbox>()),
      rng_(config_.seed)
{
    mailbox_->owner = this;
    localPersistentId_ = nextPersistentId();
}

SimMeeting::~SimMeeting()
{
    worker_.stop();
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->owner = nullptr;
    }
    cancelScheduled();
    // Timers still armed find the meeting gone and do nothing.
    alive_.reset();
}

SimMeeting* SimMeeting::current() { return dynamic_cast<SimMeeting*>(&MivoSDK::sharedSDK()); }

std::shared_ptr<SimMeeting> SimMeeting::currentPtr()
{
    return std::dynamic_pointer_cast<SimMeeting>(MivoSDK::sharedSDKPtr());
}

MivoSDKError SimMeeting::initSDKWithParams(const MivoSDKInitParams& params)
{
    if (auto injected = takeInjection("initSDKWithParams"))
        return *injected;
    if (!params.mivoDomain().isEmpty() && !params.mivoDomain().startsWith(QLatin1String("https://")))
        return MivoSDKError_InvalidParameter;
    initialized_ = true;
    return MivoSDKError_Success;
}

bool SimMeeting::isInitialized() const { return initialized_.load(); }

QString SimMeeting::getSDKVersionNumber() const { return config_.version; }

MivoSDKError SimMeeting::unInitSDK()
{
    if (!initialized_)
        return MivoSDKError_Uninitialize;
    initialized_ = false;
    authorized_ = false;
    // Nothing of this client runs once this returns: its thread ends, its
    // pending work is dropped, and no delegate hears from it again.
    worker_.stop();
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->auth.clear();
        mailbox_->ready.clear();
    }
    cancelScheduled();
    authSlot_.set(nullptr);
    meetingSlot_.set(nullptr);
    actionSlot_.set(nullptr);
    waitingRoomSlot_.set(nullptr);
    controllers_->dropDelegates();
    // Leaving without callbacks: the program tears down after this.
    resetMeeting();
    return MivoSDKError_Success;
}

void SimMeeting::resetMeeting()
{
    if (me_) {
        users_.erase(std::remove(users_.begin(), users_.end(), me_), users_.end());
        me_.reset();
    }
    status_ = MivoSDKMeetingStatus_Idle;
    {
        std::lock_guard lock(mutex_);
        joinPending_ = false;
    }
    pending_ = Pending::None;
    activeSpeaker_ = 0;
    ++activeSpeakerCheck_;
    spotlight_.clear();
    pinnedFirst_.clear();
    pinnedSecond_.clear();
    hostOrder_.clear();
    lastOrder_.clear();
}

MivoSDKAuthService* SimMeeting::getAuthService() { return initialized_ ? controllers_->auth() : nullptr; }

MivoSDKMeetingService* SimMeeting::getMeetingService()
{
    if (!initialized_ || (config_.requireAuthorization && !authorized_))
        return nullptr;
    return controllers_->meeting();
}

MivoSDKSettingService* SimMeeting::getSettingService() { return initialized_ ? controllers_->settings() : nullptr; }

// ---------------------------------------------------------------- helpers

void SimMeeting::schedule(mivo::Duration delay, std::function<void()> fn)
{
    // The task is cancelled on the clock it was armed on, even when a test
    // has installed another clock since.
    auto clock = mivo::Clock::sharedPtr();
    std::lock_guard lock(scheduledMutex_);
    const std::uint64_t token = ++lastScheduled_;
    std::weak_ptr<bool> alive = alive_;
    const auto id = clock->schedule(delay, mivo::Duration::zero(), [this, alive, token, fn = std::move(fn)]() {
        if (!alive.lock())
            return;
        {
            std::lock_guard lock(scheduledMutex_);
            if (scheduled_.erase(token) == 0)
                return; // cancelled after the clock took it up
        }
        fn();
    });
    scheduled_.emplace(token, Scheduled{clock, id});
}

void SimMeeting::cancelScheduled()
{
    std::map<std::uint64_t, Scheduled> pending;
    {
        std::lock_guard lock(scheduledMutex_);
        pending.swap(scheduled_);
    }
    for (const auto& [token, task] : pending)
        if (auto clock = task.clock.lock())
            clock->cancel(task.id);
}

void SimMeeting::post(std::function<void()> fn) { schedule(mivo::Duration::zero(), std::move(fn)); }

void SimMeeting::scheduleScript(mivo::Duration delay, std::function<void()> fn) { schedule(delay, std::move(fn)); }

void SimMeeting::toMeeting(std::function<void(MivoSDKMeetingServiceDelegate&)> fn)
{
    post([this, fn = std::move(fn)]() { meetingSlot_.deliver(fn); });
}

void SimMeeting::toActions(std::function<void(MivoSDKMeetingActionControllerDelegate&)> fn)
{
    post([this, fn = std::move(fn)]() { actionSlot_.deliver(fn); });
}

void SimMeeting::toWaitingRoom(std::function<void(MivoSDKWaitingRoomControllerDelegate&)> fn)
{
    post([this, fn = std::move(fn)]() { waitingRoomSlot_.deliver(fn); });
}

std::optional<MivoSDKError> SimMeeting::takeInjection(const char* call)
{
    std::lock_guard lock(mutex_);
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (!it->call.isEmpty() && it->call != QLatin1String(call))
            continue;
        const MivoSDKError code = it->code;
        if (--it->remaining <= 0)
            injections_.erase(it);
        return code;
    }
    return std::nullopt;
}

std::optional<MivoSDKError> SimMeeting::precheck(const char* call, bool needsMeeting, bool rateLimited)
{
    if (auto injected = takeInjection(call))
        return injected;
    if (!initialized_)
        return MivoSDKError_Uninitialize;
    if (needsMeeting && (!me_ || !inMeetingStatus(status_.load())))
        return MivoSDKError_NotInMeeting;
    if (rateLimited && config_.rateLimitCalls > 0) {
        std::lock_guard lock(mutex_);
        const auto now = mivo::Clock::shared().now();
        while (!recentCalls_.empty() && recentCalls_.front() <= now - config_.rateLimitWindow)
            recentCalls_.pop_front();
        if (int(recentCalls_.size()) >= config_.rateLimitCalls)
            return MivoSDKError_TooFrequentCall;
        recentCalls_.push_back(now);
    }
    return std::nullopt;
}

bool SimMeeting::myselfHasHostPriv() const
{
    return me_ && (me_->role == UserRole_Host || me_->role == UserRole_CoHost);
}

bool SimMeeting::myselfIsHost() const { return me_ && me_->role == UserRole_Host; }

SimUserPtr SimMeeting::resolve(MivoSDKUserID id) const
{
    if (id == 0)
        return me_;
    for (const auto& u : users_)
        if (u->userID == id && !u->inWaitingRoom)
            return u;
    return nullptr;
}

QString SimMeeting::nextPersistentId()
{
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(quint32(rng_()), 8, 16, QLatin1Char('0')).toUpper();
    return id.left(8) + QLatin1Char('-') + id.mid(8, 4) + QLatin1Char('-') + id.mid(12, 4) + QLatin1Char('-') + id.mid(16, 4)
        + QLatin1Char('-') + id.mid(20, 12);
}

MivoSDKUserID SimMeeting::nextUserID()
{
    lastUserID_ += 1024;
    return lastUserID_;
}

MivoSDKUserID SimMeeting::myUserID() const { return me_ ? me_->userID : 0; }

SimUserPtr SimMeeting::user(MivoSDKUserID id) const
{
    for (const auto& u : users_)
        if (u->userID == id)
            return u;
    return nullptr;
}

SimUserPtr SimMeeting::userNamed(const QString& name) const
{
    for (auto it = users_.rbegin(); it != users_.rend(); ++it)
        if ((*it)->name && *(*it)->name == name)
            return *it;
    return nullptr;
}

SimUserPtr SimMeeting::userWithPersistentId(const QString& persistentId) const
{
    for (auto it = users_.rbegin(); it != users_.rend(); ++it)
        if ((*it)->persistentId && *(*it)->persistentId == persistentId)
            return *it;
    return nullptr;
}

std::vector<SimUserPtr> SimMeeting::participants() const
{
    std::vector<SimUserPtr> out;
    if (me_)
        out.push_back(me_);
    for (const auto& u : users_)
        if (u != me_ && !u->inWaitingRoom)
            out.push_back(u);
    return out;
}

std::vector<SimUserPtr> SimMeeting::waitingRoom() const
{
    std::vector<SimUserPtr> out;
    for (const auto& u : users_)
        if (u->inWaitingRoom)
            out.push_back(u);
    return out;
}

MivoSDKUserIDList SimMeeting::videoOrder() const
{
    MivoSDKUserIDList present;
    for (const auto& u : participants())
        present.push_back(u->userID);
    MivoSDKUserIDList order;
    for (auto id : hostOrder_)
        if (contains(present, id))
            order.push_back(id);
    for (auto id : present)
        if (!contains(order, id))
            order.push_back(id);
    return order;
}

// ---------------------------------------------------------------- configuration

void SimMeeting::setRateLimit(int calls, mivo::Duration window)
{
    std::lock_guard lock(mutex_);
    config_.rateLimitCalls = calls;
    config_.rateLimitWindow = window;
    recentCalls_.clear();
}

void SimMeeting::setSeed(std::uint32_t seed)
{
    config_.seed = seed;
    rng_.seed(seed);
    localPersistentId_ = nextPersistentId();
}

void SimMeeting::setMeetingInfo(const QString& number, const QString& passcode, const QString& topic)
{
    meetingNumber_ = number;
    passcode_ = passcode;
    topic_ = topic;
}

void SimMeeting::setLocalUser(const QString& name, UserRole joinRole)
{
    if (!name.isEmpty())
        localName_ = name;
    localJoinRole_ = joinRole;
}

void SimMeeting::setLocalAvatarPath(std::optional<QString> path)
{
    localAvatarPath_ = std::move(path);
    if (me_)
        me_->avatarPath = localAvatarPath_;
}

void SimMeeting::setOperatorHandler(std::function<void(const OperatorAction&)> handler)
{
    operatorHandler_ = std::move(handler);
}

void SimMeeting::performOperatorAction(const OperatorAction& action)
{
    // The meeting can only be reached once the program has authorised the SDK:
    // wait for that, within a bound.
    auto attempt = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weakAttempt = attempt;
    *attempt = [this, action, weakAttempt](int tries) {
        const bool ready = initialized_ && (!config_.requireAuthorization || authorized_);
        if (!ready) {
            if (tries >= 240) {
                simLog(2, QStringLiteral("operator action dropped: the SDK was not authorised within two minutes"));
                return;
            }
            auto self = weakAttempt.lock();
            if (self)
                scheduleScript(std::chrono::milliseconds(500), [self, tries]() { (*self)(tries + 1); });
            return;
        }
        const bool start = action.kind == OperatorAction::Kind::Start;
        simLog(4, start ? QStringLiteral("operator starts the meeting") : QStringLiteral("operator joins the meeting"));
        if (operatorHandler_) {
            operatorHandler_(action);
            return;
        }
        if (start) {
            MivoSDKStartMeetingUseMakElements e;
            e.setMak(QStringLiteral("simulated-operator"));
            e.setDisplayName(action.displayName);
            e.setMeetingNumber(action.meetingNumber.toLongLong());
            startMeetingWithMAK(e);
        } else {
            MivoSDKJoinMeetingElements e;
            e.setMeetingNumber((action.meetingNumber.isEmpty() ? meetingNumber_ : action.meetingNumber).toLongLong());
            e.setPassword(action.passcode.isEmpty() ? passcode_ : action.passcode);
            e.setDisplayName(action.displayName);
            joinMeeting(e);
        }
    };
    // Keeps the attempt alive while it waits.
    scheduleScript(mivo::Duration::zero(), [attempt]() { (*attempt)(0); });
}

// ---------------------------------------------------------------- auth

namespace {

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

MivoSDKError SimMeeting::sdkAuth(const MivoSDKAuthContext& context)
{
    if (auto e = precheck("sdkAuth", false, false))
        return *e;
    const qint64 now = mivo::Clock::shared().currentDateTime().toSecsSinceEpoch();
    if (!config_.authOnWorkerThread) {
        const MivoSDKAuthError result = checkToken(context.jwtToken(), config_.jwtSecret, now);
        scheduleScript(config_.authDelay, [this, result]() { deliverAuth(result); });
        return MivoSDKError_Success;
    }
    // The check runs on the worker while the answer's delay runs on the
    // clock; whichever ends last hands the answer to the delegate.
    const std::uint64_t request = ++lastAuthRequest_;
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->auth.emplace(request, Mailbox::AuthRequest{});
    }
    std::weak_ptr<Mailbox> box = mailbox_;
    const bool queued = worker_.post([box, request, token = context.jwtToken(), secret = config_.jwtSecret, now]() {
        Mailbox::answer(box, request, checkToken(token, secret, now));
    });
    if (!queued) {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->auth.erase(request);
        return MivoSDKError_TooFrequentCall;
    }
    scheduleScript(config_.authDelay, [this, request]() { authDue(request); });
    return MivoSDKError_Success;
}

void SimMeeting::authDue(std::uint64_t request)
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
            return;
        }
    }
    deliverAuth(*result);
}

void SimMeeting::deliverAuth(MivoSDKAuthError result)
{
    authorized_ = result == MivoSDKAuthError_Success;
    authSlot_.deliver([result](MivoSDKAuthDelegate& d) { d.onMivoSDKAuthReturn(result); });
}

void SimMeeting::deliverIdentityExpired()
{
    authSlot_.deliver([](MivoSDKAuthDelegate& d) { d.onMivoAuthIdentityExpired(); });
}

void SimMeeting::expireIdentity()
{
    authorized_ = false;
    if (!config_.authOnWorkerThread) {
        post([this]() { deliverIdentityExpired(); });
        return;
    }
    // The client learns it from its service, off the main thread.
    std::weak_ptr<Mailbox> box = mailbox_;
    if (!worker_.post([box]() { Mailbox::send(box, Mailbox::Message{true, MivoSDKAuthError_Success}); }))
        post([this]() { deliverIdentityExpired(); });
}

// ---------------------------------------------------------------- meeting service

void SimMeeting::setStatus(MivoSDKMeetingStatus s, MivoSDKMeetingError e, EndMeetingReason r)
{
    status_ = s;
    toMeeting([s, e, r](MivoSDKMeetingServiceDelegate& d) { d.onMeetingStatusChange(s, e, r); });
}

MivoSDKError SimMeeting::joinMeeting(const MivoSDKJoinMeetingElements& e)
{
    if (auto err = precheck("joinMeeting", false, false))
        return *err;
    if (config_.requireAuthorization && !authorized_)
        return MivoSDKError_Uninitialize;
    if (e.meetingNumber <= 0 && !(e.join_token && !e.join_token->isEmpty()))
        return MivoSDKError_InvalidParameter;
    {
        std::lock_guard lock(mutex_);
        if (joinPending_ || !canBeginJoin(status_.load()))
            return MivoSDKError_WrongUsage;
        joinPending_ = true;
    }
    // Joins may come from any thread: the meeting itself runs on the main thread.
    const long long number = e.meetingNumber;
    const auto password = e.password;
    const QString name = e.displayName;
    post([this, number, password, name]() { beginJoin(false, number, password, name); });
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& e)
{
    if (auto err = precheck("startMeetingWithMAK", false, false))
        return *err;
    if (config_.requireAuthorization && !authorized_)
        return MivoSDKError_Uninitialize;
    if (!e.mak || e.mak->isEmpty() || e.meetingNumber < 0)
        return MivoSDKError_InvalidParameter;
    {
        std::lock_guard lock(mutex_);
        if (joinPending_ || !canBeginJoin(status_.load()))
            return MivoSDKError_WrongUsage;
        joinPending_ = true;
    }
    const long long number = e.meetingNumber;
    const QString name = e.displayName;
    post([this, number, name]() { beginJoin(true, number, std::nullopt, name); });
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::handleMivoWebUrlAction(const QString& url)
{
    if (auto err = precheck("handleMivoWebUrlAction", false, false))
        return *err;
    if (config_.requireAuthorization && !authorized_)
        return MivoSDKError_Uninitialize;
    const int at = url.indexOf(QLatin1String("jmak="));
    if (!url.startsWith(QLatin1String("mivomtg://")) || at < 0 || url.mid(at + 5).isEmpty())
        return MivoSDKError_InvalidParameter;
    {
        std::lock_guard lock(mutex_);
        if (joinPending_ || !canBeginJoin(status_.load()))
            return MivoSDKError_WrongUsage;
        joinPending_ = true;
    }
    // A join key admits to the scenario's meeting without its passcode.
    post([this]() { beginJoin(false, meetingNumber_.toLongLong(), passcode_, QString()); });
    return MivoSDKError_Success;
}

void SimMeeting::beginJoin(bool start, long long number, std::optional<QString> password, QString displayName)
{
    if (!initialized_) {
        // Asked for on another thread while the SDK was being uninitialised.
        std::lock_guard lock(mutex_);
        joinPending_ = false;
        return;
    }
    setStatus(MivoSDKMeetingStatus_Connecting);
    scheduleScript(config_.connectDelay, [this, start, number, password, displayName]() {
        std::optional<MivoSDKMeetingError> failure;
        {
            std::lock_guard lock(mutex_);
            joinPending_ = false;
            failure = failNextJoin_;
            failNextJoin_.reset();
        }
        const bool numberGiven = number > 0 || !start;
        if (!failure && numberGiven && !meetingNumber_.isEmpty() && number > 0 && number != meetingNumber_.toLongLong())
            failure = MivoSDKMeetingError_MeetingNotExist;
        if (!failure && !start && !passcode_.isEmpty() && password.value_or(QString()) != passcode_)
            failure = MivoSDKMeetingError_PasswordError;
        if (failure) {
            simLog(3, QStringLiteral("join refused: %1").arg(MivoSDKMeetingErrorDescription(*failure)));
            setStatus(MivoSDKMeetingStatus_Failed, *failure);
            return;
        }
        if (!meetingNumber_.isEmpty())
            currentMeetingNumber_ = meetingNumber_;
        else if (number > 0)
            currentMeetingNumber_ = QString::number(number);
        else
            currentMeetingNumber_ = QString::number(80000000000LL + qint64(rng_() % 1000000000u));
        if (!start && localJoinRole_ != UserRole_Host && !joinBeforeHost_ && !hostPresent()) {
            pending_ = Pending::WaitingForHost;
            pendingName_ = displayName;
            setStatus(MivoSDKMeetingStatus_WaitingForHost);
            return;
        }
        if (!start && localJoinRole_ != UserRole_Host && localWaitingRoom_) {
            pending_ = Pending::WaitingRoom;
            pendingName_ = displayName;
            setStatus(MivoSDKMeetingStatus_InWaitingRoom);
            return;
        }
        enterMeeting(start, displayName);
    });
}

void SimMeeting::enterMeeting(bool start, QString displayName)
{
    auto me = std::make_shared<SimUser>();
    me->isSelf = true;
    me->userID = nextUserID();
    me->name = displayName.trimmed().isEmpty() ? localName_ : displayName;
    me->persistentId = localPersistentId_;
    me->avatarPath = localAvatarPath_;
    me->role = start ? UserRole_Host : localJoinRole_;
    me->audioStatus = MivoSDKAudioStatus_Audio_Muted;
    me->videoOn = true;
    startedByMe_ = start || localJoinRole_ == UserRole_Host;
    if (me->role == UserRole_Host)
        for (auto& u : users_)
            if (u->role == UserRole_Host)
                u->role = UserRole_CoHost;
    users_.insert(users_.begin(), me);
    me_ = me;
    simLog(3, QStringLiteral("entered meeting %1 as %2").arg(currentMeetingNumber_, *me->name));
    setStatus(MivoSDKMeetingStatus_InMeeting);
    announceRoster();
}

void SimMeeting::announceRoster()
{
    std::vector<MivoSDKUserInfoPtr> joined;
    const auto list = participants();
    for (const auto& u : list)
        joined.push_back(u);
    toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
    emitAudio(list);
    for (const auto& u : waitingRoom()) {
        const auto id = u->userID;
        toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserJoinWaitingRoom(id); });
    }
    lastOrder_.clear();
    videoOrderChanged();
    if (!spotlight_.empty())
        spotlightChanged();
    talkingChanged();
}

MivoSDKError SimMeeting::leaveMeetingWithCmd(LeaveMeetingCmd cmd)
{
    if (auto err = precheck("leaveMeetingWithCmd", false, false))
        return *err;
    if (pending_ != Pending::None) {
        // Leaving while waiting for the host or in the waiting room.
        if (cmd != LeaveMeetingCmd_Leave)
            return MivoSDKError_NoPermission;
        pending_ = Pending::None;
        setStatus(MivoSDKMeetingStatus_Disconnecting);
        scheduleScript(config_.disconnectDelay, [this]() { leaveLocal(EndMeetingReason_None, false); });
        return MivoSDKError_Success;
    }
    if (!me_ || !(inMeetingStatus(status_) || status_ == MivoSDKMeetingStatus_Reconnecting))
        return MivoSDKError_NotInMeeting;
    if (cmd == LeaveMeetingCmd_End && !myselfIsHost())
        return MivoSDKError_NoPermission;
    if (cmd != LeaveMeetingCmd_Leave && cmd != LeaveMeetingCmd_End)
        return MivoSDKError_InvalidParameter;
    setStatus(MivoSDKMeetingStatus_Disconnecting);
    const bool end = cmd == LeaveMeetingCmd_End;
    scheduleScript(config_.disconnectDelay, [this, end]() {
        leaveLocal(end ? EndMeetingReason_EndByHost : EndMeetingReason_None, end);
    });
    return MivoSDKError_Success;
}

void SimMeeting::leaveLocal(EndMeetingReason reason, bool ended)
{
    if (me_)
        users_.erase(std::remove(users_.begin(), users_.end(), me_), users_.end());
    me_.reset();
    activeSpeaker_ = 0;
    ++activeSpeakerCheck_;
    spotlight_.clear();
    pinnedFirst_.clear();
    pinnedSecond_.clear();
    hostOrder_.clear();
    lastOrder_.clear();
    if (ended)
        users_.clear();
    setStatus(MivoSDKMeetingStatus_Ended, MivoSDKMeetingError_Success, reason);
}

void SimMeeting::dropConnection(bool reconnects, std::optional<mivo::Duration> after)
{
    if (!me_ || status_ != MivoSDKMeetingStatus_InMeeting)
        return;
    simLog(3, QStringLiteral("connection dropped"));
    ++activeSpeakerCheck_;
    setStatus(MivoSDKMeetingStatus_Reconnecting);
    scheduleScript(after.value_or(config_.reconnectDelay), [this, reconnects]() {
        if (!me_ || status_ != MivoSDKMeetingStatus_Reconnecting)
            return;
        if (!reconnects) {
            users_.erase(std::remove(users_.begin(), users_.end(), me_), users_.end());
            me_.reset();
            activeSpeaker_ = 0;
            spotlight_.clear();
            pinnedFirst_.clear();
            pinnedSecond_.clear();
            setStatus(MivoSDKMeetingStatus_Failed, MivoSDKMeetingError_ReconnectFailed);
            return;
        }
        simLog(3, QStringLiteral("connection restored"));
        if (config_.reconnectRenewsUserIDs)
            renewUserIDs();
        setStatus(MivoSDKMeetingStatus_InMeeting);
        announceRoster();
    });
}

void SimMeeting::renewUserIDs()
{
    std::map<MivoSDKUserID, MivoSDKUserID> renewed;
    for (auto& u : users_) {
        if (u == me_)
            continue;
        // A fresh info object: one the program still holds keeps the old id.
        auto fresh = std::make_shared<SimUser>(*u);
        fresh->userID = nextUserID();
        renewed[u->userID] = fresh->userID;
        u = fresh;
    }
    auto follow = [&renewed](MivoSDKUserID& id) {
        if (auto it = renewed.find(id); it != renewed.end())
            id = it->second;
    };
    for (auto* list : {&spotlight_, &pinnedFirst_, &pinnedSecond_, &hostOrder_})
        for (auto& id : *list)
            follow(id);
    follow(activeSpeaker_);
    lastOrder_.clear();
    simLog(3, QStringLiteral("%1 participants are back under new ids").arg(renewed.size()));
}

// What a participant's going takes with it: layouts, talking, video order and
// the active speaker. `reportLeave` tells the meeting's delegates it left;
// otherwise they only hear that the id's info changed (a lost connection).
void SimMeeting::takeOutOfMeeting(MivoSDKUserID id, bool wasTalking, bool live, bool reportLeave)
{
    if (live) {
        removeFromLayouts(id);
        if (reportLeave)
            toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onUserLeft({id}); });
        else
            toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onUserNamesChanged({id}); });
        if (wasTalking)
            talkingChanged();
        videoOrderChanged();
    } else {
        erase(spotlight_, id);
        erase(pinnedFirst_, id);
        erase(pinnedSecond_, id);
    }
    if (activeSpeaker_ == id) {
        activeSpeaker_ = 0;
        if (live)
            evaluateActiveSpeaker();
    }
}

bool SimMeeting::dropUserConnection(MivoSDKUserID id, std::optional<mivo::Duration> rejoinAfter)
{
    auto u = user(id);
    if (!u || u == me_ || u->inWaitingRoom)
        return false;
    simLog(3, QStringLiteral("user {E}%1{/E} lost the connection").arg(id));
    users_.erase(std::remove(users_.begin(), users_.end(), u), users_.end());
    const bool live = me_ && status_ == MivoSDKMeetingStatus_InMeeting;
    // No leave event: the meeting only reports that the id's info changed.
    takeOutOfMeeting(id, u->talking, live, false);
    auto returning = std::make_shared<SimUser>(*u);
    returning->talking = false;
    returning->sharing = false;
    scheduleScript(rejoinAfter.value_or(config_.reconnectDelay), [this, returning]() { rejoinAfterDrop(returning); });
    return true;
}

void SimMeeting::rejoinAfterDrop(const SimUserPtr& returning)
{
    returning->userID = nextUserID();
    // One host at a time: someone may have taken the role meanwhile.
    if (returning->role == UserRole_Host && std::any_of(users_.begin(), users_.end(), [](const SimUserPtr& o) {
            return o->role == UserRole_Host;
        }))
        returning->role = UserRole_CoHost;
    users_.push_back(returning);
    simLog(3, QStringLiteral("user is back as {E}%1{/E}").arg(returning->userID));
    hostArrived();
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting) {
        std::vector<MivoSDKUserInfoPtr> joined{returning};
        toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
        videoOrderChanged();
    }
}

void SimMeeting::endMeeting(EndMeetingReason reason)
{
    const bool kicked = reason == EndMeetingReason_KickByHost;
    if (pending_ != Pending::None) {
        pending_ = Pending::None;
        leaveLocal(reason, !kicked);
        return;
    }
    if (me_ && (inMeetingStatus(status_) || status_ == MivoSDKMeetingStatus_Reconnecting)) {
        simLog(3, QStringLiteral("meeting ends: %1").arg(EndMeetingReasonDescription(reason)));
        leaveLocal(reason, !kicked);
    } else if (!kicked) {
        users_.clear();
    }
}

std::optional<QString> SimMeeting::getMeetingProperty(MeetingPropertyCmd command) const
{
    if (!me_)
        return std::nullopt;
    switch (command) {
    case MeetingPropertyCmd_MeetingNumber:
    case MeetingPropertyCmd_MeetingID: return currentMeetingNumber_;
    case MeetingPropertyCmd_Topic: return topic_.isEmpty() ? std::nullopt : std::optional<QString>(topic_);
    case MeetingPropertyCmd_MeetingPassword: return passcode_;
    case MeetingPropertyCmd_JoinMeetingUrl:
        return QStringLiteral("https://meet.mivo.example/j/%1").arg(currentMeetingNumber_);
    default: return std::nullopt;
    }
}

MivoSDKMeetingType SimMeeting::getMeetingType() const
{
    return me_ ? MivoSDKMeetingType_Normal : MivoSDKMeetingType_None;
}

MivoSDKError SimMeeting::setVideoWallView(bool wall)
{
    if (!me_)
        return MivoSDKError_NotInMeeting;
    videoWall_ = wall;
    return MivoSDKError_Success;
}

// ---------------------------------------------------------------- scripting

MivoSDKUserID SimMeeting::addUser(const SimUserSpec& spec)
{
    auto u = std::make_shared<SimUser>();
    u->userID = nextUserID();
    u->name = spec.name;
    u->persistentId = spec.persistentId ? spec.persistentId : std::optional<QString>(nextPersistentId());
    u->role = spec.role;
    // One host at a time: a second host enters as co-host.
    if (u->role == UserRole_Host)
        for (const auto& other : users_)
            if (other->role == UserRole_Host)
                u->role = UserRole_CoHost;
    u->audioStatus = spec.audioUnmuted ? MivoSDKAudioStatus_Audio_UnMuted : MivoSDKAudioStatus_Audio_Muted;
    u->audioType = spec.audioType;
    u->videoOn = spec.videoOn;
    u->handRaised = spec.handRaised;
    u->supportTalkback = spec.supportTalkback;
    u->inWaitingRoom = spec.inWaitingRoom || (waitingRoomOnEntry_ && me_);
    if (spec.nameArrivesAfter > mivo::Duration::zero()) {
        u->name.reset();
        std::weak_ptr<SimUser> weak = u;
        const QString name = spec.name;
        scheduleScript(spec.nameArrivesAfter, [this, weak, name]() {
            if (auto late = weak.lock(); late && !late->name && user(late->userID))
                renameUser(late->userID, name);
        });
    }
    users_.push_back(u);
    hostArrived();
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting) {
        const auto id = u->userID;
        if (u->inWaitingRoom) {
            toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserJoinWaitingRoom(id); });
        } else {
            std::vector<MivoSDKUserInfoPtr> joined{u};
            toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
            videoOrderChanged();
        }
    }
    return u->userID;
}

bool SimMeeting::hostPresent() const
{
    return std::any_of(users_.begin(), users_.end(),
                       [](const SimUserPtr& u) { return u->role == UserRole_Host && !u->inWaitingRoom && !u->isSelf; });
}

void SimMeeting::hostArrived()
{
    if (pending_ != Pending::WaitingForHost || !hostPresent())
        return;
    if (localWaitingRoom_) {
        pending_ = Pending::WaitingRoom;
        setStatus(MivoSDKMeetingStatus_InWaitingRoom);
        return;
    }
    pending_ = Pending::None;
    enterMeeting(false, pendingName_);
}

bool SimMeeting::admitLocalUser()
{
    if (pending_ != Pending::WaitingRoom)
        return false;
    pending_ = Pending::None;
    enterMeeting(false, pendingName_);
    return true;
}

bool SimMeeting::removeUser(MivoSDKUserID id)
{
    auto u = user(id);
    if (!u || u == me_)
        return false;
    users_.erase(std::remove(users_.begin(), users_.end(), u), users_.end());
    const bool live = me_ && status_ == MivoSDKMeetingStatus_InMeeting;
    if (u->inWaitingRoom) {
        if (live)
            toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserLeftWaitingRoom(id); });
        return true;
    }
    takeOutOfMeeting(id, u->talking, live, true);
    return true;
}

bool SimMeeting::renameUser(MivoSDKUserID id, const QString& name)
{
    auto u = user(id);
    if (!u)
        return false;
    u->name = name;
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting) {
        if (u->inWaitingRoom)
            toWaitingRoom([id, name](MivoSDKWaitingRoomControllerDelegate& d) { d.onWaitingRoomUserNameChanged(id, name); });
        else
            toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onUserNamesChanged({id}); });
    }
    return true;
}

bool SimMeeting::setTalking(MivoSDKUserID id, bool talking)
{
    auto u = id == 0 ? me_ : user(id);
    if (!u || u->inWaitingRoom)
        return false;
    if (u->talking == talking)
        return true;
    u->talking = talking;
    u->talkingSince = mivo::Clock::shared().now();
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting)
        talkingChanged();
    return true;
}

void SimMeeting::talkingChanged()
{
    MivoSDKUserIDList talking;
    for (const auto& u : participants())
        if (u->talking)
            talking.push_back(u->userID);
    toActions([talking](MivoSDKMeetingActionControllerDelegate& d) { d.onUserActiveAudioChange(talking); });
    evaluateActiveSpeaker();
}

void SimMeeting::evaluateActiveSpeaker()
{
    if (!me_ || status_ != MivoSDKMeetingStatus_InMeeting)
        return;
    const auto now = mivo::Clock::shared().now();
    if (auto current = resolve(activeSpeaker_); activeSpeaker_ != 0 && current && current->talking)
        return; // the active speaker keeps the floor while talking
    SimUserPtr best;
    std::optional<mivo::TimePoint> nextDue;
    for (const auto& u : participants()) {
        if (!u->talking)
            continue;
        const auto due = u->talkingSince + config_.activeSpeakerDelay;
        if (due <= now) {
            if (!best || u->talkingSince < best->talkingSince)
                best = u;
        } else if (!nextDue || due < *nextDue) {
            nextDue = due;
        }
    }
    if (best) {
        if (best->userID != activeSpeaker_) {
            activeSpeaker_ = best->userID;
            const auto id = activeSpeaker_;
            toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onActiveSpeakerVideoUserChanged(id); });
        }
        ++activeSpeakerCheck_;
    } else if (nextDue) {
        const auto check = ++activeSpeakerCheck_;
        scheduleScript(*nextDue - now, [this, check]() {
            if (check == activeSpeakerCheck_)
                evaluateActiveSpeaker();
        });
    }
}

bool SimMeeting::setHandRaised(MivoSDKUserID id, bool raised)
{
    auto u = id == 0 ? me_ : user(id);
    if (!u)
        return false;
    if (u->handRaised == raised)
        return true;
    u->handRaised = raised;
    const auto uid = u->userID;
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting && !u->inWaitingRoom)
        toActions([raised, uid](MivoSDKMeetingActionControllerDelegate& d) { d.onLowOrRaiseHandStatusChange(raised, uid); });
    return true;
}

bool SimMeeting::setRole(MivoSDKUserID id, UserRole role)
{
    auto u = id == 0 ? me_ : user(id);
    if (!u)
        return false;
    const UserRole before = u->role;
    if (before == role)
        return true;
    const auto uid = u->userID;
    const bool live = me_ && status_ == MivoSDKMeetingStatus_InMeeting;
    if (role == UserRole_Host) {
        for (auto& other : users_)
            if (other != u && other->role == UserRole_Host)
                other->role = UserRole_Attendee;
        u->role = role;
        if (live)
            toActions([uid](MivoSDKMeetingActionControllerDelegate& d) { d.onHostChange(uid); });
        hostArrived();
        return true;
    }
    u->role = role;
    if (!live)
        return true;
    if (role == UserRole_CoHost)
        toActions([uid](MivoSDKMeetingActionControllerDelegate& d) { d.onMeetingCoHostChanged(uid, true); });
    else if (before == UserRole_CoHost)
        toActions([uid](MivoSDKMeetingActionControllerDelegate& d) { d.onMeetingCoHostChanged(uid, false); });
    if (role != UserRole_CoHost)
        toActions([uid, role](MivoSDKMeetingActionControllerDelegate& d) { d.onUserRoleChanged(uid, role); });
    return true;
}

void SimMeeting::emitAudio(const std::vector<SimUserPtr>& list)
{
    if (list.empty())
        return;
    std::vector<MivoSDKUserAudioStatus> statuses;
    for (const auto& u : list)
        statuses.emplace_back(u->userID, u->audioStatus, u->audioType);
    toActions([statuses](MivoSDKMeetingActionControllerDelegate& d) { d.onUserAudioStatusChange(statuses); });
}

bool SimMeeting::setAudioUnmuted(MivoSDKUserID id, bool unmuted)
{
    auto u = id == 0 ? me_ : user(id);
    if (!u)
        return false;
    u->audioStatus = unmuted ? MivoSDKAudioStatus_Audio_UnMuted : MivoSDKAudioStatus_Audio_Muted;
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting && !u->inWaitingRoom)
        emitAudio({u});
    if (!unmuted && u->talking)
        setTalking(u->userID, false);
    return true;
}

bool SimMeeting::setVideoOn(MivoSDKUserID id, bool on)
{
    auto u = id == 0 ? me_ : user(id);
    if (!u)
        return false;
    if (u->videoOn == on)
        return true;
    u->videoOn = on;
    const auto uid = u->userID;
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting && !u->inWaitingRoom) {
        const auto status = on ? MivoSDKVideoStatus_On : MivoSDKVideoStatus_Off;
        toActions([status, uid](MivoSDKMeetingActionControllerDelegate& d) { d.onVideoStatusChange(status, uid); });
    }
    return true;
}

bool SimMeeting::setSharing(MivoSDKUserID id, bool sharing)
{
    auto u = user(id);
    if (!u || u->inWaitingRoom)
        return false;
    u->sharing = sharing;
    simLog(4, QStringLiteral("user %1 %2 sharing").arg(id).arg(sharing ? QStringLiteral("starts") : QStringLiteral("stops")));
    return true;
}

bool SimMeeting::sendChat(MivoSDKUserID id, const QString& text)
{
    auto u = user(id);
    if (!u)
        return false;
    chatLog_.append(u->name.value_or(QString()) + QStringLiteral(": ") + text);
    return true;
}

void SimMeeting::hostAsksUnmute()
{
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting)
        toActions([](MivoSDKMeetingActionControllerDelegate& d) { d.onHostAskUnmute(); });
}

void SimMeeting::hostAsksStartVideo()
{
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting)
        toActions([](MivoSDKMeetingActionControllerDelegate& d) { d.onHostAskStartVideo(); });
}

void SimMeeting::setVideoOrder(const MivoSDKUserIDList& order)
{
    hostOrder_ = order;
    if (me_ && status_ == MivoSDKMeetingStatus_InMeeting) {
        const auto now = videoOrder();
        toActions([now](MivoSDKMeetingActionControllerDelegate& d) { d.onHostVideoOrderUpdated(now); });
        videoOrderChanged();
    }
}

void SimMeeting::videoOrderChanged()
{
    if (!me_ || status_ != MivoSDKMeetingStatus_InMeeting)
        return;
    auto order = videoOrder();
    if (order == lastOrder_)
        return;
    lastOrder_ = order;
    toActions([order](MivoSDKMeetingActionControllerDelegate& d) { d.onLocalVideoOrderUpdated(order); });
}

void SimMeeting::spotlightChanged()
{
    std::optional<MivoSDKUserIDList> list;
    if (!spotlight_.empty())
        list = spotlight_;
    toActions([list](MivoSDKMeetingActionControllerDelegate& d) { d.onSpotlightVideoUserChange(list); });
}

void SimMeeting::removeFromLayouts(MivoSDKUserID id)
{
    if (erase(spotlight_, id))
        spotlightChanged();
    erase(pinnedFirst_, id);
    erase(pinnedSecond_, id);
}

void SimMeeting::injectResult(MivoSDKError code, int count, const QString& call)
{
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    injections_.push_back({code, count, call});
}

void SimMeeting::failNextJoin(MivoSDKMeetingError error)
{
    std::lock_guard lock(mutex_);
    failNextJoin_ = error;
}

// ---------------------------------------------------------------- action controller

MivoSDKUserInfoPtr SimMeeting::getMyself() { return me_; }

MivoSDKUserInfoPtr SimMeeting::getUserByUserID(MivoSDKUserID userID)
{
    if (!me_)
        return nullptr;
    return resolve(userID);
}

std::optional<MivoSDKUserIDList> SimMeeting::getParticipantsList()
{
    if (!me_ || !inMeetingStatus(status_))
        return std::nullopt;
    MivoSDKUserIDList ids;
    for (const auto& u : participants())
        ids.push_back(u->userID);
    return ids;
}

MivoSDKError SimMeeting::actionMeetingWithCmd(ActionMeetingCmd cmd, MivoSDKUserID userID, bool)
{
    if (auto err = precheck("actionMeetingWithCmd", true, true))
        return *err;
    switch (cmd) {
    case ActionMeetingCmd_EnableUnmuteBySelf:
    case ActionMeetingCmd_DisableUnmuteBySelf: {
        if (!myselfHasHostPriv())
            return MivoSDKError_NoPermission;
        allowUnmuteSelf_ = cmd == ActionMeetingCmd_EnableUnmuteBySelf;
        const bool allow = allowUnmuteSelf_;
        toActions([allow](MivoSDKMeetingActionControllerDelegate& d) { d.onAllowParticipantsUnmuteSelfNotification(allow); });
        return MivoSDKError_Success;
    }
    case ActionMeetingCmd_MuteAll:
    case ActionMeetingCmd_UnmuteAll: {
        if (!myselfHasHostPriv())
            return MivoSDKError_NoPermission;
        const bool mute = cmd == ActionMeetingCmd_MuteAll;
        std::vector<SimUserPtr> changed;
        for (const auto& u : participants()) {
            if (u == me_ || u->role == UserRole_Host)
                continue;
            if (mute) {
                u->audioStatus = MivoSDKAudioStatus_Audio_MutedAll_ByHost;
                u->talking = false;
                changed.push_back(u);
            }
        }
        if (mute) {
            emitAudio(changed);
            talkingChanged();
        } else if (config_.remoteUsersComply) {
            scheduleScript(config_.remoteComplyDelay, [this]() {
                std::vector<SimUserPtr> unmuted;
                for (const auto& u : participants()) {
                    if (u == me_ || u->role == UserRole_Host)
                        continue;
                    u->audioStatus = MivoSDKAudioStatus_Audio_UnMutedAll_ByHost;
                    unmuted.push_back(u);
                }
                if (me_ && status_ == MivoSDKMeetingStatus_InMeeting)
                    emitAudio(unmuted);
            });
        }
        return MivoSDKError_Success;
    }
    default: break;
    }

    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    const bool self = target == me_;
    if (!self && !myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    const auto uid = target->userID;
    switch (cmd) {
    case ActionMeetingCmd_MuteVideo:
        setVideoOn(uid, false);
        return MivoSDKError_Success;
    case ActionMeetingCmd_UnMuteVideo:
        if (self) {
            setVideoOn(uid, true);
        } else if (config_.remoteUsersComply) {
            // A host can only ask; the simulated user agrees a moment later.
            scheduleScript(config_.remoteComplyDelay, [this, uid]() { setVideoOn(uid, true); });
        }
        return MivoSDKError_Success;
    case ActionMeetingCmd_MuteAudio:
        target->audioStatus = self ? MivoSDKAudioStatus_Audio_Muted : MivoSDKAudioStatus_Audio_Muted_ByHost;
        emitAudio({target});
        if (target->talking)
            setTalking(uid, false);
        return MivoSDKError_Success;
    case ActionMeetingCmd_UnMuteAudio:
        if (self) {
            if (!allowUnmuteSelf_ && !myselfHasHostPriv())
                return MivoSDKError_NoPermission;
            target->audioStatus = MivoSDKAudioStatus_Audio_UnMuted;
            emitAudio({target});
        } else if (config_.remoteUsersComply) {
            scheduleScript(config_.remoteComplyDelay, [this, uid]() {
                auto u = resolve(uid);
                if (!u || u == me_)
                    return;
                u->audioStatus = MivoSDKAudioStatus_Audio_UnMuted_ByHost;
                if (me_ && status_ == MivoSDKMeetingStatus_InMeeting)
                    emitAudio({u});
            });
        }
        return MivoSDKError_Success;
    default:
        return MivoSDKError_InvalidParameter;
    }
}

MivoSDKError SimMeeting::stopIncomingAudio(bool)
{
    if (auto err = precheck("stopIncomingAudio", true, true))
        return *err;
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::stopIncomingVideo(bool)
{
    if (auto err = precheck("stopIncomingVideo", true, true))
        return *err;
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::makeHost(MivoSDKUserID userID)
{
    if (auto err = precheck("makeHost", true, true))
        return *err;
    if (!myselfIsHost())
        return MivoSDKError_NoPermission;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == me_)
        return MivoSDKError_Success;
    setRole(target->userID, UserRole_Host);
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::assignCoHost(MivoSDKUserID userID)
{
    if (auto err = precheck("assignCoHost", true, true))
        return *err;
    if (!myselfIsHost())
        return MivoSDKError_NoPermission;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == me_ || target->role == UserRole_Host)
        return MivoSDKError_WrongUsage;
    setRole(target->userID, UserRole_CoHost);
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::revokeCoHost(MivoSDKUserID userID)
{
    if (auto err = precheck("revokeCoHost", true, true))
        return *err;
    if (!myselfIsHost())
        return MivoSDKError_NoPermission;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target->role != UserRole_CoHost)
        return MivoSDKError_WrongUsage;
    setRole(target->userID, UserRole_Attendee);
    return MivoSDKError_Success;
}

bool SimMeeting::canReclaimHost()
{
    return me_ && status_ == MivoSDKMeetingStatus_InMeeting && me_->role != UserRole_Host && startedByMe_;
}

MivoSDKError SimMeeting::reclaimHost()
{
    if (auto err = precheck("reclaimHost", true, true))
        return *err;
    if (!canReclaimHost())
        return MivoSDKError_NoPermission;
    setRole(me_->userID, UserRole_Host);
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::expelUser(MivoSDKUserID userID)
{
    if (auto err = precheck("expelUser", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target == me_)
        return MivoSDKError_WrongUsage;
    if (target->role == UserRole_Host)
        return MivoSDKError_NoPermission;
    removeUser(target->userID);
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::changeUserName(MivoSDKUserID userID, const QString& newName)
{
    if (auto err = precheck("changeUserName", true, true))
        return *err;
    auto target = resolve(userID);
    if (!target || newName.trimmed().isEmpty())
        return MivoSDKError_InvalidParameter;
    if (target != me_ && !myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    renameUser(target->userID, newName);
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::raiseHand(bool raise, MivoSDKUserID userID)
{
    if (auto err = precheck("raiseHand", true, true))
        return *err;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target != me_) {
        // Nobody raises another user's hand; lowering it needs rights.
        if (raise || !myselfHasHostPriv())
            return MivoSDKError_NoPermission;
    }
    setHandRaised(target->userID, raise);
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::lowerAllHands(bool)
{
    if (auto err = precheck("lowerAllHands", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    for (const auto& u : participants())
        if (u->handRaised)
            setHandRaised(u->userID, false);
    toActions([](MivoSDKMeetingActionControllerDelegate& d) { d.onAllHandsLowered(); });
    return MivoSDKError_Success;
}

// ---------------------------------------------------------------- spotlight and pins

MivoSDKError SimMeeting::canSpotlight(MivoSDKUserID userID, MivoSDKSpotlightResult* result)
{
    if (result)
        *result = MivoSDKSpotlightResult_Unknown;
    if (auto err = precheck("canSpotlight", true, true))
        return *err;
    MivoSDKSpotlightResult r = MivoSDKSpotlightResult_Success;
    auto target = resolve(userID);
    if (!myselfHasHostPriv())
        r = MivoSDKSpotlightResult_Fail_NoPrivilegeToSpotlight;
    else if (!target)
        r = MivoSDKSpotlightResult_Fail_UserCannotBeSpotlighted;
    else if (participants().size() < 2)
        r = MivoSDKSpotlightResult_Fail_NotEnoughUsers;
    else if (!target->videoOn)
        r = MivoSDKSpotlightResult_Fail_UserWithoutVideo;
    else if (spotlight_.size() >= kMivoSDKMaxSpotlightedUsers && !contains(spotlight_, target->userID))
        r = MivoSDKSpotlightResult_Fail_ToMuchSpotlightedUsers;
    if (result)
        *result = r;
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::spotlightVideo(MivoSDKUserID userID)
{
    if (auto err = precheck("spotlightVideo", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (contains(spotlight_, target->userID))
        return MivoSDKError_Success;
    if (participants().size() < 2 || !target->videoOn || spotlight_.size() >= kMivoSDKMaxSpotlightedUsers)
        return MivoSDKError_WrongUsage;
    spotlight_.push_back(target->userID);
    spotlightChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::unSpotlightVideo(MivoSDKUserID userID)
{
    if (auto err = precheck("unSpotlightVideo", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (!erase(spotlight_, target->userID))
        return MivoSDKError_WrongUsage;
    spotlightChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::unSpotlightAllVideos()
{
    if (auto err = precheck("unSpotlightAllVideos", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    if (!spotlight_.empty()) {
        spotlight_.clear();
        spotlightChanged();
    }
    return MivoSDKError_Success;
}

std::optional<MivoSDKUserIDList> SimMeeting::getSpotlightedUserList()
{
    if (!me_)
        return std::nullopt;
    return spotlight_;
}

MivoSDKError SimMeeting::canPinToFirstView(MivoSDKUserID userID, MivoSDKPinResult* result)
{
    if (result)
        *result = MivoSDKPinResult_Unknown;
    if (auto err = precheck("canPinToFirstView", true, true))
        return *err;
    MivoSDKPinResult r = MivoSDKPinResult_Success;
    auto target = resolve(userID);
    if (!target)
        r = MivoSDKPinResult_Fail_UserCannotBePinned;
    else if (participants().size() < 2)
        r = MivoSDKPinResult_Fail_NotEnoughUsers;
    else if (pinnedFirst_.size() >= kMivoSDKMaxPinnedUsersFirstView && !contains(pinnedFirst_, target->userID))
        r = MivoSDKPinResult_Fail_ToMuchPinnedUsers;
    if (result)
        *result = r;
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::canPinToSecondView(MivoSDKUserID userID, MivoSDKPinResult* result)
{
    if (result)
        *result = MivoSDKPinResult_Unknown;
    if (auto err = precheck("canPinToSecondView", true, true))
        return *err;
    MivoSDKPinResult r = MivoSDKPinResult_Success;
    auto target = resolve(userID);
    if (!config_.secondViewSupported)
        r = MivoSDKPinResult_Fail_VideoModeDoNotSupport;
    else if (!target)
        r = MivoSDKPinResult_Fail_UserCannotBePinned;
    else if (participants().size() < 2)
        r = MivoSDKPinResult_Fail_NotEnoughUsers;
    if (result)
        *result = r;
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::pinVideoToFirstView(MivoSDKUserID userID)
{
    if (auto err = precheck("pinVideoToFirstView", true, true))
        return *err;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (contains(pinnedFirst_, target->userID))
        return MivoSDKError_Success;
    if (participants().size() < 2 || pinnedFirst_.size() >= kMivoSDKMaxPinnedUsersFirstView)
        return MivoSDKError_WrongUsage;
    pinnedFirst_.push_back(target->userID);
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::unPinVideoFromFirstView(MivoSDKUserID userID)
{
    if (auto err = precheck("unPinVideoFromFirstView", true, true))
        return *err;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    return erase(pinnedFirst_, target->userID) ? MivoSDKError_Success : MivoSDKError_WrongUsage;
}

MivoSDKError SimMeeting::unPinAllVideosFromFirstView()
{
    if (auto err = precheck("unPinAllVideosFromFirstView", true, true))
        return *err;
    pinnedFirst_.clear();
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::pinVideoToSecondView(MivoSDKUserID userID)
{
    if (auto err = precheck("pinVideoToSecondView", true, true))
        return *err;
    if (!config_.secondViewSupported)
        return MivoSDKError_UnSupportedFeature;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (participants().size() < 2)
        return MivoSDKError_WrongUsage;
    // The second view shows one user: a pin replaces the previous one.
    pinnedSecond_ = {target->userID};
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::unPinVideoFromSecondView(MivoSDKUserID userID)
{
    if (auto err = precheck("unPinVideoFromSecondView", true, true))
        return *err;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    return erase(pinnedSecond_, target->userID) ? MivoSDKError_Success : MivoSDKError_WrongUsage;
}

std::optional<MivoSDKUserIDList> SimMeeting::getPinnedUserListFromFirstView()
{
    if (!me_)
        return std::nullopt;
    return pinnedFirst_;
}

std::optional<MivoSDKUserIDList> SimMeeting::getPinnedUserListFromSecondView()
{
    if (!me_)
        return std::nullopt;
    return pinnedSecond_;
}

std::optional<MivoSDKUserIDList> SimMeeting::getLocalVideoOrderList()
{
    if (!me_ || !inMeetingStatus(status_))
        return std::nullopt;
    return videoOrder();
}

// ---------------------------------------------------------------- waiting room

MivoSDKError SimMeeting::enableWaitingRoomOnEntry(bool enable)
{
    if (auto err = precheck("enableWaitingRoomOnEntry", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    waitingRoomOnEntry_ = enable;
    toWaitingRoom([enable](MivoSDKWaitingRoomControllerDelegate& d) { d.onWaitingRoomActiveChange(enable); });
    return MivoSDKError_Success;
}

std::optional<MivoSDKUserIDList> SimMeeting::getWaitRoomUserList()
{
    if (!me_)
        return std::nullopt;
    MivoSDKUserIDList ids;
    for (const auto& u : waitingRoom())
        ids.push_back(u->userID);
    return ids;
}

MivoSDKUserInfoPtr SimMeeting::getWaitingRoomUserInfo(MivoSDKUserID userID)
{
    if (!me_)
        return nullptr;
    auto u = user(userID);
    return u && u->inWaitingRoom ? u : nullptr;
}

MivoSDKError SimMeeting::admitToMeeting(MivoSDKUserID userID)
{
    if (auto err = precheck("admitToMeeting", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    auto u = user(userID);
    if (!u || !u->inWaitingRoom)
        return MivoSDKError_InvalidParameter;
    u->inWaitingRoom = false;
    // Admitted users enter at the end of the join order.
    users_.erase(std::remove(users_.begin(), users_.end(), u), users_.end());
    users_.push_back(u);
    toWaitingRoom([userID](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserLeftWaitingRoom(userID); });
    std::vector<MivoSDKUserInfoPtr> joined{u};
    toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
    videoOrderChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::admitAllToMeeting()
{
    if (auto err = precheck("admitAllToMeeting", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    for (const auto& u : waitingRoom()) {
        u->inWaitingRoom = false;
        const auto id = u->userID;
        toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserLeftWaitingRoom(id); });
        std::vector<MivoSDKUserInfoPtr> joined{u};
        toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
    }
    videoOrderChanged();
    return MivoSDKError_Success;
}

MivoSDKError SimMeeting::putIntoWaitingRoom(MivoSDKUserID userID)
{
    if (auto err = precheck("putIntoWaitingRoom", true, true))
        return *err;
    if (!myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    auto u = resolve(userID);
    if (!u || u == me_)
        return MivoSDKError_InvalidParameter;
    if (u->role == UserRole_Host)
        return MivoSDKError_NoPermission;
    const bool wasTalking = u->talking;
    u->talking = false;
    u->inWaitingRoom = true;
    removeFromLayouts(userID);
    toActions([userID](MivoSDKMeetingActionControllerDelegate& d) { d.onUserLeft({userID}); });
    toWaitingRoom([userID](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserJoinWaitingRoom(userID); });
    if (wasTalking)
        talkingChanged();
    videoOrderChanged();
    if (activeSpeaker_ == userID)
        activeSpeaker_ = 0;
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim
