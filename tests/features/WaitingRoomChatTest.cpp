// Waiting room and chat: the commands against the simulated meeting, their
// refusals, what reaches the meeting, and the per-participant messages that
// follow the SDK's callbacks.

#include "CollabHarness.h"

#include "core/TextLimits.h"
#include "core/RepeatedLines.h"

#include "mivosdk/MivoSDKErrorHelp.h"

using namespace mivo;
using namespace mivo::test;

namespace {


// Checks waiting room and chat commands from the OSC message to the simulated meeting and back. A
// command is either refused with a log line or queued; the queued action then prints its result on
// standard output, and for chat the message is looked up in the simulator's list of sent messages.
// In the other direction, people joining, leaving or chatting in the simulator reach the
// participant records, and from there go out as messages under each participant's persistent id.
// SetUp leaves Ann and Cleo in the meeting with output, log and wire empty.
class WaitingRoomChatTest : public CollabFixture {
protected:
    void SetUp() override
    {
        CollabFixture::SetUp();
        enterMeeting();
        ann_ = addUser(QStringLiteral("Ann"), UserRole_Attendee, QStringLiteral("pid-ann"));
        cleo_ = addUser(QStringLiteral("Cleo"), UserRole_Attendee, QStringLiteral("pid-cleo"));
        run();
        takeStdout();
        takeLog();
        wire.clear();
    }
    // Adds a user who starts in the waiting room. With the default delay of zero the name is there
    // from the start; a longer one leaves the user nameless until that much simulated time has
    // passed.
    MivoSDKUserID wait(const QString& name, const QString& pid, mivo::Duration nameAfter = {})
    {
        mivosdk::sim::SimUserSpec spec;
        spec.name = name;
        spec.persistentId = pid;
        spec.inWaitingRoom = true;
        spec.nameArrivesAfter = nameAfter;
        return sim().addUser(spec);
    }
    MivoSDKUserID ann_ = 0;
    MivoSDKUserID cleo_ = 0;
};

TEST_F(WaitingRoomChatTest, WaitingUsersAreListedAdmittedAndSentBack)
{
    const auto dan = wait(QStringLiteral("Dan"), QStringLiteral("pid-dan"));
    const auto eve = wait(QStringLiteral("Eve"), QStringLiteral("pid-eve"));
    // One hour is far beyond what this test lets pass, so this user stays nameless throughout.
    const auto nameless = wait(QStringLiteral("Late"), QStringLiteral("pid-late"), std::chrono::hours(1));
    run();
    // The join callbacks mark the records; each named waiting user is announced.
    EXPECT_EQ(takeUser(QStringLiteral("joinedWaitingRoom")), (std::vector<OscValues>{{s("pid-dan")}, {s("pid-eve")}}));
    EXPECT_TRUE(registry().participantWithMivoID(dan, false)->isInWaitingRoom.get());

    command(QStringLiteral("/mivo/listWaitingRoomUsers"));
    // One message per waiting user: index from 0, total count, user id, name and persistent id.
    // The nameless user counts towards the total of 3 and is listed with an empty name.
    EXPECT_EQ(take(QStringLiteral("/mivoosc/waitingRoomUserList")),
              (std::vector<OscValues>{{i(0), i(3), i(std::int32_t(dan)), s("Dan"), s("pid-dan")},
                                      {i(1), i(3), i(std::int32_t(eve)), s("Eve"), s("pid-eve")},
                                      {i(2), i(3), i(std::int32_t(nameless)), s(""), s("pid-late")}}));

    // "admit" is a user command: the target is resolved among the waiting users too.
    command(QStringLiteral("/mivo/userName/admit"), {s("Dan")});
    EXPECT_EQ(takeStdout(), QStringList{"success for Admitted User to Meeting"});
    run();
    EXPECT_EQ(takeUser(QStringLiteral("leftWaitingRoom")), (std::vector<OscValues>{{s("pid-dan")}}));
    // Three were waiting and Dan was admitted, which leaves Eve and the nameless user.
    EXPECT_EQ(sim().waitingRoom().size(), 2u);

    // Back into the waiting room, then everybody admitted, one queued admission each.
    command(QStringLiteral("/mivo/userName/sendToWaitingRoom"), {s("Cleo")});
    EXPECT_EQ(takeStdout(), QStringList{"success for Sent User to Waiting Room"});
    run();
    EXPECT_EQ(takeUser(QStringLiteral("joinedWaitingRoom")), (std::vector<OscValues>{{s("pid-cleo")}}));
    command(QStringLiteral("/mivo/admitAll"));
    // Eve, the nameless user and Cleo make three admissions, each with its own result line.
    EXPECT_EQ(takeStdout(), QStringList(3, QStringLiteral("success for Admitted User to Meeting")));
    EXPECT_TRUE(sim().waitingRoom().empty());

    // Nobody waits: nothing is listed, nothing queued.
    command(QStringLiteral("/mivo/listWaitingRoomUsers"));
    EXPECT_TRUE(take(QStringLiteral("/mivoosc/waitingRoomUserList")).empty());
    command(QStringLiteral("/mivo/admitAll"));
    EXPECT_EQ(takeStdout(), QStringList{});
}

TEST_F(WaitingRoomChatTest, CommandsReportThroughTheQueueOrRefuseWithTheirLines)
{
    // The longest text still accepted and one character more, built from the limit itself. The
    // expected lines below spell out 4096 and 4097, so a changed limit needs those texts changed
    // too.
    const QString longest(kLongestMeetingMessage, QLatin1Char('m'));
    const QString tooLong = longest + QLatin1Char('m');
    // The last column is the message that must reach the meeting, as text, receiver and type; left
    // empty, it means that nothing may arrive. Receiver 0 addresses a group, and the type tells
    // which: 1 for chatAll, 2 for panelists, 5 for the waiting room. Chat commands join their
    // string arguments and skip others, so "a", 1.5, "b" sends "ab", and a lone number leaves
    // nothing to send. messageWaitingRoom uses just its first argument.
    const struct Row {
        const char* address;
        OscValues args;
        QStringList out;
        QStringList log;
        std::optional<MivoSDKChatMsgInfo> sent; // what reached the meeting's chat
    } table[] = {
        {"/mivo/enableWaitingRoom", {}, {"success for Enabled Waiting Room for Meeting"}, {}, {}},
        {"/mivo/disableWaitingRoom", {}, {"success for su"}, {}, {}},
        {"/mivo/messageWaitingRoom", {s("Soon"), s("ignored")}, {"success for Send waiting room chat"}, {}, MivoSDKChatMsgInfo{"Soon", 0, 5}},
        {"/mivo/messageWaitingRoom", {i(5)}, {}, {"osc 1 Incorrect argument sent for message waiting room"}, {}},
        {"/mivo/chatAll", {s("a"), OscValue::float32(1.5f), s("b")}, {"success for sent chat message ab to user 0"}, {}, MivoSDKChatMsgInfo{"ab", 0, 1}},
        {"/mivo/chatAll", {i(7)}, {}, {"2 NO CHAT MESSAGE SENT"}, {}},
        {"/mivo/chatWaitingRoom", {s("w")}, {"success for sent chat message w to user 0"}, {}, MivoSDKChatMsgInfo{"w", 0, 5}},
        // The operator's text is never a format.
        {"/mivo/chatAll", {s("100%2 sure %1")}, {"success for sent chat message 100%2 sure %1 to user 0"}, {}, MivoSDKChatMsgInfo{"100%2 sure %1", 0, 1}},
        {"/mivo/chatPanelists", {s("p")}, {"success for sent chat message p to user 0"}, {}, MivoSDKChatMsgInfo{"p", 0, 2}},
        {"/mivo/me/chat", {s("hi")}, {}, {"1 cannot send chat message to self"}, {}},
        // The meeting, not this command, refuses an attendee chat to oneself.
        {"/mivo/me/chatAttendee", {s("hi")}, {"failed to send chat message with error with error " + MivoSDKErrorDescription(MivoSDKError_InvalidParameter)}, {}, {}},
        // Texts as long as a chat message can be go (their result line cut); longer ones never reach the queue.
        {"/mivo/chatAll", {OscValue::string(longest)}, {"success for sent chat message " + QString(256, QLatin1Char('m')) + "\u2026 (4096 characters) to user 0"}, {}, MivoSDKChatMsgInfo{longest, 0, 1}},
        {"/mivo/chatAll", {OscValue::string(tooLong)}, {}, {"2 chat message of 4097 characters refused: at most 4096 characters"}, {}},
        {"/mivo/chatPanelists", {OscValue::string(longest), s("!")}, {}, {"2 chat message of 4097 characters refused: at most 4096 characters"}, {}},
        {"/mivo/messageWaitingRoom", {OscValue::string(tooLong)}, {}, {"2 waiting room message of 4097 characters refused: at most 4096 characters"}, {}},
    };
    for (const auto& row : table) {
        // The meeting's list keeps growing from row to row, so each row is judged by how much it
        // adds.
        const auto before = collab().chat.sent().size();
        command(QString::fromLatin1(row.address), row.args);
        EXPECT_EQ(takeStdout(), row.out) << row.address;
        EXPECT_EQ(takeLog(), row.log) << row.address;
        // Ends the test if the count is off, as back() would otherwise be an older row's message
        // or, with an empty list, not exist.
        ASSERT_EQ(collab().chat.sent().size(), before + (row.sent ? 1 : 0)) << row.address;
        if (row.sent) {
            const auto& got = collab().chat.sent().back();
            EXPECT_EQ(got.content, row.sent->content) << row.address;
            EXPECT_EQ(got.receiver, row.sent->receiver) << row.address;
            EXPECT_EQ(got.messageType, row.sent->messageType) << row.address;
        }
    }
    // The first argument names the receiver and the text starts after it, so the length is counted
    // without "Ann": 4097 characters, not 4100.
    command(QStringLiteral("/mivo/userName/chat"), {s("Ann"), OscValue::string(tooLong)});
    EXPECT_EQ(takeLog(), QStringList{"2 chat message of 4097 characters refused: at most 4096 characters"});
    EXPECT_EQ(takeStdout(), QStringList{});
    // To one participant: type 4 with the participant's id.
    command(QStringLiteral("/mivo/userName/chat"), {s("Ann"), s("Hello "), s("Ann")});
    EXPECT_EQ(takeStdout(), QStringList{QStringLiteral("success for sent chat message Hello Ann to user %1").arg(ann_)});
    EXPECT_EQ(collab().chat.sent().back().receiver, ann_);
    EXPECT_EQ(collab().chat.sent().back().messageType, 4);
}

TEST_F(WaitingRoomChatTest, WithoutAMeetingServiceActionsFailAsNotInMeeting)
{
    // The common end of the failure lines; each row adds the beginning that belongs to its own
    // action.
    const QString failure = QStringLiteral(" with error ") + MivoSDKErrorDescription(MivoSDKError_NotInMeeting);
    const struct Row {
        const char* address;
        OscValues args;
        QString out;
    } table[] = {
        {"/mivo/disableWaitingRoom", {}, "fail" + failure},
        {"/mivo/userName/sendToWaitingRoom", {s("Ann")}, "Failed to Send User to Waiting Room" + failure},
        {"/mivo/chatAll", {s("x")}, "failed to send chat message with error" + failure},
        {"/mivo/messageWaitingRoom", {s("x")}, "Failed to send waiting room chat" + failure},
    };
    for (const auto& row : table) {
        // Moves the clock on by the repeated-line interval before each row, then collects whatever
        // that prints, so the check below sees this row's line alone.
        advance(RepeatedLines::kInterval);
        run();
        takeStdout();
        // The command is taken in while the SDK is still present, so "Ann" can be resolved and the
        // action queued; it fails later, when it runs.
        receive(QString::fromLatin1(row.address), row.args);
        MivoSDK::setSharedSDK(nullptr); // the SDK is gone before the queue runs
        run();
        // Restored inside the loop because the next row's command needs the SDK again to get as
        // far as the queue.
        MivoSDK::setSharedSDK(sim_);
        EXPECT_EQ(takeStdout(), QStringList{row.out}) << row.address;
    }
}

TEST_F(WaitingRoomChatTest, IncomingChatIsStoredOnItsSenderAndSentAsChat)
{
    // Sent from the simulator's side, as if Ann had typed it; the callback stores it on her
    // record, and that change sends the message under her persistent id.
    ASSERT_TRUE(sim().sendChat(ann_, QStringLiteral("Hello room")));
    run();
    EXPECT_EQ(takeUser(QStringLiteral("chat")), (std::vector<OscValues>{{s("pid-ann"), s("Hello room"), s("sim-chat-1"), i(1)}}));

    // A sender the registry has not met yet gets a record.
    registry().removeUserWithID(cleo_);
    ASSERT_EQ(registry().participantWithMivoID(cleo_, false), nullptr);
    ASSERT_TRUE(sim().sendChat(cleo_, QStringLiteral("me too")));
    run();
    const auto cleo = registry().participantWithMivoID(cleo_, false);
    // These two checks end the test early, because the record and then its message are
    // dereferenced next.
    ASSERT_NE(cleo, nullptr);
    ASSERT_NE(cleo->lastChatMessage.get(), nullptr);
    EXPECT_EQ(cleo->lastChatMessage.get()->getMsgContent(), QStringLiteral("me too"));

    // The local user's own messages are never stored.
    wire.clear();
    ASSERT_TRUE(sim().sendChat(sim().myUserID(), QStringLiteral("mine")));
    run();
    // Both ends are checked for the local user: nothing goes out on the wire, and the record's
    // last message stays null.
    EXPECT_TRUE(takeUser(QStringLiteral("chat")).empty());
    EXPECT_EQ(registry().participantWithMivoID(sim().myUserID(), false)->lastChatMessage.get(), nullptr);
}

} // namespace
