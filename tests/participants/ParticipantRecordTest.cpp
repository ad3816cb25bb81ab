/*
 * Checks a single participant record: what updateUser copies from the SDK user, and how the
 * setters keep dependent fields in step, such as the microphone flag with the audio status and the
 * offline time with the online flag. Records are made straight from an id and are not appended to
 * the model. Where SDK data matters, the test starts a simulated meeting, changes the simulated
 * user and then calls updateUser or setMivoID to bring the new state into the record.
 */
#include "SimHarness.h"

#include "participants/Participant.h"

using namespace mivo;
using namespace mivo::test;

namespace {

class ParticipantRecordTest : public SimFixture {};

TEST_F(ParticipantRecordTest, NewRecordHasDefaults)
{
    auto p = MOSCParticipant::make(42);
    EXPECT_EQ(p->mivoID.get(), 42);
    // An unknown persistent id is an empty string, while an unknown name or offline time has no
    // value at all.
    EXPECT_EQ(p->persistentID.get(), QString());
    EXPECT_TRUE(p->isSupportTalkback.get());
    EXPECT_FALSE(p->isOnline.get() || p->isMyself.get() || p->amSharing.get() || p->audioIsOn.get() ||
                 p->videoIsOn.get() || p->handIsRaised.get() || p->isSpotlit.get() || p->isTalking.get());
    EXPECT_EQ(p->role.get(), 0);
    EXPECT_EQ(p->audioStatus.get(), 0);
    EXPECT_FALSE(p->userName.get().has_value());
    EXPECT_FALSE(p->offlineTime.get().has_value());
}

TEST_F(ParticipantRecordTest, UpdateUserCopiesTheSdkUserAndGoesOnline)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Ann"), UserRole_CoHost, QStringLiteral("pid-ann"), true);
    sim().setAudioUnmuted(id, true);
    sim().setHandRaised(id, true);
    auto p = MOSCParticipant::make(id);
    p->updateUser();
    EXPECT_EQ(p->userName.get(), QStringLiteral("Ann"));
    EXPECT_EQ(p->persistentID.get(), QStringLiteral("pid-ann"));
    EXPECT_EQ(p->role.get(), 2);
    EXPECT_TRUE(p->videoIsOn.get());
    EXPECT_TRUE(p->audioIsOn.get());
    EXPECT_TRUE(p->handIsRaised.get());
    EXPECT_TRUE(p->isOnline.get());
    EXPECT_FALSE(p->isMyself.get());

    // No persistent id and no name from the SDK: "" and none, still online.
    auto u = sim().user(id);
    // Alters the simulated SDK's user, not the record. The next updateUser must overwrite the
    // earlier values with the missing ones instead of keeping "Ann" and "pid-ann".
    u->persistentId.reset();
    u->name.reset();
    p->updateUser();
    EXPECT_EQ(p->persistentID.get(), QString());
    EXPECT_FALSE(p->userName.get().has_value());
    EXPECT_TRUE(p->isOnline.get());

    auto me = MOSCParticipant::make(sim().myUserID());
    me->updateUser();
    EXPECT_TRUE(me->isMyself.get());
}

// A record is the local user only by an equal, non-empty persistent id.
TEST_F(ParticipantRecordTest, IsMyselfNeedsTheLocalUsersOwnNonEmptyPersistentId)
{
    startMeeting();
    struct Case {
        std::optional<QString> mine; // the local user's persistent id as the SDK gives it
        QString record;
        bool expected;
    };
    // The comparison is case-sensitive. The last two rows are why empty ids need their own rule:
    // with a plain comparison, every record without a persistent id would pass for the local user
    // as soon as that user has none either.
    const Case cases[] = {
        {QStringLiteral("P-OP"), QStringLiteral("P-OP"), true},
        {QStringLiteral("P-OP"), QStringLiteral("p-op"), false},
        {QStringLiteral("P-OP"), QString(), false},
        {QString(), QString(), false},
        {std::nullopt, QString(), false},
    };
    auto me = sim().user(sim().myUserID());
    ASSERT_TRUE(me);
    for (const auto& c : cases) {
        me->persistentId = c.mine;
        // The numeric id is the same in every row, so the persistent ids alone decide the result.
        auto p = MOSCParticipant::make(4242);
        p->persistentID = c.record;
        EXPECT_EQ(p->getIsMyself(), c.expected)
            << "local \"" << c.mine.value_or(QStringLiteral("(none)")).toStdString() << "\", record \""
            << c.record.toStdString() << "\"";
    }
}

TEST_F(ParticipantRecordTest, UpdateUserWithoutSdkUserOnlyMarksOffline)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Bo"));
    auto p = MOSCParticipant::make(id);
    p->updateUser();
    ASSERT_TRUE(p->isOnline.get());
    sim().removeUser(id);
    settle();
    p->updateUser();
    EXPECT_FALSE(p->isOnline.get());
    ASSERT_TRUE(p->offlineTime.get().has_value());
    const QDateTime firstStamp = *p->offlineTime.get();
    // Going offline keeps the last known name, so the record can still be labelled after the user
    // has left.
    EXPECT_EQ(p->userName.get(), QStringLiteral("Bo"));

    // Already offline: the earlier stamp stays.
    advance(std::chrono::seconds(3));
    p->updateUser();
    EXPECT_EQ(*p->offlineTime.get(), firstStamp);

    // None of these ids can belong to an SDK user. 2^40 does not fit in 32 bits and would become 0
    // if it were cut down. The offline time is set on the change from online to offline, which
    // these records never go through.
    for (std::int64_t id2 : {std::int64_t(-1), std::int64_t(0), std::int64_t(1) << 40}) {
        auto q = MOSCParticipant::make(id2);
        q->updateUser();
        EXPECT_FALSE(q->isOnline.get());
        EXPECT_FALSE(q->offlineTime.get().has_value()) << "never online, never stamped";
    }
}

