// Pins of the first and second view, spotlights, and the spotlight throttle
// that spaces every spotlight action of the program out in time.

#include "features/meetingcontrol/MeetingStatusMgr.h"

#include "features/meetingcontrol/MeetingControlSdk.h"

#include "core/Logging.h"
#include "participants/ParticipantManager.h"

#include <QStringList>

#include <algorithm>

namespace mivo {

using namespace meetingcontrol;

namespace {

double secondsSince(TimePoint t) { return std::chrono::duration<double>(Clock::shared().now() - t).count(); }

template <class List>
QString listText(const List& list)
{
    QStringList parts;
    for (const auto v : list)
        parts << QString::number(v);
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Reads one of the SDK's user lists through a member pointer. Without a meeting controller, or
// when the SDK gives no list, the result is empty, so the toggles then take their adding branch.
MivoSDKUserIDList sdkList(std::optional<MivoSDKUserIDList> (MivoSDKMeetingActionController::*read)())
{
    auto* c = actions();
    return c ? (c->*read)().value_or(MivoSDKUserIDList{}) : MivoSDKUserIDList{};
}

bool listed(const MivoSDKUserIDList& list, std::uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

} // namespace

// ---------------------------------------------------------------- throttle

void MOSCMeetingStatusMgr::performOrQueueSpotlightCommand(std::function<void()> action)
{
    // The queue must be empty as well, or a new block would overtake those already waiting. With
    // the last action at 0 s and nothing waiting, a block at 0.9 s runs at once and one at 0.5 s
    // is queued.
    if (spotlightCommandQueue_.empty() && (!lastSpotlightCommand_ || secondsSince(*lastSpotlightCommand_) > kImmediateSpotlightGap)) {
        // Stamped before the block runs, so a further block requested from inside it already finds
        // a fresh stamp and waits.
        lastSpotlightCommand_ = Clock::shared().now();
        action();
        return;
    }
    spotlightCommandQueue_.push_back(std::move(action));
    if (!spotlightTimer_.isActive())
        spotlightTimer_.start(secondsF(kSpotlightTick), true, [this]() { spotlightTick(); });
}

// Runs at most one waiting block, oldest first. If the last action ran at 0 s and a block queued
// at 0.3 s started the timer, the tick at 1.3 s runs that block.
void MOSCMeetingStatusMgr::spotlightTick()
{
    if (spotlightCommandQueue_.empty())
        return;
    if (lastSpotlightCommand_ && !(secondsSince(*lastSpotlightCommand_) > kSpotlightTick))
        return;
    lastSpotlightCommand_ = Clock::shared().now();
    // Taken out of the queue before it runs, so a block that queues another or empties the queue
    // cannot destroy itself in mid-call.
    auto action = std::move(spotlightCommandQueue_.front());
    spotlightCommandQueue_.pop_front();
    action();
}

void MOSCMeetingStatusMgr::clearSpotlightQueue()
{
    // A spotlight asked for in a meeting that ended must not land in the next one.
    if (spotlightCommandQueue_.empty())
        return;
    logMessage(3, QStringLiteral("meeting ended - dropping %1 waiting spotlight commands").arg(spotlightCommandQueue_.size()));
    spotlightCommandQueue_.clear();
}

// Unspotlights bypass the block queue but share its time stamp. The guard is applied twice: here,
// to delay entry into the SDK queue, and again when the queued command runs.
void MOSCMeetingStatusMgr::queueGuardedUnspotlight(std::function<int()> call)
{
    // The timer and the SDK queue may run their lambdas after the manager is destroyed; the weak
    // pointer lets them find out before they touch a member.
    std::weak_ptr<bool> alive = alive_;
    // Right after a spotlight action the call would only be refused as too
    // frequent until the guard has passed, spending the queue's retries: it
    // joins the queue once the guard is over.
    if (lastSpotlightCommand_) {
        // An action 0.2 s ago leaves 0.3 s to wait, and the timer is set to 0.31 s so that it
        // fires just past the guard.
        const double wait = kUnspotlightGuard - secondsSince(*lastSpotlightCommand_);
        if (wait > 0) {
            // Goes through the whole method again, not straight to the SDK queue, since another
            // spotlight action may have renewed the stamp meanwhile.
            singleShot(secondsF(wait + 0.01), [this, alive, call = std::move(call)]() mutable {
                if (!alive.expired())
                    queueGuardedUnspotlight(std::move(call));
            });
            return;
        }
    }
    MOSCManager::shared().queueSDKComand(
        [this, alive, call = std::move(call)]() -> int {
            if (alive.expired())
                return call();
            // A spotlight action may have run while this command stood in the SDK queue. Answering
            // with the SDK's own code for too frequent calls leaves the repeat to the queue.
            if (lastSpotlightCommand_ && secondsSince(*lastSpotlightCommand_) < kUnspotlightGuard)
                return MivoSDKError_TooFrequentCall;
            // Also holds back spotlights: a block requested within 0.8 s of this unspotlight has
            // to wait.
            lastSpotlightCommand_ = Clock::shared().now();
            return call();
        },
        QStringLiteral("un spot lit user"), QStringLiteral("Failed to un spotlight user with error"));
}

// ---------------------------------------------------------------- pins

void MOSCMeetingStatusMgr::onOSCPin(std::uint32_t userId)
{
    // Resolved before anything is cleared, so a command without a target leaves the existing pins
    // in place.
    const auto id = resolveTarget(userId, QStringLiteral("pin"));
    if (!id)
        return;
    // Queued ahead of the new pin; the other way round it would remove that pin as well.
    onOSCClearPin();
    onOSCAddPin(*id);
}

void MOSCMeetingStatusMgr::onOSCUnPin(std::uint32_t userId)
{
    if (const auto id = resolveTarget(userId, QStringLiteral("unPin")))
        queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.unPinVideoFromFirstView(id); },
                    QStringLiteral("Un-pinned User"), QStringLiteral("Failed to un-pin user with error"));
}

void MOSCMeetingStatusMgr::onOSCAddPin(std::uint32_t userId)
{
    if (const auto id = resolveTarget(userId, QStringLiteral("addPin")))
        queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.pinVideoToFirstView(id); }, QStringLiteral("Pinned User"),
                    QStringLiteral("Failed to pin user with error"));
}

