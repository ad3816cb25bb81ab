/*
 * Exercises the participant manager model: who is subscribed in each mode, how the mode is stored,
 * and how spotlight and gallery lists are taken over from the SDK. Tests change the model through
 * its methods or by assigning its observable properties, then check that the dependent state
 * follows, such as the subscribed list, the flags on the records and the posted notifications.
 * Subscription and spotlight flag tests use handmade records without a meeting. Tests of SDK lists
 * start a simulated meeting and settle it before they update the model.
 */
#include "SimHarness.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <QJsonDocument>

using namespace mivo;
using namespace mivo::test;

namespace {

class ModelTest : public SimFixture {
protected:
    // The record is not yet known to the model, so a test has to append it. Roles 1 and 4 count as
    // subscribed in panelists mode, role 3 does not.
    MOSCParticipantPtr record(std::int64_t id, int role, const QString& pid = {})
    {
        auto p = MOSCParticipant::make(id);
        p->role = role;
        p->persistentID = pid;
        return p;
    }
};

TEST_F(ModelTest, SubscribeModesDecideWhoIsSubscribed)
{
    auto host = record(11, 1);
    auto attendee = record(12, 3);
    auto panelist = record(13, 4);
    for (auto& p : {host, attendee, panelist})
        model().append(p);
    EXPECT_EQ(model().subscribed.get(), (ParticipantList{host, attendee, panelist})) << "default mode is All";

    // Gallery mode leaves this list as empty as none does. Since each row starts from the result
    // of the row before, going from gallery to panelists also shows that the list is rebuilt from
    // the participants, in the order they were appended.
    const struct {
        MOSCSubscribeMode mode;
        ParticipantList expected;
    } table[] = {
        {MOSCSubscribeMode::none, {}},
        {MOSCSubscribeMode::gallery, {}},
        {MOSCSubscribeMode::panelists, {host, panelist}},
        {MOSCSubscribeMode::all, {host, attendee, panelist}},
    };
    for (const auto& row : table) {
        model().setSubscribeMode(row.mode);
        EXPECT_EQ(model().subscribeMode.get(), int(row.mode));
        EXPECT_EQ(model().subscribed.get(), row.expected) << int(row.mode);
    }

    // Panelists: an attendee promoted enters at the end, demoted leaves.
    model().setSubscribeMode(MOSCSubscribeMode::panelists);
    // The role has to change before the sync, which judges the record by its current role. A full
    // rebuild would give host, attendee, panelist; the sync leaves the existing entries where they
    // are.
    attendee->role = 4;
    model().syncUserToSubscribeList(attendee);
    EXPECT_EQ(model().subscribed.get(), (ParticipantList{host, panelist, attendee}));
    host->role = 3;
    model().syncUserToSubscribeList(host);
    EXPECT_EQ(model().subscribed.get(), (ParticipantList{panelist, attendee}));

    // A mode written straight into the property rebuilds the list too.
    model().subscribeMode = 2;
    EXPECT_EQ(model().subscribed.get(), (ParticipantList{host, attendee, panelist}));
    model().setSubscribeMode(MOSCSubscribeMode::panelists);

    // Nobody joins the subscribed list under None or Gallery.
    model().setSubscribeMode(MOSCSubscribeMode::gallery);
    // Role 1 would qualify in panelists mode, so it is the gallery mode alone that keeps this
    // record out.
    auto late = record(14, 1);
    model().append(late);
    model().syncUserToSubscribeList(late);
    EXPECT_TRUE(model().subscribed.get().empty());
}

TEST_F(ModelTest, SameModeRebuildsTheListAsAChange)
{
    auto a = record(1, 1);
    auto b = record(2, 3);
    model().append(a);
    model().append(b);
    int changes = 0;
    auto sub = model().subscribed.observe([&](const auto&, const auto&) { ++changes; });
    // The mode is already all by default, and assigning an equal value to an observable is silent.
    // The setter therefore has to rebuild the list itself for observers to hear of it. How many
    // notifications that takes is left open.
    model().setSubscribeMode(MOSCSubscribeMode::all);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(model().subscribed.get(), (ParticipantList{a, b}));
}

TEST_F(ModelTest, AppendAndRemoveKeepEachRecordOnce)
{
    auto a = record(1, 3);
    model().append(a);
    model().append(a);
    EXPECT_EQ(model().participants.get().size(), 1u);
    EXPECT_EQ(model().subscribed.get().size(), 1u);

    model().setSubscribeMode(MOSCSubscribeMode::panelists);
    // Appending a known record again must still respect the mode: this attendee may not slip into
    // the panelists list.
    model().append(a);
    EXPECT_TRUE(model().subscribed.get().empty());

    // The entry is keyed by the record's id, so remove() has to erase it together with the record.
    model().lastSDKSpotlightAllowedByMivoID[1] = true;
    model().remove(a);
    EXPECT_TRUE(model().participants.get().empty());
    EXPECT_TRUE(model().lastSDKSpotlightAllowedByMivoID.empty());
}

TEST_F(ModelTest, SettingsStoreRoundTripAndBadValues)
{
    model().setSubscribeMode(MOSCSubscribeMode::panelists);
    const QJsonObject stored = model().encode();
    EXPECT_EQ(QJsonDocument(stored).toJson(QJsonDocument::Compact), QByteArray(R"({"subscribeMode":3})"));

    MOSCParticipantManagerModel other;
    other.loadSettings(stored);
    EXPECT_EQ(other.subscribeMode.get(), 3);

    // 0 and 4 are kept as stored. The gap at 1, numbers out of range, fractions, other JSON types
    // and a missing key all end at 2, the default mode. A string "3" or the value true is not
    // converted to a number.
    const struct {
        const char* json;
        int expected;
    } table[] = {
        {R"({"subscribeMode":0})", 0},
        {R"({"subscribeMode":4})", 4},
        {R"({"subscribeMode":1})", 2},
        {R"({"subscribeMode":5})", 2},
        {R"({"subscribeMode":3.5})", 2},
        {R"({"subscribeMode":"3"})", 2},
        {R"({"subscribeMode":true})", 2},
        {R"({"subscribeMode":1e300})", 2},
        {R"({"other":3})", 2},
        {R"({})", 2},
    };
    for (const auto& row : table) {
        MOSCParticipantManagerModel m;
        // Starts away from the default, so that a bad value has to bring the mode back to 2 and
        // cannot pass by leaving it untouched.
        m.setSubscribeMode(MOSCSubscribeMode::none);
        m.loadSettings(QJsonDocument::fromJson(row.json).object());
        EXPECT_EQ(m.subscribeMode.get(), row.expected) << row.json;
    }
}

TEST_F(ModelTest, SpotlightFlagsFollowTheSpotlightList)
{
    auto r5 = record(5, 3);
    auto r7 = record(7, 3);
    auto r9 = record(9, 3);
    for (auto& p : {r5, r7, r9})
        model().append(p);
    int posted = 0;
    UserIDList lastPosted;
    auto sub = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCSpotlightChangedNotification),
                                                        [&](const Notification& n) {
                                                            ++posted;
                                                            // The notification carries the complete new list as
                                                            // its object. The cast throws unless that object is
                                                            // exactly a UserIDList, so the payload type is
                                                            // pinned too.
                                                            lastPosted = std::any_cast<UserIDList>(n.object);
                                                        });
    int r7Changes = 0;
    auto r7Sub = r7->isSpotlit.observe([&](const bool&, const bool&) { ++r7Changes; });

    model().spotlitUsers = UserIDList{5, 7};
    // 5 drops out, 9 comes in and 7 is in both lists. The flag of 7 must not go off and on again
    // in between, which is why its observer counts one change over both assignments.
    model().spotlitUsers = UserIDList{7, 9};
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(lastPosted, (UserIDList{7, 9}));
    EXPECT_FALSE(r5->isSpotlit.get());
    EXPECT_TRUE(r7->isSpotlit.get());
    EXPECT_TRUE(r9->isSpotlit.get());
    EXPECT_EQ(r7Changes, 1);
    model().spotlitUsers = UserIDList{7, 9};
    EXPECT_EQ(posted, 2) << "an equal list posts nothing";

    // Without a meeting the SDK list is empty, which clears every flag.
    model().updateSpotlitUsers();
    EXPECT_TRUE(model().spotlitUsers.get().empty());
    EXPECT_FALSE(r7->isSpotlit.get() || r9->isSpotlit.get());
}

