/*
 * Changes participants, either through the simulator or directly on their records, and checks
 * which OSC messages leave and with which values. A change does not send at once: it is deferred,
 * then paced, so the tests collect the result with flush(), which also empties the wire for the
 * next step. Several changes before one flush may therefore end as a single message.
 * Per-participant messages start with the same four identity values, which lead() builds for
 * comparison. The last suite repeats the check for a participant who returns under a new SDK id.
 */
#include "SimHarness.h"

#include "participants/ParticipantMessages.h"

using namespace mivo;
using namespace mivo::test;

namespace {

OscValue str(const QString& s) { return OscValue::string(s); }
OscValue i32(std::int32_t i) { return OscValue::int32(i); }

// Has no message ID, which must go out as an empty string so that the values after it keep their
// places.
class FakeChat : public participants::ChatInfo {
public:
    std::optional<QString> getMsgContent() const override { return QStringLiteral("hello"); }
    std::optional<QString> getMessageID() const override { return std::nullopt; }
    std::uint32_t getChatMessageType() const override { return 2; }
};

class FakeTranscript : public participants::TranscriptionInfo {
public:
    std::optional<QString> messageContent() const override { return QStringLiteral("words"); }
    std::uint32_t speakerID() const override { return 77; }
    std::optional<QString> messageID() const override { return QStringLiteral("t1"); }
    std::uint32_t messageType() const override { return 1; }
};

class FeedbackTest : public SimFixture {
protected:
    // Ann joins after the meeting has started, and the record is looked up only once the join has
    // settled. The final flush throws away the messages of the join, so a test sees only what it
    // causes.
    void SetUp() override
    {
        SimFixture::SetUp();
        useEngine();
        startMeeting();
        ann = addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-ann"));
        settle();
        record = registry().participantWithMivoID(ann, false);
        ASSERT_TRUE(record);
        flush();
    }
    // Lets deferred feedback run and the paced sender send; returns and clears what left.
    std::vector<OscMessage> flush()
    {
        // The first drain runs the deferred feedback, the step in time lets the paced sender send,
        // and the second drain runs what that step queued.
        drainMainThread();
        advance(std::chrono::milliseconds(5));
        drainMainThread();
        auto out = std::move(wire);
        // A vector that has been moved from is left in an unspecified state, so it is cleared
        // explicitly.
        wire.clear();
        return out;
    }
    // Flushes the whole wire, so messages with other addresses are lost and cannot be checked
    // afterwards.
    std::vector<OscMessage> userMessages()
    {
        std::vector<OscMessage> out;
        for (auto& m : flush())
            if (m.address.startsWith(QStringLiteral("/mivoosc/user/")))
                out.push_back(std::move(m));
        return out;
    }
    // Reads the record and the registry at the time of the call. After a rename it holds the new
    // name, so call it after the change and not before. A record without a name gives an empty
    // string.
    OscValues lead()
    {
        return OscValues{str(QStringLiteral("pid-ann")), str(record->userName.get().value_or(QString())),
                         i32(registry().getGalIndexFromUserID(ann)), i32(std::int32_t(ann))};
    }
    OscValues lead(OscValues extra)
    {
        OscValues v = lead();
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    }

    MivoSDKUserID ann = 0;
    MOSCParticipantPtr record;
};

TEST_F(FeedbackTest, VideoOnLeavesWithTheParticipantsIdentityFirst)
{
    sim().setVideoOn(ann, true);
    settle();
    const auto sent = userMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, QStringLiteral("/mivoosc/user/videoOn"));
    EXPECT_EQ(sent[0].values, lead());
    // lead() asks the registry for the same index, so the comparison above would also pass if Ann
    // had no place in the gallery. This rules that out.
    ASSERT_GE(sent[0].values[2].i, 0) << "a gallery position";

    sim().setVideoOn(ann, false);
    settle();
    ASSERT_EQ(userMessages().size(), 1u);
}

TEST_F(FeedbackTest, BurstsAndEqualValues)
{
    // Three changes before one flush give one message with the last state.
    record->videoIsOn = true;
    record->videoIsOn = false;
    record->videoIsOn = true;
    auto sent = userMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, QStringLiteral("/mivoosc/user/videoOn"));

    record->videoIsOn = true;
    EXPECT_TRUE(userMessages().empty());

    // A flag that flips and flips back still reports its current value once.
    record->handIsRaised = true;
    record->handIsRaised = false;
    sent = userMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, QStringLiteral("/mivoosc/user/handLowered"));

    // The second assignment is equal to the first and adds nothing. The reaction follows the four
    // identity values as the fifth.
    record->lastReactionType = 3;
    record->lastReactionType = 3;
    sent = userMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].values, lead({i32(3)}));
}

