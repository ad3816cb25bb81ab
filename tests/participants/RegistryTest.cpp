/*
 * Runs the participant registry against a simulated meeting and checks that its records, lookups,
 * notifications and clean-up follow what the simulation says. A change made in the simulation
 * reaches the registry through the action controller's delegate, feeder_, once settle() has run,
 * and the registry then updates the records held by the model. Tests that need a missed event set
 * the delegate to null first, then call the registry directly or advance the clock to its next
 * tick. Results are read from the model, from posted notifications, from the recorded list actions
 * and from the log, which must be drained before its messages are read.
 */
#include "SimHarness.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <QRegularExpression>
#include <QSet>

using namespace mivo;
using namespace mivo::test;

namespace {

// Records the three participant notifications posted after its construction, so a test creates it
// right before the step it measures. The observers capture `this`, so an instance must stay where
// it was built and not be copied or moved.
struct NotificationLog {
    struct Entry {
        QString name;
        MOSCParticipantPtr record; // null: posted without object
    };
    std::vector<Entry> entries;
    std::vector<Subscription> subs;

    NotificationLog()
    {
        for (const char* n : {MOSCParticipantListChangedNotification, MOSCParticipantDetailChangedNotification,
                              MOSCParticipantFilterPropertyChangedNotification}) {
            subs.push_back(NotificationCenter::shared().addObserver(QString::fromLatin1(n), [this](const Notification& note) {
                MOSCParticipantPtr p;
                // The pointer form of any_cast gives null for an empty or differently typed object
                // instead of throwing, so such a post is logged with a null record.
                if (const auto* held = std::any_cast<MOSCParticipantPtr>(&note.object))
                    p = *held;
                entries.push_back({note.name, p});
            }));
        }
    }
    int count(const char* name) const
    {
        return int(std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == QLatin1String(name); }));
    }
};

class RegistryTest : public SimFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the model is used right after it. The recorder then
        // takes the place of the model's list action and keeps the participant alone, ignoring the
        // other arguments.
        SimFixture::SetUp();
        model().listAction = [this](const MOSCParticipantPtr& p, std::int64_t, std::optional<ParticipantElementState>,
                                    const ParticipantList&, const ParticipantList&) { listSent.push_back(p); };
    }

    // The user leaves the meeting's roster: the registry's "got user with id" line.
    QString offlineLineOf(MivoSDKUserID id)
    {
        // The role is set straight in the simulation, so the user still exists there with a name
        // while the registry sees role 0 and takes the offline path.
        sim().user(id)->role = UserRole_None;
        registry().userStatusChanged(id);
        MOSCLogging::sharedManager().model().drainPending();
        QString line;
        // A later match overwrites an earlier one, so the newest line is returned. The result is
        // empty when there is none, and callers should check for that.
        for (const auto& l : MOSCLogging::sharedManager().model().messages())
            if (l->message.startsWith(QStringLiteral("got user with id ")))
                line = l->message;
        return line;
    }

    // The simulation and the registry describe the same meeting.
    void expectAgreement()
    {
        // Online records are counted apart because an offline record may stay listed until the
        // clean-up takes it. Equal counts together with one found record per user then mean that
        // neither side has extras.
        const auto users = sim().participants();
        std::size_t online = 0;
        for (const auto& p : model().participants.get())
            online += p->isOnline.get() ? 1 : 0;
        EXPECT_EQ(online, users.size());
        for (const auto& u : users) {
            // Passing false keeps the lookup from creating a missing record; with creation on,
            // this check would repair the very gap it looks for.
            const auto p = registry().participantWithMivoID(u->userID, false);
            // A fatal assertion leaves this helper but not the calling test, which goes on with
            // its next step.
            ASSERT_TRUE(p) << "no record for " << u->userID;
            EXPECT_EQ(p->userName.get(), u->name);
            // A user without a persistent id is held as an empty string in the record.
            EXPECT_EQ(p->persistentID.get(), u->persistentId.value_or(QString()));
            EXPECT_EQ(p->role.get(), int(u->role));
            EXPECT_EQ(p->videoIsOn.get(), u->videoOn);
            EXPECT_TRUE(p->isOnline.get());
            EXPECT_EQ(p->isMyself.get(), u->isSelf);
        }
    }

    std::vector<MOSCParticipantPtr> listSent;
};

