// Filling breakout rooms automatically: distribution rebuilds the rooms
// before they open (one room per tick, then every unassigned user into the
// rooms in groups of the requested size); spreading places the unassigned
// users into running rooms, each into the room with the fewest users. Both
// leave the local user out, recognised by its persistent id.

#include "features/breakout/BreakoutRoomManager.h"

#include "features/FeatureQueue.h"

#include "core/Logging.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "osc/MOSCManager.h"

#include <limits>

namespace mivo {

using namespace breakout;

namespace {

const QString kDistributeArgs = QStringLiteral("distributeBreakoutsOfSize needs two ints (target size, overprovision)");

// Rooms are created under these names and later looked up by them, so both steps must build the
// name here.
QString roomName(std::int32_t k) { return QStringLiteral("Breakout Room %1").arg(k); }

std::optional<std::int32_t> int32Argument(const std::optional<QVariantList>& args, qsizetype index)
{
    const auto n = features::integerArgument(args, index);
    // A number outside int32 counts as missing rather than being cut to fit.
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*n);
}

// Group k of position i; size 0 puts everybody into room 0.
std::int32_t groupOf(qsizetype position, std::int32_t size)
{
    // With size 4, positions 0 to 3 give room 0 and position 9 gives room 2.
    return size == 0 ? 0 : std::int32_t(std::int64_t(position) / size);
}

std::int32_t participantCount()
{
    auto* ms = features::meetingService();
    auto* ac = ms ? ms->getMeetingActionController() : nullptr;
    const auto list = ac ? ac->getParticipantsList() : std::nullopt;
    return list ? std::int32_t(std::min<std::size_t>(list->size(), 0x7fffffff)) : 0;
}

} // namespace

// Queues the removal of the existing rooms, plans the new names and starts the timer;
// distributionTick() does the rest. An empty result therefore does not mean that the rooms exist
// yet.
std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCDistributeBreakoutsOfSize(const MOSCMessage& m)
{
    const auto size = int32Argument(m.arguments, 0);
    const auto extra = int32Argument(m.arguments, 1);
    if (!size || !extra)
        return MOSCError::other(kDistributeArgs);
    // Checked before anything is deleted: a second command must not delete
    // the rooms the running one has just created.
    if (assignmentInProgress_)
        return MOSCError::other(QStringLiteral("assignment already in progress"));
    for (const auto& id : idList().value_or(QStringList{}))
        features::queueControllerAction(
            [](MivoSDKMeetingService&) { return creator(); }, [id](MivoSDKBOMeetingCreator& c) { return c.removeBO(id); },
            QStringLiteral("Deleted Breakout"), QStringLiteral("Failed to Delete Breakout"));
    // The division rounds down: 10 participants at size 4 make 2 groups, and an overprovision of 1
    // gives 3 rooms. Positions 8 and 9 then fall into room 2, which exists only through that extra
    // one. The sum is 64-bit so that two large int32 arguments cannot overflow it.
    const std::int64_t groups = *size == 0 ? 0 : std::int64_t(participantCount()) / *size;
    const std::int64_t n = std::int64_t(*extra) + groups;
    // Size 0 with overprovision 0 ends here: the removals stay queued and no run starts.
    if (n < 1)
        return std::nullopt;
    // More rooms than any meeting holds is no plan anybody meant.
    if (n > kMaxDistributionRooms)
        return MOSCError::other(kDistributeArgs);
    auto run = std::make_unique<Run>();
    // Numbering starts at 0 to match groupOf().
    for (std::int32_t k = 0; k < std::int32_t(n); ++k)
        run->pending << roomName(k);
    run->size = *size;
    run_ = std::move(run);
    assignmentInProgress_ = true;
    runTimer_.start(kDistributionTick, true, [this] { distributionTick(); });
    return std::nullopt;
}

