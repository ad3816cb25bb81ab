// The participant controls and the private message field on the simulated
// meeting: what the row shows per mode, role and tab, a mute sent to a
// simulated participant, the local user's camera, ids the meeting cannot
// take, the chat popover's text and scroll lock, the 1024-character limit,
// and sends the meeting refuses (tried at 0, 250, 750, 1750 and 3750 ms).

#include "participants/SimHarness.h"

#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/MessageFieldAndSubmission.h"
#include "ui/controls/TalkbackButton.h"
#include "ui/outputs/ParticipantControls.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Theme.h"

#include "features/participantactions/PrivateChat.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"

#include "mivosdk/sim/SimCollaboration.h"

#include "support/LogTap.h"
#include "support/WidgetArtifacts.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;
using namespace std::chrono_literals;

namespace {

// The registry also follows microphones, as the meeting manager does.
class AudioFeeder : public RegistryFeeder {
public:
    // Carries the meeting's microphone reports into the registry: a mute made in the simulation
    // comes back here, setAudioStatus updates the participant, and the row's icon follows from
    // that. A status whose id the registry does not hold is skipped.
    void onUserAudioStatusChange(const std::vector<MivoSDKUserAudioStatus>& statuses) override
    {
        for (const auto& s : statuses)
            if (auto p = MOSCParticipantManager::shared().participantWithMivoID(s.getUserID()))
                p->setAudioStatus(int(s.getStatus()));
    }
};

// One output in its own stream model, placed in a running simulated meeting. Tests hand stream_
// and *model_ to a ParticipantControls row themselves, then change one condition at a time from
// the starting state that SetUp leaves: host role, Video tab, no participant on the output.
class ParticipantControlsTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        model_ = StreamManagerModel::create();
        stream_ = MISOStream::create(QStringLiteral("Cam 1"));
        model_->append(stream_);
        startMeeting();
        // The controller is given a plain pointer to a fixture member, so TearDown has to clear it
        // before audio_ goes away.
        sim().getMeetingService()->getMeetingActionController()->setDelegate(&audio_);
        // Host role and Video tab are the state in which the row offers the most: without the role
        // the microphone and camera buttons are disabled, and off the Video tab the tooltips that
        // give the reason are empty.
        MOSCMeetingUIManager::shared().isHostOrCohost.set(true);
        GlobalNavigationController::shared().selectedTab.set(AppScreen::video);
    }
    // Takes things down from the outside in: the delegate first, then the stream and its model,
    // then the shared objects whose role, tab and scroll lock would otherwise carry over into the
    // next test, and the simulation's own fixture last.
    void TearDown() override
    {
        if (auto* ms = sim().getMeetingService())
            ms->getMeetingActionController()->setDelegate(nullptr);
        // Resetting the pointer alone would not end the stream, because the model holds a
        // reference too; destroy() ends it explicitly before both references are dropped.
        stream_->destroy();
        stream_.reset();
        model_.reset();
        // A test may have installed hooks that capture its local variables by reference. Those
        // variables are gone once the test body returns, so the hooks must not outlive it.
        resetMeetingNeighbours();
        MOSCMeetingUIManager::resetShared();
        GlobalNavigationController::resetShared();
        VideoOutputsController::resetShared();
        SimFixture::TearDown();
    }
    // Adds a user to the simulation, lets the join travel to the registry with settle(), and looks
    // the participant up by the id the simulation chose. The result is null if the registry never
    // learned of the user, which is why a caller may assert on it.
    MOSCParticipantPtr join(const QString& name, bool unmuted = true)
    {
        mivosdk::sim::SimUserSpec spec;
        spec.name = name;
        spec.audioUnmuted = unmuted;
        const auto id = sim().addUser(spec);
        settle();
        return registry().participantWithMivoID(id, false);
    }
    // The meeting answers the next `count` chat sends with 8 (too frequent).
    void refuseChat(int count)
    {
        // The injection is tied to the one named call and is used up per attempt: after
        // refuseChat(2) the third attempt goes through.
        sim().collaboration().chat.injections.inject(MivoSDKError_TooFrequentCall, count, QStringLiteral("sendChatMsgTo"));
    }
    // Reads the simulated meeting's own record instead of the registry's, so a test can tell what
    // the meeting did from what the interface believes.
    mivosdk::sim::SimUserPtr simUser(const MOSCParticipantPtr& p) { return sim().user(MivoSDKUserID(p->mivoID.get())); }

    AudioFeeder audio_;
    std::shared_ptr<StreamManagerModel> model_;
    MISOStreamPtr stream_;
    // take() hands over the lines gathered so far and empties the tap, so a call whose result is
    // dropped marks the start of a fresh stretch of log.
    LogTap log_;
};

} // namespace