TEST_F(RegistryTest, ScriptedMeetingAndRegistryAgree)
{
    startMeeting();
    expectAgreement();

    const auto ann = addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-ann"));
    const auto bob = addUser(QStringLiteral("Bob"), UserRole_Attendee, QStringLiteral("pid-bob"), true);
    const auto cy = addUser(QStringLiteral("Cy"), UserRole_Panelist);
    settle();
    expectAgreement();

    sim().renameUser(ann, QStringLiteral("Annabel"));
    sim().setRole(bob, UserRole_CoHost);
    sim().setVideoOn(cy, true);
    settle();
    expectAgreement();

    // Bob leaves and comes back: a new SDK id, a new record.
    const auto oldBob = registry().participantWithMivoID(bob, false);
    // Here the leave event is delivered, so the record is removed at once. The same persistent id
    // then finds nothing to reuse, unlike in the rejoin test below.
    sim().removeUser(bob);
    settle();
    EXPECT_FALSE(registry().participantWithMivoID(bob, false));
    const auto bob2 = addUser(QStringLiteral("Bob"), UserRole_Attendee, QStringLiteral("pid-bob"));
    settle();
    ASSERT_NE(bob2, bob);
    expectAgreement();
    // oldBob still owns the former record, so its address cannot have been given to the new one
    // and the comparison of pointers is meaningful.
    EXPECT_NE(registry().participantWithMivoID(bob2, false), oldBob);
    // This compares the full list, offline records included, so a leftover of the first Bob would
    // show.
    EXPECT_EQ(model().participants.get().size(), sim().participants().size());

    // A nameless join is not listed until its name arrives (the cleanup adds it).
    mivosdk::sim::SimUserSpec spec;
    spec.name = QStringLiteral("Late");
    const auto late = sim().addUser(spec);
    // The name is taken away before settle(), so the user has none by the time the join is
    // handled.
    sim().user(late)->name.reset();
    settle();
    EXPECT_FALSE(registry().participantWithMivoID(late, false));
    sim().user(late)->name = QStringLiteral("Late");
    // Ticks are 5 s apart, so any span of 5 s contains one.
    advance(std::chrono::seconds(5));
    expectAgreement();
}

TEST_F(RegistryTest, RejoinUnderNewIdReusesTheOfflineRecord)
{
    startMeeting();
    // The persistent id is what ties the two visits together, as the SDK id changes on rejoining.
    const auto id = addUser(QStringLiteral("Dee"), UserRole_Attendee, QStringLiteral("pid-dee"), true);
    settle();
    const auto record = registry().participantWithMivoID(id, false);
    ASSERT_TRUE(record);
    record->isSpotlit = true; // a field the SDK refresh does not touch
    const auto count = model().participants.get().size();

    // The user drops out without a leave event: the record goes offline.
    sim().getMeetingService()->getMeetingActionController()->setDelegate(nullptr);
    sim().removeUser(id);
    settle();
    // The simulation no longer has this user, so the refresh marks the record offline but leaves
    // it in the list for a later rejoin.
    registry().userStatusChanged(id);
    EXPECT_FALSE(record->isOnline.get());
    // The delegate has to be back before the user rejoins, or the join would be missed like the
    // leave was.
    sim().getMeetingService()->getMeetingActionController()->setDelegate(&feeder_);

    NotificationLog notes;
    const auto newID = addUser(QStringLiteral("Dee"), UserRole_Attendee, QStringLiteral("pid-dee"));
    settle();
    ASSERT_NE(newID, id);
    EXPECT_EQ(registry().participantWithMivoID(newID, false), record);
    // The old record is moved to the new id, so state attached to it, such as isSpotlit, survives.
    EXPECT_EQ(record->mivoID.get(), std::int64_t(newID));
    EXPECT_TRUE(record->isOnline.get());
    // A time left over from the absence could make the clean-up count a present user as long gone.
    EXPECT_FALSE(record->offlineTime.get().has_value());
    EXPECT_TRUE(record->isSpotlit.get());
    EXPECT_EQ(model().participants.get().size(), count);
    EXPECT_EQ(notes.count(MOSCParticipantListChangedNotification), 1);
    ASSERT_FALSE(listSent.empty());
    EXPECT_EQ(listSent.back(), record);
}