// Creates at most one room per call, and assigns users only in a call that finds no names pending.
// The unassigned list is fetched anew each time, so the assignment uses the list as it stands at
// that tick.
void MOSCBreakoutRoomManager::distributionTick()
{
    if (!run_)
        return;
    auto* d = dataHelp();
    const QStringList unassigned = d ? d->getUnassignedUserList().value_or(QStringList{}) : QStringList{};
    if (!run_->pending.isEmpty()) {
        const QString name = run_->pending.first();
        auto* c = creator();
        // A refused name stays first in the list and is tried again at the next tick. Success
        // resets the count, so only refusals in a row stop the run.
        if (c && c->createBreakoutRoom(name)) {
            logMessage(3, QStringLiteral("Created Breakout Room"));
            run_->pending.removeFirst();
            run_->refusals = 0;
        } else if (++run_->refusals >= kMaxCreationRefusals) {
            // Logged before endRun(), which destroys the run that holds the count.
            logMessage(1, QStringLiteral("Failed to Create Breakout Room %1 after %2 attempts; distribution stopped")
                              .arg(name, QString::number(run_->refusals)));
            endRun();
        }
        return;
    }
    const auto me = myPersistentID();
    for (qsizetype i = 0; i < unassigned.size(); ++i) {
        const QString& user = unassigned[i];
        // The local user is passed over but still takes up a position, so that group ends up one
        // user smaller. When the id is not known, nobody is skipped.
        if (me && user == *me)
            continue;
        const QString name = roomName(groupOf(i, run_->size));
        const auto room = getBOIDByBOName(name);
        // A room that was never made, such as one for a remainder group without overprovision,
        // costs only its own users their place; the loop goes on.
        if (!room) {
            logMessage(2, QStringLiteral("No breakout with name %1").arg(name));
            continue;
        }
        features::queueControllerAction(
            [](MivoSDKMeetingService&) { return creator(); },
            [user, room = *room](MivoSDKBOMeetingCreator& c) { return c.assignUserToBO(user, room); },
            QStringLiteral("Assigned user to breakout"), QStringLiteral("Failed to assign user to breakout error "));
    }
    // The run ends once the assignments are queued, without waiting for their results.
    endRun();
}

// Shared by the finished and the abandoned run; clearing the flag lets the next distribute command
// in.
void MOSCBreakoutRoomManager::endRun()
{
    runTimer_.stop();
    run_.reset();
    assignmentInProgress_ = false;
}

std::optional<MOSCError> MOSCBreakoutRoomManager::onOSCSpreadToBreakouts()
{
    auto* d = dataHelp();
    const QStringList unassigned = d ? d->getUnassignedUserList().value_or(QStringList{}) : QStringList{};
    const QStringList ids = d ? d->getBOMeetingIDList().value_or(QStringList{}) : QStringList{};
    // This also covers a missing data helper, whose id list is empty, so `d` is not null below.
    if (ids.isEmpty())
        return MOSCError::other(QStringLiteral("spreadToBreakouts needs at least one breakout room"));
    std::vector<std::int64_t> fill;
    for (const auto& id : ids) {
        const auto info = d->getBOMeetingInfoWithBOID(id);
        // A room whose info or user list cannot be had counts as empty. `fill` runs parallel to
        // `ids`, so each room needs its entry.
        fill.push_back(info ? info->getBOUserlist().value_or(QStringList{}).size() : 0);
    }
    const auto me = myPersistentID();
    for (qsizetype i = 0; i < unassigned.size(); ++i) {
        const QString user = unassigned[i];
        if (me && user == *me)
            continue;
        // The strict comparison gives a tie to the earlier room. The count is raised here because
        // the assignments happen later: with fills 2, 0, 1, three users go to indices 1, 1 and 2,
        // leaving 2 in each.
        std::size_t best = 0;
        for (std::size_t r = 1; r < fill.size(); ++r)
            if (fill[r] < fill[best])
                best = r;
        ++fill[best];
        const QString room = ids[qsizetype(best)];
        std::weak_ptr<bool> alive = alive_;
        // The delay grows with the user's position, so the assignments are spread out in time.
        // Everything is captured by value since the loop is over by then, and the step does
        // nothing once `alive_` has been released.
        singleShot(kSpreadStagger * i, [alive, user, room] {
            if (!alive.lock())
                return;
            features::queueControllerAction(
                [](MivoSDKMeetingService&) { return admin(); },
                [user, room](MivoSDKBOMeetingAdmin& a) { return a.assignNewUserToRunningBO(user, room); },
                QStringLiteral("Assigned user to running breakout"), QStringLiteral("Failed to assign user to running breakout with error"));
        });
    }
    return std::nullopt;
}

} // namespace mivo