TEST_F(ModelTest, GalleryTrackingInfoAndGalleryUpdates)
{
    model().append(record(5, 3, QStringLiteral("pid-5")));
    // Mode 0 reports persistent ids and puts "--" for an id without a record. Mode 1 passes the
    // numeric ids on, even 12345, which no record has.
    model().galTrackMode = 0;
    EXPECT_EQ(model().getGalleryTrackingInfo({5, 12345}),
              (QVariantList{QStringLiteral("pid-5"), QStringLiteral("--")}));
    model().galTrackMode = 1;
    EXPECT_EQ(model().getGalleryTrackingInfo({5, 12345}), (QVariantList{5, 12345}));
    EXPECT_TRUE(model().getGalleryTrackingInfo({}).isEmpty());

    // No meeting: the order stays as it was.
    model().galleryOrder = UserIDList{1, 2};
    model().updateGallery();
    EXPECT_EQ(model().galleryOrder.get(), (UserIDList{1, 2}));

    startMeeting();
    const auto a = addUser(QStringLiteral("A"), UserRole_Attendee, std::nullopt, true);
    settle();
    int posted = 0;
    auto sub = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCGalleryChangedNotification),
                                                        [&](const Notification&) { ++posted; });
    model().updateGallery();
    UserIDList expected;
    for (auto id : sim().videoOrder())
        expected.push_back(std::int32_t(id));
    EXPECT_EQ(model().galleryOrder.get(), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), std::int32_t(a)), expected.end());
    // The second update finds an equal order and must not post again. A count of zero passes as
    // well, which allows for an order that was already current when the observer was added.
    model().updateGallery();
    EXPECT_LE(posted, 1);
}