TEST_F(FeedbackTest, AudioStatusAndMicrophone)
{
    // Gives the record a known muted status first, and the flush drops its messages.
    record->setAudioStatus(1);
    flush();
    record->setAudioStatus(2);
    // Going from 1 to 2 crosses from muted to unmuted, so two messages leave. The words are sorted
    // because their order is not part of the check.
    auto sent = userMessages();
    ASSERT_EQ(sent.size(), 2u);
    QStringList words{sent[0].address, sent[1].address};
    words.sort();
    EXPECT_EQ(words, (QStringList{QStringLiteral("/mivoosc/user/audioStatus"), QStringLiteral("/mivoosc/user/unMute")}));

    // The first call repeats the current status. The other two fall into one flush, so together
    // they give one audioStatus and one mute, not a pair for each.
    record->setAudioStatus(2);
    record->setAudioStatus(3);
    record->setAudioStatus(5);
    sent = userMessages();
    ASSERT_EQ(sent.size(), 2u) << "audioStatus and mute";
    record->setAudioStatus(1);
    sent = userMessages();
    ASSERT_EQ(sent.size(), 1u) << "between two muted statuses only audioStatus";
    EXPECT_EQ(sent[0].values, lead({i32(1)}));
}

TEST_F(FeedbackTest, RenameCarriesTheOldName)
{
    sim().renameUser(ann, QStringLiteral("Anna"));
    settle();
    auto sent = userMessages();
    std::vector<OscMessage> renames;
    for (auto& m : sent)
        if (m.address == QStringLiteral("/mivoosc/user/userNameChanged"))
            renames.push_back(m);
    ASSERT_EQ(renames.size(), 1u);
    // The identity already carries "Anna", and the old name follows as the fifth value.
    EXPECT_EQ(renames[0].values, lead({str(QStringLiteral("Ann"))}));

    // With no name before the change there is nothing to report as old, so a fixed text takes its
    // place.
    record->userName = std::nullopt;
    flush();
    record->userName = QStringLiteral("Ann B");
    sent = userMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].values, lead({str(QStringLiteral("-no old username-"))}));
}

TEST_F(FeedbackTest, EveryRecordFieldRow)
{
    const struct Row {
        std::function<void()> change;
        QString word;
        OscValues extra;
    } table[] = {
        {[&] { record->isTalking = true; }, QStringLiteral("isSpeaking"), {}},
        {[&] { record->isTalking = false; }, QStringLiteral("stoppedSpeaking"), {}},
        {[&] { record->handIsRaised = true; }, QStringLiteral("handRaised"), {}},
        {[&] { record->amSharing = true; }, QStringLiteral("videoShareStarted"), {}},
        {[&] { record->amSharing = false; }, QStringLiteral("videoShareStopped"), {}},
        {[&] { record->amAudioSharing = true; }, QStringLiteral("audioShareStarted"), {}},
        {[&] { record->amAudioSharing = false; }, QStringLiteral("audioShareStopped"), {}},
        {[&] { record->isInWaitingRoom = true; }, QStringLiteral("joinedWaitingRoom"), {}},
        {[&] { record->isInWaitingRoom = false; }, QStringLiteral("leftWaitingRoom"), {}},
        {[&] { record->isSpotlit = true; }, QStringLiteral("spotlightOn"), {}},
        {[&] { record->isSpotlit = false; }, QStringLiteral("spotlightOff"), {}},
        {[&] { record->role = 4; }, QStringLiteral("roleChanged"), {i32(4)}},
        {[&] { record->lastChatMessage = std::make_shared<FakeChat>(); }, QStringLiteral("chat"),
         {str(QStringLiteral("hello")), str(QString()), i32(2)}},
        {[&] { record->lastChatMessage = nullptr; }, QStringLiteral("chat"), {str(QString()), str(QString()), i32(0)}},
        {[&] { record->lastTranscriptionInfo = std::make_shared<FakeTranscript>(); }, QStringLiteral("transcriptMessage"),
         {str(QStringLiteral("words")), i32(77), str(QStringLiteral("t1")), i32(1)}},
        {[&] { record->lastTranscriptionInfo = nullptr; }, QStringLiteral("transcriptMessage"), {}},
        {[&] { record->setIsOnline(false); }, QStringLiteral("offline"), {}},
        {[&] { record->setIsOnline(true); }, QStringLiteral("online"), {}},
    };
    for (const auto& row : table) {
        row.change();
        const auto sent = userMessages();
        ASSERT_EQ(sent.size(), 1u) << row.word.toStdString();
        EXPECT_EQ(sent[0].address, QStringLiteral("/mivoosc/user/") + row.word);
        EXPECT_EQ(sent[0].values, lead(row.extra)) << row.word.toStdString();
    }
}