TEST_F(ParticipantControlsTest, OutsideParticipantModeTheRowKeepsTheRoomOfOneButton)
{
    ParticipantControls row(stream_, *model_);
    row.show();
    EXPECT_TRUE(row.showsControls());
    // Measured while the full row is showing, as the yardstick for the narrow form in the loop
    // below.
    const int rowWidth = row.sizeHint().width();
    for (auto mode : {MISOStreamInputMode::ScreenShare, MISOStreamInputMode::ActiveSpeaker, MISOStreamInputMode::Spotlight,
                      MISOStreamInputMode::UniqueSpeaker, MISOStreamInputMode::GalleryIndex,
                      MISOStreamInputMode::ActiveScreenshare}) {
        stream_->mode.set(mode);
        EXPECT_FALSE(row.showsControls()) << int(mode);
        // The hidden controls still hold a minimum height, so a mode change does not make the row
        // collapse.
        EXPECT_GE(row.sizeHint().height(), 25) << int(mode);
        // Only that room: the status line beside it keeps the rest of the card's width.
        EXPECT_LE(row.sizeHint().width(), 30) << int(mode);
        // The fixed bound of 30 is not enough alone: if the full row were only 50 wide, a width of
        // 30 would pass it and still take more than half.
        EXPECT_LT(row.sizeHint().width(), rowWidth / 2) << int(mode);
    }
    // Participant mode without a participant: on-icons, three buttons disabled, the talk button there.
    stream_->mode.set(MISOStreamInputMode::Participant);
    EXPECT_TRUE(row.showsControls());
    EXPECT_EQ(row.micButton()->symbol(), QStringLiteral("mic.outline"));
    EXPECT_EQ(row.cameraButton()->symbol(), QStringLiteral("camera.outline"));
    EXPECT_FALSE(row.micButton()->isEnabled());
    EXPECT_FALSE(row.cameraButton()->isEnabled());
    EXPECT_FALSE(row.chatButton()->isEnabled());
    // isVisibleTo asks about the button relative to the row, so the answer does not hang on the
    // state of the window. The button is there, yet the next check shows that it cannot be
    // activated without a participant.
    EXPECT_TRUE(row.talkButton()->isVisibleTo(&row));
    EXPECT_FALSE(row.canActivateTalkback());
}

TEST_F(ParticipantControlsTest, TheMicButtonMutesASimulatedParticipantAndFollowsTheMeeting)
{
    const auto ann = join(QStringLiteral("Ann Lee"), true);
    ASSERT_TRUE(ann);
    // The click below must start from an open microphone; from a muted one it would ask for the
    // opposite change.
    ASSERT_TRUE(ann->audioIsOn.get());
    stream_->participant.set(ann);
    ParticipantControls row(stream_, *model_);
    row.show();
    ASSERT_TRUE(row.micButton()->isEnabled());
    EXPECT_EQ(row.micButton()->symbol(), QStringLiteral("mic.outline"));

    row.micButton()->click();
    // Checked before settle(): the request reaches the meeting inside the click. The registry and
    // the icon change later, once the meeting's report has come back through AudioFeeder.
    EXPECT_EQ(simUser(ann)->audioStatus, MivoSDKAudioStatus_Audio_Muted_ByHost) << "muted in the meeting";
    settle();
    EXPECT_FALSE(ann->audioIsOn.get());
    EXPECT_EQ(row.micButton()->symbol(), QStringLiteral("mic.slash.outline")) << "the icon follows the meeting's report";
    saveScreenshot(row, QStringLiteral("outputs-participant-controls-muted"));

    // The camera: stop, then start again.
    ann->videoIsOn = true;
    row.cameraButton()->click();
    settle();
    EXPECT_FALSE(simUser(ann)->videoOn);

    // Neither host nor co-host: microphone and camera disabled, their reasons on the Video tab only.
    MOSCMeetingUIManager::shared().isHostOrCohost.set(false);
    // No settle() is needed, as the buttons react to the role within the set() call. Chat does not
    // depend on the role and stays enabled.
    EXPECT_FALSE(row.micButton()->isEnabled());
    EXPECT_FALSE(row.cameraButton()->isEnabled());
    EXPECT_TRUE(row.chatButton()->isEnabled());
    EXPECT_EQ(row.micButton()->toolTip(), QStringLiteral("You must be a host or co-host to mute or unmute a participant"));
    EXPECT_EQ(row.cameraButton()->toolTip(), QStringLiteral("You must be a host or co-host to show or hide a participant's video"));
    GlobalNavigationController::shared().selectedTab.set(AppScreen::participantManagement);
    // The role is still missing here, so it is the change of tab alone that empties the tooltip.
    EXPECT_TRUE(row.micButton()->toolTip().isEmpty());
}