TEST_F(RegistryTest, CleanupDropsRecordsOfflineForMoreThanFiveSeconds)
{
    startMeeting();
    // The registry was made at t0; its ticks fall at t0 + 5 s, 10 s, ...
    // startMeeting used 2.15 s. Go to 0.1 s before the first tick.
    const auto id = addUser(QStringLiteral("Eve"));
    settle();
    const auto record = registry().participantWithMivoID(id, false);
    ASSERT_TRUE(record);
    // Timeline from here: offline at t0 + 4.9 s, the tick at 5 s sees 0.1 s of absence, and the
    // first advance ends at 5.1 s.
    advanceToSinceStart(std::chrono::milliseconds(4900));
    // Offline without a leave event, 0.1 s before a tick.
    record->setIsOnline(false);
    sim().getMeetingService()->getMeetingActionController()->setDelegate(nullptr);
    sim().removeUser(id);
    advance(std::chrono::milliseconds(200)); // tick at 0.1 s offline: kept
    EXPECT_TRUE(registry().participantWithMivoID(id, false));
    // This ends at t0 + 9.9 s, before the tick at 10 s. Records are dropped on ticks alone, so
    // this one is still listed.
    advance(std::chrono::milliseconds(4800)); // tick at 4.9 s: kept
    EXPECT_TRUE(registry().participantWithMivoID(id, false));
    // The clock passes the tick at t0 + 10 s, when the record has been offline for 5.1 s and is
    // over the limit.
    advance(std::chrono::seconds(5)); // tick at 9.9 s: gone
    EXPECT_FALSE(registry().participantWithMivoID(id, false));
    MOSCLogging::sharedManager().model().drainPending();
    bool logged = false;
    for (const auto& line : MOSCLogging::sharedManager().model().messages())
        logged |= line->message == QStringLiteral("cleanup is removing user %1").arg(id) && line->level == 4;
    EXPECT_TRUE(logged);
}

TEST_F(RegistryTest, CleanupKeepsARecordThatCameBackAndAddsMissingUsers)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Flo"));
    settle();
    auto record = registry().participantWithMivoID(id, false);
    record->setIsOnline(false);
    // Three seconds stay under the limit, and coming back resets the count. The ten seconds that
    // follow contain two ticks, and neither may drop the record.
    advance(std::chrono::seconds(3));
    record->setIsOnline(true);
    advance(std::chrono::seconds(10));
    EXPECT_EQ(registry().participantWithMivoID(id, false), record);

    // A user the registry missed is added by the next tick.
    sim().getMeetingService()->getMeetingActionController()->setDelegate(nullptr);
    const auto missed = addUser(QStringLiteral("Gus"));
    settle();
    EXPECT_FALSE(registry().participantWithMivoID(missed, false));
    advance(std::chrono::seconds(5));
    EXPECT_TRUE(registry().participantWithMivoID(missed, false));
}

