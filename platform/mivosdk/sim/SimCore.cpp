/*
 * Holds what the parts of a simulated meeting share: timed tasks, delivery to delegates, the
 * checks before a call, and id generation. A call goes through enter() or precheck(), and its
 * callbacks are then posted as clock tasks that die with the core. Tasks and the injection and
 * rate-limit lists have separate mutexes.
 */
#include "mivosdk/sim/SimCore.h"

#include "core/Logging.h"

#include <algorithm>

namespace mivosdk::sim {

void simLog(int level, const QString& text) { mivo::logMessage(level, QStringLiteral("[SimMeeting] ") + text); }

bool containsID(const MivoSDKUserIDList& list, MivoSDKUserID id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Removes every occurrence and tells whether there was one: 5 taken from {5, 7, 5} leaves {7} and
// gives true.
bool eraseID(MivoSDKUserIDList& list, MivoSDKUserID id)
{
    auto it = std::remove(list.begin(), list.end(), id);
    // Must be read before erase(), which invalidates the iterator.
    const bool changed = it != list.end();
    list.erase(it, list.end());
    return changed;
}

bool isInMeetingStatus(MivoSDKMeetingStatus s)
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

// The seed is read from config because c has been moved from by then; config must therefore stay
// declared before rng_.
SimCore::SimCore(SimConfig c) : config(std::move(c)), alive_(std::make_shared<bool>(true)), rng_(config.seed) {}

SimCore::~SimCore() { shutdown(); }

void SimCore::shutdown()
{
    cancelScheduled();
    // Tasks scheduled after this get an empty weak pointer and do nothing when they fire. A second
    // shutdown() has no effect.
    alive_.reset();
}

void SimCore::schedule(mivo::Duration delay, std::function<void()> fn)
{
    // The task is cancelled on the clock it was armed on, even when a test
    // has installed another clock since.
    auto clock = mivo::Clock::sharedPtr();
    // Held until the task is in the map. A task that fires at once on another thread waits here
    // and then finds its token; the clock must not run it inside schedule() itself.
    std::lock_guard lock(scheduledMutex_);
    const std::uint64_t token = ++lastScheduled_;
    std::weak_ptr<bool> alive = alive_;
    const auto id = clock->schedule(delay, mivo::Duration::zero(), [this, alive, token, fn = std::move(fn)]() {
        // Comes before any use of `this`, which may be gone by now.
        if (!alive.lock())
            return;
        {
            std::lock_guard lock(scheduledMutex_);
            if (scheduled_.erase(token) == 0)
                return; // cancelled after the clock took it up
        }
        // Runs with the lock released, so the task may schedule or cancel others.
        fn();
    });
    scheduled_.emplace(token, Scheduled{clock, id});
}

void SimCore::cancelScheduled()
{
    std::map<std::uint64_t, Scheduled> pending;
    {
        std::lock_guard lock(scheduledMutex_);
        pending.swap(scheduled_);
    }
    // The lock is free again, so a task waiting for it can go on, find its token gone and return.
    for (const auto& [token, task] : pending)
        if (auto clock = task.clock.lock())
            clock->cancel(task.id);
}

void SimCore::post(std::function<void()> fn) { schedule(mivo::Duration::zero(), std::move(fn)); }

void SimCore::toMeeting(std::function<void(MivoSDKMeetingServiceDelegate&)> fn)
{
    post([this, fn = std::move(fn)]() { meetingSlot.deliver(fn); });
}

void SimCore::toActions(std::function<void(MivoSDKMeetingActionControllerDelegate&)> fn)
{
    post([this, fn = std::move(fn)]() { actionSlot.deliver(fn); });
}

void SimCore::toWaitingRoom(std::function<void(MivoSDKWaitingRoomControllerDelegate&)> fn)
{
    post([this, fn = std::move(fn)]() { waitingRoomSlot.deliver(fn); });
}

void SimCore::injectResult(MivoSDKError code, int count, const QString& call)
{
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    injections_.push_back({code, count, call});
}

std::optional<MivoSDKError> SimCore::takeInjection(const char* call)
{
    std::lock_guard lock(mutex_);
    // The first match in order of injection wins, and an entry with no call name matches any call.
    // One injected with count 2 answers two calls and is then removed.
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

void SimCore::setRateLimit(int calls, mivo::Duration window)
{
    std::lock_guard lock(mutex_);
    config.rateLimitCalls = calls;
    config.rateLimitWindow = window;
    recentCalls_.clear();
}

std::optional<MivoSDKError> SimCore::precheck(const char* call, bool needsMeeting, bool rateLimited)
{
    // An injected result comes before all other checks and is used up even when the SDK is not
    // initialized.
    if (auto injected = takeInjection(call))
        return injected;
    if (!initialized)
        return MivoSDKError_Uninitialize;
    if (needsMeeting && (!me || !isInMeetingStatus(status.load())))
        return MivoSDKError_NotInMeeting;
    if (rateLimited && config.rateLimitCalls > 0) {
        std::lock_guard lock(mutex_);
        const auto now = mivo::Clock::shared().now();
        // With 2 calls per 1000 ms, calls at 0 and 100 pass, one at 500 is refused and not
        // recorded, and one at 1000 passes because the entry at 0 has expired.
        while (!recentCalls_.empty() && recentCalls_.front() <= now - config.rateLimitWindow)
            recentCalls_.pop_front();
        if (int(recentCalls_.size()) >= config.rateLimitCalls)
            return MivoSDKError_TooFrequentCall;
        recentCalls_.push_back(now);
    }
    return std::nullopt;
}

std::optional<MivoSDKError> SimCore::enter(const char* call, Needs needs)
{
    // Runs before the rights check, so a call refused for lack of rights still counts towards the
    // rate limit.
    if (auto err = precheck(call, needs.meeting, needs.rateLimited))
        return err;
    switch (needs.right) {
    case Right::None: break;
    case Right::HostOrCoHost:
        if (!myselfHasHostPriv())
            return MivoSDKError_NoPermission;
        break;
    case Right::Host:
        if (!myselfIsHost())
            return MivoSDKError_NoPermission;
        break;
    }
    return std::nullopt;
}

bool SimCore::myselfHasHostPriv() const
{
    return me && (me->role == UserRole_Host || me->role == UserRole_CoHost);
}

bool SimCore::myselfIsHost() const { return me && me->role == UserRole_Host; }

QString SimCore::nextPersistentId()
{
    QString id;
    // Four numbers of 8 padded hex digits give 32, cut below into groups of 8, 4, 4, 4 and 12. The
    // same seed gives the same ids.
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(quint32(rng_()), 8, 16, QLatin1Char('0')).toUpper();
    return id.left(8) + QLatin1Char('-') + id.mid(8, 4) + QLatin1Char('-') + id.mid(12, 4) + QLatin1Char('-') + id.mid(16, 4)
        + QLatin1Char('-') + id.mid(20, 12);
}

MivoSDKUserID SimCore::nextUserID()
{
    lastUserID_ += 1024;
    return lastUserID_;
}

void SimCore::reseed(std::uint32_t seed)
{
    // User ids do not come from rng_, so their sequence continues unchanged.
    config.seed = seed;
    rng_.seed(seed);
}

void SimCore::setRawDataRightHeld(bool held)
{
    if (held == rawDataRightHeld_)
        return;
    rawDataRightHeld_ = held;
    // Called on a change only, after the new value is stored.
    if (rawDataRightHook)
        rawDataRightHook(held);
}

} // namespace mivosdk::sim
