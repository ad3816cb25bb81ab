// Scenario events for chat, shares, the waiting room and breakout rooms:
// a timeline drives the simulated meeting, and the managers see it as they
// would see real participants.

#include "CollabHarness.h"

#include "mivosdk/sim/Scenario.h"

using namespace mivo;
using namespace mivo::test;
using mivosdk::sim::Scenario;

namespace {

// Plays scenario timelines into a simulated meeting and checks what the program's managers make of
// them. A scenario is parsed from JSON, installed into the simulation, and then carried forward by
// letting time pass in steps. One test covers a rejected file; the other checks the records, the
// share manager and the outgoing messages between events.
class ScenarioCollabTest : public CollabFixture {};


TEST_F(ScenarioCollabTest, ABadRoomsClosingEventIsRefused)
{
    QString error;
    // Closing applies to all rooms at once, so a "room" field is refused instead of ignored. The
    // error names the event by index and type.
    EXPECT_FALSE(Scenario::parse(R"({"meeting": {"number": "4242"}, "events": [{"time": 1, "event": "breakoutsClose", "room": "x"}]})", &error));
    EXPECT_EQ(error, QStringLiteral(R"(events[0] ("breakoutsClose"): field "room" is not a known field)"));
}

TEST_F(ScenarioCollabTest, ParticipantsShareChatWaitAndTheRoomsClose)
{
    enterMeeting();
    addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-ann"));
    run();
    receive(QStringLiteral("/mivo/createBreakout"), {s("Blue")});
    run();
    receive(QStringLiteral("/mivo/userName/assignToBreakout"), {s("Ann"), s("Blue")});
    run();
    receive(QStringLiteral("/mivo/openBreakouts"));
    run();
    const auto ann = registry().participantWithPersistentID(QStringLiteral("pid-ann"));
    // Ann must really be in the room beforehand; otherwise the later check for an empty room value
    // would pass without the closing event.
    ASSERT_EQ(ann->currentBreakout.get(), collab().breakouts.rooms().at(0).id);

    QString error;
    const auto sc = Scenario::parse(R"({"meeting": {"number": "4242"}, "events": [
        {"time": 0, "event": "join", "user": "cat", "name": "Cat", "persistentId": "pid-cat"},
        {"time": 0, "event": "join", "user": "dee", "name": "Dee", "persistentId": "pid-dee", "waitingRoom": true},
        {"time": 1, "event": "share", "user": "cat", "on": true},
        {"time": 1, "event": "chat", "user": "cat", "text": "Slides are up"},
        {"time": 2, "event": "breakoutsClose"},
        {"time": 3, "event": "share", "user": "cat", "on": false}]})",
                                    &error);
    ASSERT_TRUE(sc) << error.toStdString();
    wire.clear();
    sc->install(sim());
    // In steps, so that the main thread's tasks run between the events, as in the program.
    auto until = [this](int ms) {
        // Whole steps of 100 ms: until(1500) settles 15 times. A remainder below 100 would be
        // dropped.
        for (int n = 0; n < ms / 100; ++n)
            settle(std::chrono::milliseconds(100));
    };
    // Half a second past the events at time 1 and before the closing at time 2. Each later call
    // adds 1000, so the checks fall at 2.5 and 3.5 seconds, always between events.
    until(1500);
    const auto cat = sim().userNamed(QStringLiteral("Cat"))->userID;
    EXPECT_EQ(share_->activeShare1(), cat);
    EXPECT_EQ(takeUser(QStringLiteral("chat")).size(), 1u);
    EXPECT_TRUE(registry().participantWithPersistentID(QStringLiteral("pid-dee"))->isInWaitingRoom.get());
    until(1000);
    EXPECT_EQ(ann->currentBreakout.get(), std::nullopt);
    // Leaving the room must not be mistaken for leaving the meeting.
    EXPECT_TRUE(ann->isOnline.get());
    until(1000);
    // 0 means that nobody is sharing.
    EXPECT_EQ(share_->activeShare1(), 0u);
    EXPECT_EQ(takeUser(QStringLiteral("videoShareStopped")), (std::vector<OscValues>{{s("pid-cat")}}));
}

} // namespace
