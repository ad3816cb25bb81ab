// Breakout rooms: creation, distribution by size, opening and closing
// against the simulated meeting, the rooms and presence on the participant
// records, spreading into running rooms, and the refusals.

#include "CollabHarness.h"

#include <cmath>

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/TextLimits.h"
#include "core/RepeatedLines.h"

using namespace mivo;
using namespace mivo::test;

namespace {


// Puts seven attendees, pid-1 to pid-7, beside the local user in a simulated meeting. Its helpers
// look at both sides of each command: rooms() and roomNames() show what the meeting holds,
// roomOf() and online() what the program has recorded on its participants.
class BreakoutTest : public CollabFixture {
protected:
    void SetUp() override
    {
        CollabFixture::SetUp();
        enterMeeting();
        // Seven participants; one carries the local user's display name and
        // must still be placed.
        const char* names[] = {"Ann", "Ben", "Operator", "Dan", "Eve", "Fay", "Gus"};
        for (int n = 0; n < 7; ++n)
            ids_.push_back(addUser(QString::fromLatin1(names[n]), UserRole_Attendee, QStringLiteral("pid-%1").arg(n + 1)));
        // Joining leaves output behind. It is processed and dropped here because the tests compare
        // the whole of stdout and log with exact lists.
        run();
        takeStdout();
        takeLog();
        wire.clear();
    }
    const auto& rooms() { return collab().breakouts.rooms(); }
    QStringList roomNames()
    {
        QStringList out;
        for (const auto& r : rooms())
            out << r.name;
        return out;
    }
    // The record is looked up by persistent ID and dereferenced unchecked, so n has to be from 1
    // to 7.
    std::optional<QString> roomOf(int n) { return registry().participantWithPersistentID(QStringLiteral("pid-%1").arg(n))->currentBreakout.get(); }
    bool online(int n) { return registry().participantWithPersistentID(QStringLiteral("pid-%1").arg(n))->isOnline.get(); }

    std::vector<MivoSDKUserID> ids_;
};

// Follows one distribution through its whole life: old room deleted, rooms created tick by tick,
// users assigned, rooms opened, one user moved, rooms closed. Each stage builds on the rooms and
// records the one before it left.
TEST_F(BreakoutTest, SevenParticipantsAreDistributedBySizeThenTheRoomsOpenAndClose)
{
    // Gives the distribution a room to delete; its name must be missing from the list checked
    // after the run.
    receive(QStringLiteral("/mivo/createBreakout"), {s("Old room")});
    run();
    ASSERT_EQ(roomNames(), QStringList{"Old room"});

    // Size 3 with one extra room: 1 + 8 / 3 = 3 rooms (the local user counts among the participants).
    command(QStringLiteral("/mivo/distributeBreakoutsOfSize"), {i(3), i(1)});
    // The run is already marked as in progress, and the old room is gone, before the new rooms are
    // all there.
    EXPECT_TRUE(breakouts_->assignmentInProgress());
    EXPECT_EQ(takeStdout(), QStringList{"success for Deleted Breakout"});
    // One room per 0.2 s tick (run() above already covered the first ticks).
    advance(std::chrono::milliseconds(600));
    run();
    EXPECT_EQ(roomNames(), (QStringList{"Breakout Room 0", "Breakout Room 1", "Breakout Room 2"}));
    EXPECT_FALSE(breakouts_->assignmentInProgress());
    EXPECT_EQ(takeLog(), QStringList(3, QStringLiteral("3 Created Breakout Room")));
    // Seven successes cover every attendee, including the one named like the local user, and leave
    // none for the local user.
    EXPECT_EQ(takeStdout(), QStringList(7, QStringLiteral("success for Assigned user to breakout")));

    // Positions count the local user (position 0, left out): 1-2, 3-5, 6-7.
    const QString r0 = rooms()[0].id, r1 = rooms()[1].id, r2 = rooms()[2].id;
    // The rooms follow position / 3 in whole numbers: pid-5 at position 5 gives 1 and pid-6 at
    // position 6 gives 2.
    EXPECT_EQ(rooms()[0].users, (QStringList{"pid-1", "pid-2"}));
    EXPECT_EQ(rooms()[1].users, (QStringList{"pid-3", "pid-4", "pid-5"}));
    EXPECT_EQ(rooms()[2].users, (QStringList{"pid-6", "pid-7"}));
    const std::optional<QString> expected[] = {r0, r0, r1, r1, r1, r2, r2};
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(roomOf(n), expected[n - 1]) << n;
        EXPECT_TRUE(online(n)) << n;
    }
    // The local user's own record must stay without a room, although it was counted when the rooms
    // were sized.
    EXPECT_EQ(registry().participantWithMivoID(sim().myUserID(), false)->currentBreakout.get(), std::nullopt);
    // The manager's own map from room ID to users has to agree with the meeting's lists.
    EXPECT_EQ(breakouts_->rooms().value(r1), (QStringList{"pid-3", "pid-4", "pid-5"}));