TEST_F(RegistryTest, LookupsByIdNameAndPersistentId)
{
    startMeeting();
    // Id 0 is the local user; a negative id finds nothing and creates nothing.
    EXPECT_EQ(registry().participantWithMivoID(0)->mivoID.get(), std::int64_t(sim().myUserID()));
    const auto before = model().participants.get().size();
    // Creation is on by default here, so the unchanged list size shows that a negative id is
    // turned away before a record is made.
    EXPECT_FALSE(registry().participantWithMivoID(-5));
    EXPECT_EQ(model().participants.get().size(), before);

    // An id the SDK knows but the list lacks is created, announced and listed.
    sim().getMeetingService()->getMeetingActionController()->setDelegate(nullptr);
    // With the delegate off no join is handled, so the lookup itself has to fetch the user from
    // the SDK.
    const auto hal = addUser(QStringLiteral("Hal"));
    settle();
    NotificationLog notes;
    const auto created = registry().participantWithMivoID(hal);
    ASSERT_TRUE(created);
    ASSERT_EQ(notes.count(MOSCParticipantListChangedNotification), 1);
    EXPECT_EQ(notes.entries.front().record, created);
    ASSERT_FALSE(listSent.empty());
    EXPECT_EQ(listSent.back(), created);

    // The two records share a persistent id and both match "ann*", which makes the tie rules
    // visible. Anna comes first in the list, and Annette alone is set online.
    auto anna = MOSCParticipant::make(900);
    anna->userName = QStringLiteral("Anna");
    anna->persistentID = QStringLiteral("P1");
    auto annette = MOSCParticipant::make(901);
    annette->userName = QStringLiteral("Annette");
    annette->persistentID = QStringLiteral("P1");
    annette->setIsOnline(true);
    model().append(anna);
    model().append(annette);
    // Name patterns ignore case and take a wildcard. An online match wins over an offline one;
    // with none online, the last match is taken.
    EXPECT_EQ(registry().participantWithUserName(QStringLiteral("ann*")), annette);
    annette->setIsOnline(false);
    EXPECT_EQ(registry().participantWithUserName(QStringLiteral("ann*")), annette) << "the later offline match";
    EXPECT_FALSE(registry().participantWithUserName(QStringLiteral("zed*")));
    // The search by persistent id takes the first match instead and respects case, so "p1" finds
    // nothing.
    EXPECT_EQ(registry().participantWithPersistentID(QStringLiteral("P1")), anna);
    EXPECT_FALSE(registry().participantWithPersistentID(QStringLiteral("p1")));
}

TEST_F(RegistryTest, UserIdFromNamePrefersTheMeetingOverTheWaitingRoom)
{
    startMeeting();
    mivosdk::sim::SimUserSpec waiting;
    waiting.name = QStringLiteral("Ivy Waiting");
    waiting.inWaitingRoom = true;
    const auto waitingID = sim().addUser(waiting);
    settle();
    // With nobody of that name in the meeting, the waiting room supplies the id.
    EXPECT_EQ(registry().getUserIDFromUserName(QStringLiteral("ivy*")), std::int32_t(waitingID));
    const auto inMeeting = addUser(QStringLiteral("Ivy Present"));
    settle();
    // Both users match now, and the one in the meeting wins although the waiting one was added
    // earlier.
    EXPECT_EQ(registry().getUserIDFromUserName(QStringLiteral("ivy*")), std::int32_t(inMeeting));
    EXPECT_EQ(registry().getUserIDFromUserName(QStringLiteral("nobody")), -1);
}

TEST_F(RegistryTest, StatusChangeWithNewNameAndRole)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Jo"));
    settle();
    const auto record = registry().participantWithMivoID(id, false);
    listSent.clear();
    NotificationLog notes;
    // Name and role are written straight into the simulated user, so the single call below has to
    // pick up both changes.
    sim().user(id)->name = QStringLiteral("Joanna");
    sim().user(id)->role = UserRole_Panelist;
    registry().userStatusChanged(id);
    // Both changes share one detail notification but cause two list actions.
    EXPECT_EQ(notes.count(MOSCParticipantDetailChangedNotification), 1);
    EXPECT_EQ(listSent.size(), 2u);
    EXPECT_EQ(record->userName.get(), QStringLiteral("Joanna"));
    // The record holds the role as a plain number; 4 is UserRole_Panelist.
    EXPECT_EQ(record->role.get(), 4);
}

TEST_F(RegistryTest, OfflinePathLogsAndRefreshesTheGallery)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Kim"));
    settle();
    sim().user(id)->role = UserRole_None;
    registry().userStatusChanged(id);
    EXPECT_FALSE(registry().participantWithMivoID(id, false)->isOnline.get());
    MOSCLogging::sharedManager().model().drainPending();
    const auto& lines = MOSCLogging::sharedManager().model().messages();
    ASSERT_FALSE(lines.empty());
    const QString expectedStart =
        QStringLiteral("got user with id {E}%1{/E} as offline - role is 0 name is {E}Kim{/E} participant was ").arg(id);
    bool found = false;
    // Start and end of the line are matched separately because the record's own description stands
    // between them.
    for (const auto& l : lines)
        if (l->message.startsWith(expectedStart) && l->level == 3 &&
            l->message.endsWith(QStringLiteral(" with username {E}Kim{/E} and mivoID {E}%1{/E}").arg(id)))
            found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(model().galleryOrder.get().size(), sim().videoOrder().size());
}