TEST_F(FeedbackTest, ModesNoneAndGallerySendNothingPerParticipant)
{
    for (auto mode : {MOSCSubscribeMode::none, MOSCSubscribeMode::gallery}) {
        model().setSubscribeMode(mode);
        flush();
        // Negates the current value so that both rounds make a real change; a fixed value would be
        // equal the second time and prove nothing.
        record->videoIsOn = !record->videoIsOn.get();
        record->isTalking = !record->isTalking.get();
        EXPECT_TRUE(userMessages().empty()) << int(mode);
        // Going back to all can send messages of its own, and the flush below drops them before
        // the next round.
        model().setSubscribeMode(MOSCSubscribeMode::all);
        flush();
    }
}

TEST_F(FeedbackTest, ListMessagesFollowTheSubscribedList)
{
    // A join: one "list" for the newcomer, with the subscribed count.
    const auto bo = addUser(QStringLiteral("Bo"), UserRole_Panelist);
    settle();
    auto sent = flush();
    std::vector<OscMessage> lists;
    for (auto& m : sent)
        if (m.address.endsWith(QStringLiteral("/list")))
            lists.push_back(m);
    ASSERT_FALSE(lists.empty());
    // Read after the join has settled, and compared with the last "list" message, since earlier
    // ones may carry an older count.
    const auto n = std::int32_t(model().subscribed.get().size());
    // Four identity values and seven more; the second of the seven is the subscribed count.
    EXPECT_EQ(lists.back().values.size(), 11u);
    EXPECT_EQ(OscValues(lists.back().values.begin() + 4, lists.back().values.end()),
              (OscValues{i32(0), i32(n), i32(4), i32(1), i32(0), i32(0), i32(0)}));
    EXPECT_EQ(lists.back().values[3], i32(std::int32_t(bo)));

    // The "list" command: one per subscribed record, in order.
    receive(QStringLiteral("/mivo/list"));
    sent = flush();
    // The sizes must match exactly, so the reply to "list" is the only thing on the wire here, and
    // the index can run over both sequences.
    ASSERT_EQ(sent.size(), model().subscribed.get().size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].values[3].i, model().subscribed.get()[i]->mivoID.get());

    // The same mode again re-sends every record's "list".
    receive(QStringLiteral("/mivo/subscribe"), {OscValue::int32(2)});
    EXPECT_EQ(flush().size(), model().subscribed.get().size());

    // To None: "listCleared" goes out; the per-record messages are dropped.
    receive(QStringLiteral("/mivo/subscribe"), {OscValue::int32(0)});
    sent = flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, QStringLiteral("/mivoosc/listCleared"));
    EXPECT_TRUE(sent[0].values.empty());
}

TEST_F(FeedbackTest, PanelistsModeStillListsAnAttendeeWhoJoins)
{
    model().setSubscribeMode(MOSCSubscribeMode::panelists);
    flush();
    // An attendee does not enter the subscribed list in this mode, but the "list" message still
    // goes out for the newcomer, with the count of those who are subscribed.
    const auto cy = addUser(QStringLiteral("Cy"), UserRole_Attendee);
    settle();
    const auto sent = flush();
    bool found = false;
    for (const auto& m : sent)
        if (m.address == QStringLiteral("/mivoosc/user/list") && m.values[3] == i32(std::int32_t(cy))) {
            found = true;
            EXPECT_EQ(m.values[5], i32(std::int32_t(model().subscribed.get().size())));
        }
    EXPECT_TRUE(found);
    // Not subscribed: its changes send nothing.
    registry().participantWithMivoID(cy, false)->videoIsOn = true;
    // The SDK id is the fourth value. A shorter message has none, so 0 stands in for it and cannot
    // equal Cy's id.
    for (const auto& m : flush())
        EXPECT_NE(m.values.size() > 3 ? m.values[3] : i32(0), i32(std::int32_t(cy)));
}

TEST_F(FeedbackTest, ARemovedParticipantSendsNothingMore)
{
    sim().removeUser(ann);
    settle();
    flush();
    // The fixture still holds the record after the removal, so it can be changed, but nothing may
    // listen to it any more.
    record->videoIsOn = true;
    record->isTalking = true;
    EXPECT_TRUE(flush().empty());
}