    command(QStringLiteral("/mivo/listBreakouts"));
    // One message per room: its index, the number of rooms, its ID and its name.
    EXPECT_EQ(take(QStringLiteral("/mivoosc/listBreakouts")),
              (std::vector<OscValues>{{i(0), i(3), s(r0), s("Breakout Room 0")},
                                      {i(1), i(3), s(r1), s("Breakout Room 1")},
                                      {i(2), i(3), s(r2), s("Breakout Room 2")}}));

    command(QStringLiteral("/mivo/openBreakouts"));
    EXPECT_EQ(takeStdout(), QStringList{"success for Opened Breakouts"});
    EXPECT_TRUE(collab().breakouts.isOpen());
    command(QStringLiteral("/mivo/broadcastToBreakouts"), {s("Five minutes left")});
    EXPECT_EQ(collab().breakouts.broadcasts(), QStringList{"Five minutes left"});
    takeLog();
    // One character over the limit. The unchanged broadcast list afterwards shows that the text
    // was refused whole, not sent in a shortened form.
    command(QStringLiteral("/mivo/broadcastToBreakouts"), {OscValue::string(QString(kLongestMeetingMessage + 1, QLatin1Char('b')))});
    EXPECT_EQ(takeLog(), QStringList{"osc 1 Got OSC Error breakout broadcast message of 4097 characters refused: at most 4096 characters"});
    EXPECT_EQ(collab().breakouts.broadcasts(), QStringList{"Five minutes left"});
    receive(QStringLiteral("/mivo/createBreakout"), {OscValue::string(QString(kLongestMeetingName + 1, QLatin1Char('r')))});
    EXPECT_EQ(takeLog(), QStringList{"osc 1 Got OSC Error breakout room name of 257 characters refused: at most 256 characters"});
    // The overlong name must not have added a fourth room.
    EXPECT_EQ(rooms().size(), 3u);

    // A participant moved to another running room keeps its presence there.
    command(QStringLiteral("/mivo/userName/sendToBreakout"), {s("Ann"), s("Breakout Room 2")});
    EXPECT_EQ(takeStdout(), QStringList{"success for Moved user to breakout"});
    run();
    // Ann's record changes from the first room to the third without passing through offline.
    EXPECT_EQ(roomOf(1), r2);
    EXPECT_TRUE(online(1));

    // Closing brings everybody back: no room, still present.
    command(QStringLiteral("/mivo/closeBreakouts"));
    EXPECT_EQ(takeStdout(), QStringList{"success for Closed Breakouts"});
    run();
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(roomOf(n), std::nullopt) << n;
        EXPECT_TRUE(online(n)) << n;
    }
}

// Here the meeting closes the rooms itself, without the OSC command, so the record can only be
// cleared by what the meeting reports.
TEST_F(BreakoutTest, RoomsClosedByTheMeetingClearTheRecords)
{
    receive(QStringLiteral("/mivo/createBreakout"), {s("Blue")});
    run();
    command(QStringLiteral("/mivo/userName/assignToBreakout"), {s("Ann"), s("Blue")});
    EXPECT_EQ(takeStdout(), QStringList{"success for Assigned user to breakout"});
    command(QStringLiteral("/mivo/openBreakouts"));
    // Checked before closing, so that the empty room at the end is a real change and not a value
    // that was never set.
    EXPECT_EQ(roomOf(1), rooms()[0].id);
    ASSERT_TRUE(collab().breakouts.closeRooms());
    run();
    EXPECT_EQ(roomOf(1), std::nullopt);
    EXPECT_TRUE(online(1));
}