// Names and ids in the offline line stay inside the log's personal-data
// markers, the record's description included.
TEST_F(RegistryTest, TheOfflineLineKeepsPersonalDataInsideItsMarkers)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Kim Lee"), UserRole_Attendee, QStringLiteral("pid-kim"));
    settle();
    const QString line = offlineLineOf(id);
    ASSERT_FALSE(line.isEmpty());
    // Without this the test could pass on a line that leaves the description out and so has
    // nothing to leak.
    ASSERT_TRUE(line.contains(QStringLiteral(" participant was <"))) << "the record is described";
    QString outside = line;
    // The lazy match stops at the nearest closing marker. A greedy one would remove everything
    // from the first {E} to the last {/E}, including text that stands unprotected between two
    // marked parts.
    outside.remove(QRegularExpression(QStringLiteral("\\{E\\}.*?\\{/E\\}")));
    for (const QString& personal : {QStringLiteral("Kim"), QString::number(id)})
        EXPECT_FALSE(outside.contains(personal)) << line.toStdString();
}

// A name is text in the log, never a format: its "%2" is not the role.
TEST_F(RegistryTest, ANameWithPercentMarkersIsLoggedAsItIs)
{
    startMeeting();
    // QString::arg replaces markers wherever they occur, so a name inserted by one call would have
    // its "%1" or "%2" filled by the next call in a chain.
    const QString name = QStringLiteral("Zed %2 %1");
    const auto id = addUser(name);
    settle();
    const QString line = offlineLineOf(id);
    // The expected text is joined with + for the same reason: passing it through arg would alter
    // the markers in the name.
    const QString marked = QStringLiteral("{E}") + name + QStringLiteral("{/E}");
    EXPECT_TRUE(line.contains(QStringLiteral("name is ") + marked + QStringLiteral(" participant was <"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" name=") + marked + QStringLiteral(" online="))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" with username ") + marked + QStringLiteral(" and mivoID {E}") +
                              QString::number(id) + QStringLiteral("{/E}")))
        << line.toStdString();
}

// The clean-up line names only records that really go; a record without an
// SDK user id (0, or the anonymous -1) is never removed and never named.
TEST_F(RegistryTest, CleanupNamesOnlyTheRecordsItRemoves)
{
    startMeeting();
    const auto gone = addUser(QStringLiteral("Hal"));
    settle();
    // With no leave event the record stays listed, so its removal is left to the clean-up.
    sim().getMeetingService()->getMeetingActionController()->setDelegate(nullptr);
    sim().removeUser(gone);
    struct Case {
        std::int64_t id;
        bool removed;
        MOSCParticipantPtr record;
    };
    Case cases[] = {{std::int64_t(gone), true, registry().participantWithMivoID(gone, false)},
                    {0, false, MOSCParticipant::make(0)},
                    {-1, false, MOSCParticipant::make(-1)}};
    for (auto& c : cases) {
        ASSERT_TRUE(c.record);
        model().append(c.record);
        c.record->setIsOnline(true);
        c.record->setIsOnline(false); // offline since now
    }
    // The first tick falls at most 5 s from now and the second 5 s after it, so the second sees an
    // absence of more than 5 and at most 10 s.
    advance(std::chrono::seconds(11)); // at least two ticks later
    MOSCLogging::sharedManager().model().drainPending();
    for (const auto& c : cases) {
        const auto& list = model().participants.get();
        // Presence in the list and the log line are checked against the same flag, so a record
        // that is named but kept fails as much as one removed silently.
        EXPECT_EQ(std::find(list.begin(), list.end(), c.record) == list.end(), c.removed) << c.id;
        bool named = false;
        for (const auto& l : MOSCLogging::sharedManager().model().messages())
            named |= l->message == QStringLiteral("cleanup is removing user %1").arg(c.id);
        EXPECT_EQ(named, c.removed) << c.id;
    }
}