TEST_F(ParticipantControlsTest, TheLocalUsersOwnOutput)
{
    int cancels = 0;
    MeetingNeighbours hooks;
    // The counter is captured by reference, which holds as long as the hooks are removed at the
    // end of the test; the fixture's TearDown does that.
    hooks.cancelPendingCameraRestore = [&] { ++cancels; };
    setMeetingNeighbours(hooks);
    // The local user is in the registry from the start of the meeting, so no join is needed.
    const auto me = registry().participantWithMivoID(sim().myUserID(), false);
    ASSERT_TRUE(me);
    // These fields are set by hand before the row is built, so that its first state already is
    // that of the local user with microphone and camera on.
    me->isMyself = true;
    me->audioIsOn = true;
    me->videoIsOn = true;
    stream_->participant.set(me);
    ParticipantControls row(stream_, *model_);
    row.show();
    EXPECT_FALSE(row.chatButton()->isEnabled()) << "no chat with oneself";
    row.micButton()->click();
    EXPECT_EQ(cancels, 0) << "only video actions cancel the restore";
    row.cameraButton()->click();
    // The restore is cancelled within the click itself, before the meeting has reported the camera
    // as stopped.
    EXPECT_EQ(cancels, 1);
    settle();
    EXPECT_FALSE(simUser(me)->videoOn);
}

TEST_F(ParticipantControlsTest, AnIdTheMeetingCannotTakeSendsNothingAndIsLogged)
{
    // Zero, a negative number and 2^32, one past the largest unsigned 32-bit value. A bare cast to
    // 32 bits would turn -4 into 4294967292, which looks like a real id, and 4294967296 into 0, so
    // the range has to be checked before the id is narrowed.
    for (std::int64_t id : {std::int64_t(0), std::int64_t(-4), std::int64_t(4294967296LL)}) {
        // Made directly, past the registry and the simulation, since the meeting could never hand
        // out such an id.
        auto stranger = MOSCParticipant::make(id);
        stranger->audioIsOn = true;
        stream_->participant.set(stranger);
        ParticipantControls row(stream_, *model_);
        // Emptied after the row is built, so that the count below covers the click alone.
        log_.take();
        row.micButton()->click();
        const auto lines = log_.take();
        EXPECT_EQ(LogTap::count(lines, 2, QStringLiteral("is no meeting user id")), 1) << id;
    }
}

TEST_F(ParticipantControlsTest, TheChatPopoverKeepsItsTextLocksTheGridAndClosesWhenTheParticipantGoes)
{
    const auto ann = join(QStringLiteral("Ann Lee"));
    stream_->participant.set(ann);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    // The row belongs to host through Qt's parent link and is deleted with it, so it must not be
    // deleted here.
    auto* row = new ParticipantControls(stream_, *model_, &host);
    l->addWidget(row);
    host.show();
    // The lock lives in the shared controller and not in the row, so each way of closing the
    // popover has to release it: the explicit one and the loss of the participant are both checked
    // below.
    auto& grid = VideoOutputsController::shared().disableGridScroll;

    row->chatButton()->click();
    ASSERT_TRUE(row->showMessageUI());
    EXPECT_TRUE(grid.get());
    ASSERT_TRUE(row->messageField());
    EXPECT_EQ(row->messageField()->placeholderText(), QStringLiteral("Message Ann Lee"));
    EXPECT_EQ(row->messageField()->field()->width(), 450);
    // Real key events go into the text widget, and the text has to arrive in the row's observable.
    // That observable is what refills the field when the popover is opened again.
    QTest::keyClicks(row->messageField()->field(), QStringLiteral("Stand by"));
    EXPECT_EQ(row->message().get(), QStringLiteral("Stand by"));
    row->setShowMessageUI(false);
    EXPECT_FALSE(grid.get());
    row->chatButton()->click();
    EXPECT_EQ(row->messageField()->field()->toPlainText(), QStringLiteral("Stand by")) << "unsent text survives";

    // The participant leaves the output: the popover closes, the text stays with the row.
    stream_->participant.set(nullptr);
    // The popover closes within the set(nullptr) call, with no event loop run in between.
    EXPECT_FALSE(row->showMessageUI());
    EXPECT_FALSE(grid.get());
    EXPECT_EQ(row->message().get(), QStringLiteral("Stand by"));
    EXPECT_FALSE(row->chatButton()->isEnabled());
}