// Two users leave the same room X. Ann is already recorded in Y when X's update comes, Ben is
// listed in no room; only Ben may be taken for gone.
TEST_F(BreakoutTest, ADroppedUserListedNowhereGoesOfflineButOneMovedElsewhereStays)
{
    for (const char* name : {"X", "Y"})
        receive(QStringLiteral("/mivo/createBreakout"), {s(name)});
    run();
    command(QStringLiteral("/mivo/openBreakouts"));
    command(QStringLiteral("/mivo/userName/sendToBreakout"), {s("Ann"), s("X")});
    command(QStringLiteral("/mivo/userName/sendToBreakout"), {s("Ben"), s("X")});
    const QString x = rooms()[0].id, y = rooms()[1].id;
    // Ann is reported in Y before the update of X arrives.
    command(QStringLiteral("/mivo/userName/sendToBreakout"), {s("Ann"), s("Y")});
    EXPECT_EQ(roomOf(1), y);
    // Ben leaves X and is listed nowhere (the data object says so; no unassigned report follows).
    takeLog();
    // The updates of X are handed to the manager directly, one before the meeting closes its rooms
    // and one after.
    breakouts_->onBOMeetingInfoUpdated(x);
    collab().breakouts.closeRooms();
    breakouts_->onBOMeetingInfoUpdated(x);
    // A single line for both updates: Ben is reported once, and Ann not at all.
    EXPECT_EQ(takeLog(), QStringList{"3 User from breakout appears to have gone offline {E}Ben{/E}"});
    EXPECT_FALSE(online(2));
    EXPECT_EQ(roomOf(2), std::nullopt);
    // An update of X must not touch a record that already names another room, so Ann keeps Y.
    EXPECT_EQ(roomOf(1), y);
    EXPECT_TRUE(online(1));
}

// Checks both the choice of room and the timing, starting from rooms that are unevenly filled.
TEST_F(BreakoutTest, SpreadingFillsTheEmptiestRunningRoomOneUserEveryHalfSecond)
{
    // With no room there is nothing to spread into, so the command is refused with an error.
    command(QStringLiteral("/mivo/spreadToBreakouts"), {i(1)});
    EXPECT_EQ(takeLog(), QStringList{"osc 1 Got OSC Error spreadToBreakouts needs at least one breakout room"});
    for (const char* name : {"A", "B", "C"})
        receive(QStringLiteral("/mivo/createBreakout"), {s(name)});
    run();
    // A holds 2, B none, C 1; four participants remain unassigned (and the local user, at position 0).
    for (auto [who, room] : {std::pair{"Ann", "A"}, {"Ben", "A"}, {"Dan", "C"}})
        command(QStringLiteral("/mivo/userName/assignToBreakout"), {s(who), s(room)});
    // The rooms are opened before spreading; the success lines below speak of a running breakout,
    // unlike those of assignments made while the rooms are closed.
    command(QStringLiteral("/mivo/openBreakouts"));
    command(QStringLiteral("/mivo/spreadToBreakouts"), {i(1)});
    // Position i is placed i x 0.5 s after the command.
    EXPECT_EQ(takeStdout(), QStringList{});
    advance(std::chrono::milliseconds(200));
    run();
    // Those without a room are Operator, Eve, Fay and Gus at positions 1 to 4, due after 0.5, 1.0,
    // 1.5 and 2.0 s. Only the first has been placed by now.
    EXPECT_EQ(takeStdout(), QStringList{"success for Assigned user to running breakout"});
    // Operator, pid-3, goes to B, which was the only empty room.
    EXPECT_EQ(rooms()[1].users, QStringList{"pid-3"});
    advance(std::chrono::milliseconds(1500));
    run();
    EXPECT_EQ(takeStdout(), QStringList(3, QStringLiteral("success for Assigned user to running breakout")));
    // The counts of A, B and C start at 2, 0, 1. Operator makes them 2, 1, 1; Eve goes to B for 2,
    // 2, 1; Fay to C for 2, 2, 2; Gus to A for 3, 2, 2. Ties go to the earlier room.
    EXPECT_EQ(rooms()[0].users, (QStringList{"pid-1", "pid-2", "pid-7"}));
    EXPECT_EQ(rooms()[1].users, (QStringList{"pid-3", "pid-5"}));
    EXPECT_EQ(rooms()[2].users, (QStringList{"pid-4", "pid-6"}));
}