// Chooses by the SDK's list at this moment, not by commands still queued. Pinning here adds to the
// other pins, unlike onOSCTogglePin2, which replaces them.
void MOSCMeetingStatusMgr::onOSCTogglePin(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("togglePin"));
    if (!id)
        return;
    if (listed(sdkList(&MivoSDKMeetingActionController::getPinnedUserListFromFirstView), *id))
        onOSCUnPin(*id);
    else
        onOSCAddPin(*id);
}

void MOSCMeetingStatusMgr::onOSCClearPin()
{
    queueAction([](MivoSDKMeetingActionController& c) { return c.unPinAllVideosFromFirstView(); }, QStringLiteral("Cleared pins"),
                QStringLiteral("Failed to clear pins with error"));
}

void MOSCMeetingStatusMgr::onOSCPinScreen2(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("pin2"));
    if (!id)
        return;
    onOSCClearPinScreen2();
    queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.pinVideoToSecondView(id); }, QStringLiteral("Pinned User"),
                QStringLiteral("Failed to pin user with error"));
}

void MOSCMeetingStatusMgr::onOSCUnPinScreen2(std::uint32_t userId)
{
    if (const auto id = resolveTarget(userId, QStringLiteral("unPin2")))
        queueAction([id = *id](MivoSDKMeetingActionController& c) { return c.unPinVideoFromSecondView(id); },
                    QStringLiteral("Un-pinned User"), QStringLiteral("Failed to un-pin user with error"));
}