TEST_F(FeedbackTest, GalleryAndSpotlightOrders)
{
    // 424242 belongs to nobody in the meeting. In the mode the test starts in, the ids go out as
    // they are, so it passes through unchanged. With galTrackMode 0 the persistent IDs are sent,
    // and the unknown one becomes "--", which keeps the positions of the others.
    model().galleryOrder = UserIDList{std::int32_t(ann), 424242};
    auto sent = flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, QStringLiteral("/mivoosc/galleryOrder"));
    EXPECT_EQ(sent[0].values, (OscValues{i32(std::int32_t(ann)), i32(424242)}));

    receive(QStringLiteral("/mivo/galTrackMode"), {OscValue::int32(0)});
    EXPECT_TRUE(flush().empty()) << "nothing is re-sent";
    receive(QStringLiteral("/mivo/getGalleryOrder"));
    sent = flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].values, (OscValues{str(QStringLiteral("pid-ann")), str(QStringLiteral("--"))}));

    // Other messages can leave along with the new order, so spotOrder is picked out by its
    // address.
    model().spotlitUsers = UserIDList{std::int32_t(ann)};
    sent = flush();
    std::vector<OscMessage> spot;
    for (auto& m : sent)
        if (m.address == QStringLiteral("/mivoosc/spotOrder"))
            spot.push_back(m);
    ASSERT_EQ(spot.size(), 1u);
    EXPECT_EQ(spot[0].values, (OscValues{str(QStringLiteral("pid-ann"))}));
    receive(QStringLiteral("/mivo/getSpotOrder"));
    EXPECT_EQ(flush().size(), 1u);

    model().spotlitUsers = UserIDList{};
    receive(QStringLiteral("/mivo/getSpotOrder"));
    sent = flush();
    // An empty order is still answered, with a message that has no values. The reply is the last
    // one, because the change above may have sent messages before it.
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().values.empty());
}

// How a participant comes back under a new SDK id.
enum class Rejoin { OwnConnection, OperatorReconnection };

// What the meeting manager does with a restored meeting: the registry hears a new start.
class MeetingStarts : public MivoSDKMeetingServiceDelegate {
public:
    void onMeetingStatusChange(MivoSDKMeetingStatus status, MivoSDKMeetingError, EndMeetingReason) override
    {
        if (status == MivoSDKMeetingStatus_InMeeting)
            MOSCParticipantManager::shared().meetingStarted();
    }
};

class RejoinFeedbackTest : public FeedbackTest, public ::testing::WithParamInterface<Rejoin> {
protected:
    void SetUp() override
    {
        FeedbackTest::SetUp();
        // Installed after the base fixture has started the meeting, so it passes on only the
        // starts that come later, such as the one after a reconnection.
        sim().getMeetingService()->setDelegate(&starts);
    }
    void TearDown() override
    {
        // Taken out before the base fixture tears down, because the simulator holds a plain
        // pointer to a member of this object.
        sim().getMeetingService()->setDelegate(nullptr);
        FeedbackTest::TearDown();
    }
    MeetingStarts starts;
};

TEST_P(RejoinFeedbackTest, AParticipantBackUnderANewIdKeepsItsMessages)
{
    // In the first case only Ann's connection drops and she comes back with a new id. In the
    // second the operator's own connection drops and the simulator renews the ids, so the registry
    // also goes through a new meeting start.
    if (GetParam() == Rejoin::OwnConnection) {
        ASSERT_TRUE(sim().dropUserConnection(ann, std::chrono::seconds(1)));
    } else {
        sim().setReconnectRenewsUserIDs(true);
        sim().dropConnection(true, std::chrono::seconds(1));
    }
    // Longer than the one second of the interruption, so the return has happened and been handled
    // when the checks begin.
    settle(std::chrono::milliseconds(1500));
    const auto back = sim().userWithPersistentId(QStringLiteral("pid-ann"));
    ASSERT_TRUE(back);
    const auto newID = back->getUserID();
    ASSERT_NE(newID, ann);
    ASSERT_EQ(registry().participantWithMivoID(newID, false), record) << "re-keyed, not a new record";

    // Gives 0 for a message too short to hold an id, so it never reads past the end.
    auto idOf = [](const OscMessage& m) { return m.values.size() > 3 ? m.values[3].i : 0; };
    // Also clears the messages of the return, which is why the video change below can expect
    // exactly one.
    auto sent = userMessages();
    const auto online = std::find_if(sent.begin(), sent.end(), [](const OscMessage& m) {
        return m.address == QStringLiteral("/mivoosc/user/online");
    });
    ASSERT_NE(online, sent.end()) << "no \"online\" after the return";
    EXPECT_EQ(idOf(*online), std::int64_t(newID));

    sim().setVideoOn(newID, true);
    settle();
    sent = userMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, QStringLiteral("/mivoosc/user/videoOn"));
    EXPECT_EQ(idOf(sent[0]), std::int64_t(newID));
}

INSTANTIATE_TEST_SUITE_P(Rejoins, RejoinFeedbackTest, ::testing::Values(Rejoin::OwnConnection, Rejoin::OperatorReconnection),
                         [](const ::testing::TestParamInfo<Rejoin>& info) {
                             return info.param == Rejoin::OwnConnection ? "OwnConnection" : "OperatorReconnection";
                         });

} // namespace