// Sends one bad command after another and expects exactly one error line from each, no success
// line and an unchanged list of rooms.
TEST_F(BreakoutTest, RefusalsMakeNoSdkCall)
{
    // The two names differ only in case, so the lookup of "ROOM" in the table has to fail: names
    // are matched case-sensitively.
    receive(QStringLiteral("/mivo/createBreakout"), {s("Room")});
    receive(QStringLiteral("/mivo/createBreakout"), {s("room")});
    run();
    // Full commands' errors read "Got OSC Error", user commands' "got osc error".
    const QString err = QStringLiteral("osc 1 Got OSC Error ");
    const QString userErr = QStringLiteral("osc 1 got osc error ");
    // The errors are given without their prefix. With two rooms, index 2 is the first past the
    // end. The configureBreakouts errors count arguments from zero: the text "x" stands at 4, and
    // 1LL << 40, too large for a 32-bit int, at 6.
    const struct Row {
        const char* address;
        OscValues args;
        QString error;
    } table[] = {
        {"/mivo/distributeBreakoutsOfSize", {i(3)}, "distributeBreakoutsOfSize needs two ints (target size, overprovision)"},
        {"/mivo/distributeBreakoutsOfSize", {s("3"), i(1)}, "distributeBreakoutsOfSize needs two ints (target size, overprovision)"},
        {"/mivo/distributeBreakoutsOfSize", {i(3), OscValue::float32(NAN)}, "distributeBreakoutsOfSize needs two ints (target size, overprovision)"},
        {"/mivo/deleteBreakout", {s("ROOM")}, "No breakout with name ROOM"},
        {"/mivo/deleteBreakout", {i(2)}, "Breakout index out of bounds"},
        {"/mivo/deleteBreakout", {i(-1)}, "Breakout index out of bounds"},
        // A flag is no number: neither T nor F names a room.
        {"/mivo/deleteBreakout", {OscValue::boolean(true)}, "No Args for Delete Breakout"},
        {"/mivo/deleteBreakout", {OscValue::boolean(false)}, "No Args for Delete Breakout"},
        {"/mivo/joinBreakout", {s("Nope")}, "No breakout id for breakout Nope"},
        {"/mivo/userName/assignToBreakout", {s("Ann"), s("Nope")}, "No breakout with name Nope"},
        {"/mivo/userName/unassignFromBreakout", {s("Ann"), i(1)}, "No Args for Unassign from Breakout"},
        {"/mivo/userName/sendToBreakout", {s("Ann"), s("Nope")}, "No breakout with name Nope"},
        {"/mivo/userName/removeFromBreakout", {s("Ann")}, "No breakout information for user {E}Ann{/E}"},
        {"/mivo/userName/returnToMainMeeting", {s("Ann"), i(0)}, "No breakout information for user {E}Ann{/E}"},
        {"/mivo/configureBreakouts", {i(10), i(1), i(1), i(0), s("x"), i(0), i(600)}, "Incorrect Argument for configure breakouts at 4"},
        {"/mivo/configureBreakouts", {i(10), i(1), i(1), i(0), i(1), i(0), OscValue::int64(1LL << 40)}, "Incorrect Argument for configure breakouts at 6"},
    };
    for (const auto& row : table) {
        // Taken anew for each row, so that a failure names the command that changed the rooms.
        const auto before = roomNames();
        command(QString::fromLatin1(row.address), row.args);
        const QStringList out = takeStdout();
        if (row.error.isEmpty()) {
            EXPECT_EQ(takeLog(), QStringList{}) << row.address;
            continue;
        }
        // The address decides the expected prefix, since the user commands write theirs in small
        // letters.
        const bool user = QString::fromLatin1(row.address).startsWith(QStringLiteral("/mivo/userName/"));
        EXPECT_EQ(takeLog(), QStringList{(user ? userErr : err) + row.error}) << row.address;
        EXPECT_EQ(out, QStringList{}) << row.address;
        EXPECT_EQ(roomNames(), before) << row.address;
    }
    // No refusal deleted a room.
    EXPECT_EQ(roomNames(), (QStringList{"Room", "room"}));
    // The same command with valid arguments must go through: the 1s turn up as the three true
    // options, the 0s as the two false ones, and the 600 seconds as 10 minutes.
    command(QStringLiteral("/mivo/configureBreakouts"), {i(10), i(1), i(1), i(0), i(1), i(0), i(600)});
    const auto& o = collab().breakouts.option();
    EXPECT_EQ(o.countDown, 10);
    EXPECT_TRUE(o.isParticipantCanChooseBO && o.isParticipantCanReturnToMainSessionAtAnyTime && o.isBOTimerEnabled);
    EXPECT_FALSE(o.isAutoMoveAllAssignedParticipantsEnabled || o.isTimerAutoStopBOEnabled);
    EXPECT_EQ(o.nTimerDurationMinutes, 10);
}