TEST_F(ParticipantControlsTest, TheFieldCountsCharactersAsTheReaderSeesThem)
{
    const auto ann = join(QStringLiteral("Ann Lee"));
    Observable<QString> message{QString()};
    // Recipients come from a callback, which here keeps the participant alive through its captured
    // pointer. The last argument chooses between the one-to-one form and the group form of the
    // field.
    MessageFieldAndSubmission field(message, 1024, [ann] { return std::vector<ChatRecipient>{{ann->mivoID.get(), ann->userName.get()}}; },
                                    false);
    field.show();
    const QString full(1024, QLatin1Char('a'));
    message.set(full);
    EXPECT_EQ(field.field()->toPlainText(), full) << "1024 is not shortened";
    // The cursor goes to the end so that the extra letter really is the 1025th; typed elsewhere it
    // would sit inside the first 1024.
    field.field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(field.field(), QStringLiteral("b"));
    EXPECT_EQ(message.get(), full) << "a 1025th character has no effect";

    // Pasting 2000 characters keeps the first 1024.
    field.field()->clear();
    QApplication::clipboard()->setText(QString(2000, QLatin1Char('x')));
    field.field()->paste();
    // In plain ASCII one character is one UTF-16 unit, so size() can stand in for the character
    // count: 976 of the 2000 are dropped.
    EXPECT_EQ(message.get().size(), 1024);

    // A flag, an emoji with a skin-tone modifier and a family joined with ZWJs count one each.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // In UTF-16 units the three take 4 + 4 + 8 = 16, so a limit based on QString::size() would be
    // far off the three characters a reader sees.
    EXPECT_EQ(MessageFieldAndSubmission::graphemeCount(flag + thumbs + family), 3);
    const QString nearlyFull = QString(1023, QLatin1Char('a'));
    message.set(nearlyFull + thumbs);
    // 1023 letters and the four units of the emoji make 1027 units but 1024 characters. Cutting at
    // 1024 units would split the emoji.
    EXPECT_EQ(message.get(), nearlyFull + thumbs) << "the emoji is the 1024th character";
    message.set(nearlyFull + thumbs + family);
    // Lets queued work run before the check. The family is character 1025 and has to vanish whole,
    // without leaving a stray part or joiner behind.
    QCoreApplication::processEvents();
    EXPECT_EQ(field.field()->toPlainText(), nearlyFull + thumbs);
    EXPECT_EQ(MessageFieldAndSubmission::firstGraphemes(family + thumbs, 1), family);

    // Placeholders: a nameless recipient, and the group form.
    MessageFieldAndSubmission nameless(message, 1024, [] { return std::vector<ChatRecipient>{{9, std::nullopt}}; }, false);
    // With no name to insert, the trailing space of the placeholder remains.
    EXPECT_EQ(nameless.placeholderText(), QStringLiteral("Message "));
    MessageFieldAndSubmission group(message, 1024, [] { return std::vector<ChatRecipient>{}; }, true);
    EXPECT_EQ(group.placeholderText(), QStringLiteral("Message group"));
}