TEST_F(ParticipantRecordTest, MivoIDRule)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Cy"), UserRole_Attendee, QStringLiteral("pid-cy"), true);
    auto p = MOSCParticipant::make(id);
    p->updateUser();

    // The same id again does not refresh.
    sim().user(id)->name = QStringLiteral("Renamed");
    p->setMivoID(id);
    EXPECT_EQ(p->userName.get(), QStringLiteral("Cy"));

    // Turns on by hand the flags that the setMivoID(-1) below has to clear. The video flag is
    // already on, because the user joined with video, so its observer should see a single change
    // from true to false.
    p->audioIsOn = true;
    p->handIsRaised = true;
    p->isSpotlit = true;
    p->isPinnedToFirstView = true;
    p->isPinnedToSecondView = true;
    p->canBeSpotlighted = true;
    p->canBePinnedToFirstView = true;
    p->canBePinnedToSecondView = true;
    int changes = 0;
    auto sub = p->videoIsOn.observe([&](const bool&, const bool&) { ++changes; });
    // -1 detaches the record from any SDK user. The live flags, the spotlight and pin state and
    // the persistent id are cleared, but name, role and online state stay as they were.
    p->setMivoID(-1);
    for (bool flag : {p->audioIsOn.get(), p->videoIsOn.get(), p->handIsRaised.get(), p->isSpotlit.get(),
                      p->isPinnedToFirstView.get(), p->isPinnedToSecondView.get(), p->canBeSpotlighted.get(),
                      p->canBePinnedToFirstView.get(), p->canBePinnedToSecondView.get()})
        EXPECT_FALSE(flag);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(p->persistentID.get(), QString());
    EXPECT_EQ(p->userName.get(), QStringLiteral("Cy"));
    EXPECT_EQ(p->role.get(), 3);
    EXPECT_TRUE(p->isOnline.get());

    // Back to a real id: refreshed from the SDK.
    p->setMivoID(id);
    EXPECT_EQ(p->userName.get(), QStringLiteral("Renamed"));
    EXPECT_EQ(p->persistentID.get(), QStringLiteral("pid-cy"));
    // 0 is no SDK user: offline.
    p->setMivoID(0);
    EXPECT_FALSE(p->isOnline.get());
}

TEST_F(ParticipantRecordTest, AudioStatusRule)
{
    auto p = MOSCParticipant::make(5);
    // The microphone counts as on for 2, 4 and 6. Everything else is off, including a number
    // outside the known range such as 99.
    const struct {
        int status;
        bool on;
    } table[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}, {6, true}, {7, false}, {99, false}};
    for (const auto& row : table) {
        p->setAudioStatus(row.status);
        EXPECT_EQ(p->audioIsOn.get(), row.on) << row.status;
    }
    // An unchanged status still corrects a wrong microphone flag.
    p->setAudioStatus(2);
    // Only the flag is made wrong while the status stays at 2, so the setter may not return early
    // when the status is unchanged.
    p->audioIsOn = false;
    p->setAudioStatus(2);
    EXPECT_TRUE(p->audioIsOn.get());
}

TEST_F(ParticipantRecordTest, OnlineRuleStampsAndClearsOfflineTime)
{
    auto p = MOSCParticipant::make(5);
    p->setIsOnline(true);
    EXPECT_FALSE(p->offlineTime.get().has_value());
    p->setIsOnline(false);
    ASSERT_TRUE(p->offlineTime.get().has_value());
    // The stamp is read from the shared clock and not from the system time, which lets the test
    // compare it exactly and move time on with advance().
    EXPECT_EQ(*p->offlineTime.get(), Clock::shared().currentDateTime());
    const auto stamp = *p->offlineTime.get();
    advance(std::chrono::seconds(1));
    p->setIsOnline(false);
    EXPECT_EQ(*p->offlineTime.get(), stamp);
    p->setIsOnline(true);
    EXPECT_FALSE(p->offlineTime.get().has_value());
}

TEST_F(ParticipantRecordTest, EqualAssignmentsAreSilentAndWebinarAttendeeNeedsAWebinar)
{
    auto p = MOSCParticipant::make(5);
    int calls = 0;
    auto sub = p->userName.observe([&](const auto&, const auto&) { ++calls; });
    p->userName = QStringLiteral("X");
    // The second assignment has an equal value and does not reach the observer, so the count stays
    // at 1.
    p->userName = QStringLiteral("X");
    EXPECT_EQ(calls, 1);

    startMeeting();
    // Role 3 alone does not make a webinar attendee; the running meeting has to be a webinar too.
    p->role = 3;
    EXPECT_FALSE(p->isWebinarAttendee()) << "an attendee of an ordinary meeting";
}

TEST_F(ParticipantRecordTest, FrameFiguresAreAtomic)
{
    auto p = MOSCParticipant::make(5);
    // These figures are atomics read with load(), unlike the observable fields read with get().
    // Each is atomic by itself, so width and height are not updated as a pair.
    p->frameRate = 29.97;
    p->rcvdWidth = 1920;
    p->rcvdHeight = 1080;
    EXPECT_DOUBLE_EQ(p->frameRate.load(), 29.97);
    EXPECT_EQ(p->rcvdWidth.load() * p->rcvdHeight.load(), 1920 * 1080);
}

} // namespace