// A distribution begins by deleting the existing rooms, so a second one let in halfway would
// remove rooms the first has just made.
TEST_F(BreakoutTest, ASecondDistributionCannotDeleteTheRunningOnesRooms)
{
    receive(QStringLiteral("/mivo/distributeBreakoutsOfSize"), {i(4), i(1)}); // 1 + 8 / 4 = 3 rooms
    run();
    // Exactly one of the three rooms may exist here; otherwise the second command would not arrive
    // in the middle of the run.
    ASSERT_EQ(rooms().size(), 1u);
    takeLog();
    receive(QStringLiteral("/mivo/distributeBreakoutsOfSize"), {i(2), i(0)});
    EXPECT_EQ(takeLog(), QStringList{"osc 1 Got OSC Error assignment already in progress"});
    run();
    EXPECT_EQ(takeStdout(), QStringList{}); // nothing deleted
    advance(std::chrono::seconds(1));
    run();
    // The first run finishes with its own three rooms; the second command's size of 2 has left no
    // trace.
    EXPECT_EQ(roomNames(), (QStringList{"Breakout Room 0", "Breakout Room 1", "Breakout Room 2"}));
    EXPECT_FALSE(breakouts_->assignmentInProgress());
}

// Covers the limit on retries, the silence after giving up and the manager's readiness for a new
// run.
TEST_F(BreakoutTest, ARefusedRoomCreationIsRetriedABoundedNumberOfTimes)
{
    // The 1000 refusals have to outnumber kMaxCreationRefusals, or a creation would succeed before
    // the limit is reached.
    collab().breakouts.refuseCreations(1000);
    command(QStringLiteral("/mivo/distributeBreakoutsOfSize"), {i(3), i(0)});
    // Each tick makes one attempt, so this span covers all the attempts allowed.
    advance(MOSCBreakoutRoomManager::kDistributionTick * MOSCBreakoutRoomManager::kMaxCreationRefusals);
    run();
    EXPECT_FALSE(breakouts_->assignmentInProgress());
    // The refusals leave one line in total, written when the distribution gives up and naming the
    // room that could not be made.
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("1 Failed to Create Breakout Room Breakout Room 0 after %1 attempts; distribution stopped")
                                         .arg(MOSCBreakoutRoomManager::kMaxCreationRefusals)});
    // The run is over: no further tick asks the meeting again.
    collab().breakouts.refuseCreations(0);
    advance(std::chrono::seconds(2));
    run();
    EXPECT_TRUE(rooms().empty());
    // A new distribution is accepted.
    command(QStringLiteral("/mivo/distributeBreakoutsOfSize"), {i(8), i(0)});
    EXPECT_TRUE(breakouts_->assignmentInProgress());
}

// The end of the meeting has to end a run that is still waiting for its first room.
TEST_F(BreakoutTest, TheMeetingsEndStopsADistribution)
{
    // Refused creations keep the distribution pending, so it cannot finish by itself before the
    // notification.
    collab().breakouts.refuseCreations(1000);
    command(QStringLiteral("/mivo/distributeBreakoutsOfSize"), {i(3), i(0)});
    ASSERT_TRUE(breakouts_->assignmentInProgress());
    // Posted directly, with no run() before the check: the manager has to stop while the
    // notification is being delivered.
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
    EXPECT_FALSE(breakouts_->assignmentInProgress());
    // The stop is the only line logged; the creations refused until then have written nothing.
    EXPECT_EQ(takeLog(), QStringList{"2 Breakout distribution stopped: the meeting ended"});
}

} // namespace