TEST_F(ParticipantControlsTest, ARefusedSendIsTriedFiveTimesAndKeepsItsText)
{
    // A name is text in the log line, never a format ("%2" stays "%2").
    const auto ann = join(QStringLiteral("Zed %2"));
    // The recipient is copied out of the participant as id and name, so later sends do not read
    // the participant again.
    const std::vector<ChatRecipient> to{{ann->mivoID.get(), ann->userName.get()}};

    // The meeting refuses every attempt with 8: tried at 0, 250, 750, 1750 and 3750 ms.
    refuseChat(5);
    // Empty until the callback runs, so a send that never reports back is told apart from one that
    // was refused.
    std::optional<PrivateChatOutcome> outcome;
    log_.take();
    const auto send = PrivateChat::send(QStringLiteral("Cue in 10"), to, [&](PrivateChatOutcome o) { outcome = o; });
    std::vector<int> attemptsAt;
    // The simulated clock moves one millisecond at a time so that each attempt gets its exact
    // moment. The pauses double: 250, 500, 1000 and 2000 ms add up to 750, 1750 and 3750. Running
    // on to 4000 leaves room to notice a quick sixth attempt.
    for (int ms = 0; ms <= 4000; ++ms) {
        if (ms > 0)
            advance(1ms);
        // A loop and not a single test, so two attempts within the same millisecond would both be
        // listed and fail the comparison.
        while (int(attemptsAt.size()) < send->attempts())
            attemptsAt.push_back(ms);
    }
    EXPECT_EQ(attemptsAt, (std::vector<int>{0, 250, 750, 1750, 3750}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, PrivateChatOutcome::refused);
    const auto lines = log_.take();
    EXPECT_EQ(LogTap::count(lines, 2, QStringLiteral("[Chat] Private message to {E}Zed %2{/E} (")), 1);
    EXPECT_EQ(LogTap::count(lines, 2, QStringLiteral("refused by the meeting (error 8) after 5 attempts")), 1);
    // sent() lists accepted messages; the five refused attempts leave no trace in it.
    EXPECT_TRUE(sim().collaboration().chat.sent().empty());

    // Through the field: Return sends; refused to the end, the text stays.
    Observable<QString> message{QString()};
    MessageFieldAndSubmission field(message, 1024, [to] { return to; }, false);
    field.show();
    refuseChat(5);
    QTest::keyClicks(field.field(), QStringLiteral("Wrap up"));
    QTest::keyClick(field.field(), Qt::Key_Return);
    // Exactly the moment of the fifth attempt, so the send must be finished without any further
    // wait.
    advance(3750ms);
    EXPECT_EQ(field.sendsInFlight(), 0);
    EXPECT_EQ(message.get(), QStringLiteral("Wrap up"));

    // Accepted on the third attempt: sent once as a one-to-one message, the field emptied.
    refuseChat(2);
    // The text kept from the refused send goes out now: refused at 0 and 250 ms, accepted at 750
    // ms, which is where the clock is moved to.
    field.sendButton()->click();
    advance(750ms);
    // A fatal check, because the lines below index the first element.
    ASSERT_EQ(sim().collaboration().chat.sent().size(), 1u);
    EXPECT_EQ(sim().collaboration().chat.sent()[0].content, QStringLiteral("Wrap up"));
    EXPECT_EQ(sim().collaboration().chat.sent()[0].messageType, 4);
    EXPECT_EQ(sim().collaboration().chat.sent()[0].receiver, MivoSDKUserID(ann->mivoID.get()));
    EXPECT_TRUE(message.get().isEmpty());

    // Text typed while a send waits for its retry is not erased.
    refuseChat(1);
    message.set(QStringLiteral("First"));
    // The message is fixed as "First" at this moment and refused once. The typing that follows
    // falls into the 250 ms wait, so on success the field no longer matches what was sent and must
    // not be emptied.
    field.submit();
    QTest::keyClicks(field.field(), QStringLiteral(" and more"));
    advance(250ms);
    EXPECT_EQ(sim().collaboration().chat.sent().back().content, QStringLiteral("First"));
    EXPECT_EQ(message.get(), QStringLiteral("First and more"));

    // An empty field sends nothing.
    message.set(QString());
    // Two messages have been accepted by now, so the check is for no growth and not for an empty
    // list.
    const auto before = sim().collaboration().chat.sent().size();
    field.submit();
    advance(1s);
    EXPECT_EQ(sim().collaboration().chat.sent().size(), before);
}

TEST_F(ParticipantControlsTest, WithoutAMeetingTheTextStaysAndTheLogSaysWhy)
{
    const auto ann = join(QStringLiteral("Ann Lee"));
    Observable<QString> message{QStringLiteral("Hello")};
    // Plain copies of id and name, taken while the meeting still runs, so the field has a valid
    // recipient after it ends and the missing meeting is the one thing in the way.
    const ChatRecipient to{ann->mivoID.get(), ann->userName.get()};
    MessageFieldAndSubmission field(message, 1024, [to] { return std::vector<ChatRecipient>{to}; }, false);
    sim().getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
    settle(2s);
    // Drops whatever leaving the meeting has logged, so that the single line counted below comes
    // from submit().
    log_.take();
    field.submit();
    settle();
    EXPECT_EQ(message.get(), QStringLiteral("Hello"));
    EXPECT_EQ(LogTap::count(log_.take(), 2, QStringLiteral("not sent: not in a meeting")), 1);
}