// Ids of 2^31 and more cannot travel as OSC int32: both SDK id lists leave
// them out by the same rule and keep the others in their order.
TEST_F(ModelTest, SdkIdsFromTwoToTheThirtyOneAreLeftOutOfBothIdLists)
{
    startMeeting();
    const auto a = addUser(QStringLiteral("A"), UserRole_Attendee, std::nullopt, true);
    const auto big = addUser(QStringLiteral("Big"), UserRole_Attendee, std::nullopt, true);
    const auto top = addUser(QStringLiteral("Top"), UserRole_Attendee, std::nullopt, true);
    const auto d = addUser(QStringLiteral("D"), UserRole_Attendee, std::nullopt, true);
    settle();
    // The ids are overwritten after the join. 0x80000000 is the first value that does not fit in
    // int32, and 0xFFFFFFFF would turn into -1, the id of the anonymous record, if it were simply
    // cast.
    sim().user(big)->userID = 0x80000000u;
    sim().user(top)->userID = 0xFFFFFFFFu;
    auto* ac = sim().getMeetingService()->getMeetingActionController();
    // The two ordinary ids surround the big ones, so the spotlight list shows whether the order
    // survives the filtering.
    for (const MivoSDKUserID id : {a, MivoSDKUserID(0x80000000u), MivoSDKUserID(0xFFFFFFFFu), d})
        ASSERT_EQ(ac->spotlightVideo(id), MivoSDKError_Success);
    settle();

    struct Case {
        const char* list;
        std::function<void()> update;
        const Observable<UserIDList>* field;
        MivoSDKUserIDList sdk;
    };
    // The SDK lists are copied while the table is built, whereas the model's fields are held by
    // pointer and read after the update has run.
    const Case cases[] = {
        {"gallery", [&] { model().updateGallery(); }, &model().galleryOrder, sim().videoOrder()},
        {"spotlight", [&] { model().updateSpotlitUsers(); }, &model().spotlitUsers, sim().spotlightList()},
    };
    for (const auto& c : cases) {
        c.update();
        UserIDList expected;
        for (const auto id : c.sdk)
            if (id < 0x80000000u)
                expected.push_back(std::int32_t(id));
        // Makes sure the SDK really lists both big ids; otherwise the comparison below could pass
        // without anything having been filtered.
        EXPECT_EQ(c.sdk.size(), expected.size() + 2) << c.list << ": the SDK lists both big ids";
        EXPECT_EQ(c.field->get(), expected) << c.list;
    }
}

TEST_F(ModelTest, AnonymousParticipantIsMadeOnce)
{
    auto first = model().getAnonymousParticipant();
    auto second = model().getAnonymousParticipant();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->mivoID.get(), -1);
    EXPECT_EQ(first->userName.get(), QStringLiteral("-- ANONYMOUS PARTICIPANT --"));
    EXPECT_EQ(model().participants.get(), ParticipantList{first});
    // The anonymous record joins the participants but stays out of the subscribed list, even
    // though the mode is all.
    EXPECT_TRUE(model().subscribed.get().empty());
    // The model keeps the anonymous record apart from the list. After clearing, the same object is
    // returned and is not added to the participants again.
    model().removeAll();
    EXPECT_EQ(model().getAnonymousParticipant(), first);
    EXPECT_TRUE(model().participants.get().empty());
}

TEST_F(ModelTest, HostPrivilegeAndMyUserID)
{
    EXPECT_EQ(model().getMyUserID(), -1);
    EXPECT_FALSE(model().myselfHasHostPriv());
    startMeeting();
    EXPECT_EQ(model().getMyUserID(), std::int32_t(sim().myUserID()));
    EXPECT_TRUE(model().myselfHasHostPriv());

    // Yields the first id that is not the excluded one and can be an SDK user id. In the last case
    // -4 is negative and 2^40 is wider than 32 bits, so 8 is the first that fits.
    EXPECT_EQ(MOSCParticipantManagerModel::firstOccupant({5, 7}, 5), 7u);
    EXPECT_EQ(MOSCParticipantManagerModel::firstOccupant({5}, 5), std::nullopt);
    EXPECT_EQ(MOSCParticipantManagerModel::firstOccupant({}, std::nullopt), std::nullopt);
    EXPECT_EQ(MOSCParticipantManagerModel::firstOccupant({-4, std::int64_t(1) << 40, 8}, std::nullopt), 8u);
}

} // namespace