// The second view is cleared user by user from a snapshot of the SDK's list: ids 5 and 9 give two
// queued calls, an empty list just the log line.
void MOSCMeetingStatusMgr::onOSCClearPinScreen2()
{
    const auto list = sdkList(&MivoSDKMeetingActionController::getPinnedUserListFromSecondView);
    if (list.empty())
        logMessage(4, QStringLiteral("Attempting to clear pin 2 but no one pinned ") + listText(list));
    for (const auto id : list)
        queueAction([id](MivoSDKMeetingActionController& c) { return c.unPinVideoFromSecondView(id); },
                    QStringLiteral("Un-Pinned previous users"), QStringLiteral("Failed to un pin prevuous users with error"));
}

void MOSCMeetingStatusMgr::onOSCTogglePin2(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("togglePin2"));
    if (!id)
        return;
    if (listed(sdkList(&MivoSDKMeetingActionController::getPinnedUserListFromSecondView), *id))
        onOSCUnPinScreen2(*id);
    else
        onOSCPinScreen2(*id);
}

// ---------------------------------------------------------------- spotlights

void MOSCMeetingStatusMgr::onOSCSpotlight(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("spot"));
    if (!id)
        return;
    const auto spotlit = MOSCParticipantManager::shared().model().spotlitUsers.get();
    if (!spotlit.empty()) {
        logMessage(4, QStringLiteral("clearing existing users ") + listText(spotlit));
        const auto sdk = sdkList(&MivoSDKMeetingActionController::getSpotlightedUserList);
        // Nothing is sent when the model holds a single spotlight and the SDK's first one is the
        // target; clearing and setting it again would take the user out of the spotlight for a
        // while.
        if (spotlit.size() == 1 && !sdk.empty() && sdk.front() == *id) {
            logMessage(3, QStringLiteral("User already spotlit"));
            return;
        }
        performOrQueueSpotlightCommand([]() {
            queueAction([](MivoSDKMeetingActionController& c) { return c.unSpotlightAllVideos(); },
                        QStringLiteral("cleared existing spotlights"), QStringLiteral("failed to clear existing spotlights"));
        });
    } else {
        logMessage(4, QStringLiteral("no existing spotlit users ") +
                          listText(sdkList(&MivoSDKMeetingActionController::getSpotlightedUserList)));
    }
    // The blocks keep their order: a clear that has just run renewed the stamp, and one that waits
    // is ahead in the queue, so this spotlight follows at a later tick. With nobody spotlit it may
    // run at once.
    performOrQueueSpotlightCommand([id = *id]() {
        queueAction([id](MivoSDKMeetingActionController& c) { return c.spotlightVideo(id); }, QStringLiteral("spotlit user"),
                    QStringLiteral("failed to add spotlight for user"));
    });
}

void MOSCMeetingStatusMgr::onOSCAddSpotlight(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("addSpot"));
    if (!id)
        return;
    performOrQueueSpotlightCommand([id = *id]() {
        queueAction([id](MivoSDKMeetingActionController& c) { return c.spotlightVideo(id); }, QStringLiteral("spotlit user"),
                    QStringLiteral("failed to add spotlight for user"));
    });
}

void MOSCMeetingStatusMgr::onOSCUnSpotlight(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("unSpot"));
    if (!id)
        return;
    // Captures the id alone and looks the controller up when it runs, since the meeting may end
    // while the command waits; that case becomes an error code.
    queueGuardedUnspotlight([id = *id]() -> int {
        auto* c = actions();
        return c ? int(c->unSpotlightVideo(id)) : int(MivoSDKError_NotInMeeting);
    });
}

void MOSCMeetingStatusMgr::onOSCToggleSpotlight(std::uint32_t userId)
{
    const auto id = resolveTarget(userId, QStringLiteral("toggleSpot"));
    if (!id)
        return;
    if (listed(sdkList(&MivoSDKMeetingActionController::getSpotlightedUserList), *id))
        onOSCUnSpotlight(*id);
    else
        onOSCAddSpotlight(*id);
}

void MOSCMeetingStatusMgr::onOSCClearSpotlight()
{
    queueGuardedUnspotlight([]() -> int {
        auto* c = actions();
        return c ? int(c->unSpotlightAllVideos()) : int(MivoSDKError_NotInMeeting);
    });
}

} // namespace mivo