TEST_F(RegistryTest, VideoChangeAndRemovalNotifications)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Lu"), UserRole_Attendee, std::nullopt, true);
    settle();
    const auto record = registry().participantWithMivoID(id, false);
    NotificationLog notes;
    // The result tells whether the state changed: the video is already on, so true changes
    // nothing, and the false that follows does.
    EXPECT_FALSE(registry().gotVideoChangeForUserID(id, true));
    EXPECT_TRUE(registry().gotVideoChangeForUserID(id, false));
    EXPECT_FALSE(record->videoIsOn.get());
    // The notification is posted for both calls, whether or not the state changed.
    ASSERT_EQ(notes.count(MOSCParticipantFilterPropertyChangedNotification), 2);
    EXPECT_EQ(notes.entries[0].record, record);
    // An unknown id reports no change but still posts, which brings the count to three.
    EXPECT_FALSE(registry().gotVideoChangeForUserID(-3, false));
    EXPECT_EQ(notes.count(MOSCParticipantFilterPropertyChangedNotification), 3);

    notes.entries.clear();
    // A removal posts twice: first with the record, then without an object. Repeating it, or
    // passing -1, posts nothing.
    registry().removeUserWithID(id);
    ASSERT_EQ(notes.entries.size(), 2u);
    EXPECT_EQ(notes.entries[0].record, record);
    EXPECT_FALSE(notes.entries[1].record);
    registry().removeUserWithID(id);
    registry().removeUserWithID(-1);
    EXPECT_EQ(notes.entries.size(), 2u);
}

TEST_F(RegistryTest, MeetingStartAndEndEmptyTheLists)
{
    // The registry must be listening before the meeting starts, since these tests rely on it
    // reacting to the start and end notifications.
    registry().registerMessages();
    startMeeting();
    addUser(QStringLiteral("Max"));
    settle();
    EXPECT_FALSE(model().participants.get().empty());
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
    EXPECT_TRUE(model().participants.get().empty());
    EXPECT_TRUE(model().subscribed.get().empty());
}

} // namespace

namespace {

TEST_F(RegistryTest, ARepeatedStartKeepsTheListsAndCatchesUp)
{
    registry().registerMessages();
    startMeeting();
    const auto stay = addUser(QStringLiteral("Stay"), UserRole_Attendee, QStringLiteral("pid-stay"));
    const auto gone = addUser(QStringLiteral("Gone"));
    settle();
    const auto stayRecord = registry().participantWithMivoID(stay, false);
    // This mark is not refreshed from the SDK, so it shows whether the record was kept or rebuilt.
    stayRecord->isSpotlit = true;

    // While the program is not told (a reconnection), one leaves and one joins.
    sim().getMeetingService()->getMeetingActionController()->setDelegate(nullptr);
    sim().removeUser(gone);
    const auto late = addUser(QStringLiteral("Late"));
    settle();
    sim().getMeetingService()->getMeetingActionController()->setDelegate(&feeder_);

    // A second start with no end in between is treated as a reconnection: known records stay, Late
    // is added, and Gone is marked offline rather than removed at once.
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
    EXPECT_EQ(registry().participantWithMivoID(stay, false), stayRecord);
    EXPECT_TRUE(stayRecord->isSpotlit.get()) << "attached state is kept";
    ASSERT_TRUE(registry().participantWithMivoID(late, false));
    EXPECT_TRUE(registry().participantWithMivoID(late, false)->isOnline.get());
    ASSERT_TRUE(registry().participantWithMivoID(gone, false));
    EXPECT_FALSE(registry().participantWithMivoID(gone, false)->isOnline.get());
    advance(std::chrono::seconds(11));
    EXPECT_FALSE(registry().participantWithMivoID(gone, false)) << "dropped by the cleanup";
    expectAgreement();

    // After an end, the next start begins with empty lists.
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
    EXPECT_TRUE(model().participants.get().empty());
    // The simulation still has its users, so the empty list shows that a start after an end does
    // not catch up with them the way a repeated start does.
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
    EXPECT_TRUE(model().participants.get().empty());
}

} // namespace
