/*
 * Pins the exact address and argument list of the OSC messages built for a participant record, and
 * shows which subscribe modes let them out. The first two tests call makeUserMessage directly and
 * mostly compare the whole value list, so both the order and the OSC type of the values count.
 * They run with and without a simulated meeting, because that decides the address, the name and
 * the ids sent. The last test goes through sendUserMessage and counts what reaches the fixture's
 * sent list.
 */
#include "SimHarness.h"

using namespace mivo;
using namespace mivo::test;

namespace {

OscValue S(const QString& s) { return OscValue::string(s); }
OscValue I(std::int32_t i) { return OscValue::int32(i); }

class MessageFormTest : public SimFixture {};

TEST_F(MessageFormTest, InAMeetingTheLocalUserIsMeAndOthersAreUser)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("José Ñúñez"), UserRole_Attendee, QStringLiteral("pid-j"), true);
    settle();
    // Refreshes the stored gallery order once settle() has let the join through, so that the new
    // user has an index of 0 or more below.
    model().updateGallery();
    const auto record = registry().participantWithMivoID(id, false);
    ASSERT_TRUE(record);
    const auto gal = registry().getGalIndexFromUserID(id);
    ASSERT_GE(gal, 0);

    // The extra arguments follow four fixed values: persistent id, name without accents, gallery
    // index and user id. Each keeps a matching OSC type: true becomes int32 1, 2.5 becomes
    // float32, and 2^40 needs int64.
    const auto m = registry().makeUserMessage(*record, QStringLiteral("videoOn"),
                                              QVariantList{7, QStringLiteral("x"), true, 2.5, qlonglong(1) << 40});
    EXPECT_EQ(m.address, QStringLiteral("/mivoosc/user/videoOn"));
    EXPECT_EQ(m.values, (OscValues{S(QStringLiteral("pid-j")), S(QStringLiteral("Jose Nunez")), I(gal), I(int(id)), I(7),
                                   S(QStringLiteral("x")), I(1), OscValue::float32(2.5f),
                                   OscValue::int64(qlonglong(1) << 40)}));

    // Id 0 asks for the local user, but the message carries that user's real SDK id.
    const auto me = registry().participantWithMivoID(0);
    const auto mine = registry().makeUserMessage(*me, QStringLiteral("list"));
    EXPECT_EQ(mine.address, QStringLiteral("/mivoosc/me/list"));
    EXPECT_EQ(mine.values.at(3), I(int(sim().myUserID())));

    // Without a name: "-missing name". The SDK no longer knowing the id: still "user".
    record->userName = std::nullopt;
    EXPECT_EQ(registry().makeUserMessage(*record, QStringLiteral("x")).values.at(1), S(QStringLiteral("-missing name")));
    auto stranger = MOSCParticipant::make(123456);
    stranger->userName = QStringLiteral("Old Name");
    const auto s = registry().makeUserMessage(*stranger, QStringLiteral("offline"));
    EXPECT_EQ(s.address, QStringLiteral("/mivoosc/user/offline"));
    EXPECT_EQ(s.values, (OscValues{S(QString()), S(QStringLiteral("Old Name")), I(-1), I(123456)}));

    // The anonymous record (-1) is "me" with -1 even in a meeting.
    const auto anon = model().getAnonymousParticipant();
    const auto a = registry().makeUserMessage(*anon, QStringLiteral("x"));
    EXPECT_EQ(a.address, QStringLiteral("/mivoosc/me/x"));
    EXPECT_EQ(a.values, (OscValues{S(QString()), S(QStringLiteral("USER OFFLINE")), I(-1), I(-1)}));
}

TEST_F(MessageFormTest, WithoutAMeetingEveryoneIsAnOfflineMe)
{
    auto p = MOSCParticipant::make(77);
    p->persistentID = QStringLiteral("pid-77");
    p->userName = QStringLiteral("Pat");
    // Puts 77 at index 0 of the gallery, so the -1 expected below comes from the missing meeting
    // and not from a failed lookup.
    model().galleryOrder = UserIDList{77};
    auto m = registry().makeUserMessage(*p, QStringLiteral("online"));
    EXPECT_EQ(m.address, QStringLiteral("/mivoosc/me/online"));
    EXPECT_EQ(m.values, (OscValues{S(QStringLiteral("pid-77")), S(QStringLiteral("USER OFFLINE")), I(-1), I(-1)}));
    // This name passes unchanged without a meeting, whereas "Pat" was replaced by "USER OFFLINE".
    p->userName = QStringLiteral("Anonymous Attendee");
    m = registry().makeUserMessage(*p, QStringLiteral("online"));
    EXPECT_EQ(m.values.at(1), S(QStringLiteral("Anonymous Attendee")));
}

TEST_F(MessageFormTest, SubscribeModeNoneSendsNothing)
{
    startMeeting();
    auto p = registry().participantWithMivoID(0);
    ASSERT_TRUE(p);
    sent.clear();
    const struct {
        MOSCSubscribeMode mode;
        bool sends;
    } table[] = {{MOSCSubscribeMode::none, false},
                 {MOSCSubscribeMode::all, true},
                 {MOSCSubscribeMode::panelists, true},
                 {MOSCSubscribeMode::gallery, true}};
    for (const auto& row : table) {
        sent.clear();
        model().setSubscribeMode(row.mode);
        registry().sendUserMessage(p, QStringLiteral("x"));
        // A null record is accepted and sends nothing, which is why three calls give a count of 2.
        registry().sendUserMessage(nullptr, QStringLiteral("x"));
        registry().sendUserMessage(p, QStringLiteral("y"), QVariantList{1});
        // back() on an empty list is undefined, so the sending modes alone look at it. The last
        // message has the four fixed values plus one argument, hence 5.
        if (row.sends) {
            EXPECT_EQ(sent.back().values.size(), 5u);
        }
        EXPECT_EQ(sent.size(), row.sends ? 2u : 0u) << int(row.mode);
    }
}

} // namespace
