// The SDK's answers as the simulated meeting gives them when scripted: one
// row per line of the model's table of answers and failures, then the
// retries of calls refused as too frequent.

#include "TalkbackHarness.h"

#include "osc/MOSCManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The row type's callbacks take the fixture by reference, while the fixture takes its parameter
// type from the row, so one of the two has to be announced before the other.
class ScriptedSdk;

// One scripted case. The test runs `before` with talkback still off, switches talkback on, lets
// time pass, runs `act`, lets time pass again and then compares log, error text and `check`. A
// callback left as {} is skipped.
struct SdkRow {
    const char* name;
    // Before talkback is switched on (the creation answers are scripted here).
    std::function<void(ScriptedSdk&)> before;
    // Once the channels had their chance to be made.
    std::function<void(ScriptedSdk&)> act;
    // Talkback lines expected, in this order, among all of them.
    QStringList lines;
    // Compared in all rows: nullopt demands that the model holds no error text, it does not mean
    // that the text is of no interest.
    std::optional<QString> errorMessage;
    // Runs last, when the talkback log has already been taken, so it can look at the model, the
    // simulated SDK and the recorded calls but no longer at those log lines.
    std::function<void(ScriptedSdk&)> check;
};

// GoogleTest finds this overload by the argument's type and prints the row's name for a failing
// case instead of the bytes of the struct.
void PrintTo(const SdkRow& row, std::ostream* os) { *os << row.name; }

// Two outputs: Ann on the first, Bob on the second.
class ScriptedSdk : public TalkbackFixture, public ::testing::WithParamInterface<SdkRow> {
public:
    // The base fixture has to be set up first, because the sink and the meeting are built on what
    // it creates. Taking the log at the end drops the lines written while Ann and Bob joined, so a
    // row sees only its own.
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        engine_->setStandardOutputSink([this](const QString& line) { stdout_ << line; });
        std::tie(ann, bob) = meetingWithAnnAndBob();
        takeLog();
    }

    using TalkbackFixture::channelOf;
    using TalkbackFixture::isActive;
    using TalkbackFixture::isLatched;
    using TalkbackFixture::model_;
    using TalkbackFixture::output;
    using TalkbackFixture::run;
    using TalkbackFixture::sdk;
    using TalkbackFixture::show;
    using TalkbackFixture::sim;
    using TalkbackFixture::setOutputs;
    using TalkbackFixture::takeCalls;
    // Gives an empty string while the channel has no SDK id yet. The output must have a channel,
    // since the result of channelOf is dereferenced unchecked; rows whose channel is gone test
    // channelOf for null instead.
    QString idOf(int output) const { return channelOf(output)->sdkChannelID.get().value_or(QString()); }
    // The rows' lambdas stand outside the class and can use only its public members, which is why
    // fixture members are republished here and join is forwarded.
    MOSCParticipantPtr join(const QString& name) { return TalkbackFixture::join(name); }

    MOSCParticipantPtr ann, bob;
    // Lines the engine sends to its standard output sink. They are kept apart from the talkback
    // log, and the background volume row finds its failure line here.
    QStringList stdout_;
};

// The participant's id as the model's member maps use it as a key. It does not clash with the
// fixture's idOf, which takes an output's position and is called through the fixture.
std::int64_t idOf(const MOSCParticipantPtr& p) { return p->mivoID.get(); }

// The expected lines start with a digit: in this table 1 goes with failures, 2 with refused user
// ids and 3 with progress and retries. An empty list demands no line at all, even where the
// creation of channels has written some.
const SdkRow kRows[] = {
    {"created with nothing pending: destroyed at once",
     {},
     [](ScriptedSdk& t) { t.sdk().createChannel(1); },
     {"3 Talkback: channel created (sdkID: talkback-3) but no pending channel to assign"},
     std::nullopt,
     [](ScriptedSdk& t) {
         // The two outputs already hold talkback-1 and talkback-2, so the channel nobody asked for
         // is talkback-3. It has to be destroyed at the SDK too, which leaves the count at two.
         EXPECT_TRUE(t.takeCalls().contains("destroyChannels talkback-3"));
         EXPECT_EQ(t.sdk().channelIDs().size(), 2);
     }},
    {"created for an output removed meanwhile: destroyed at once",
     [](ScriptedSdk& t) { t.sdk().setResponseDelay(1s); },
     [](ScriptedSdk& t) {
         // The answers take one second, so the second output goes while its channel still has no
         // SDK id and is dropped locally. The 1200 ms then reach past the delay: the late answer
         // brings talkback-2, finds no output and has the channel destroyed.
         t.setOutputs(1);
         t.run(1200ms);
     },
     {"3 Talkback: removing local-only channel 'Out 2' (no SDK ID)",
      "3 Talkback: channel created (sdkID: talkback-2) but stream was removed — destroying immediately"},
     std::nullopt,
     [](ScriptedSdk& t) { EXPECT_EQ(t.sdk().channelIDs(), QStringList{"talkback-1"}); }},
    {"created: bound, full volume, invited, a pending latch resolved",
     [](ScriptedSdk& t) { t.model_->latch(*t.output(1)); },
     {},
     {"3 Talkback: set pending latch for stream 'Out 2'", "3 Talkback: channel created successfully — 'Out 1' (sdkID: talkback-1)",
      "3 Talkback: channel created successfully — 'Out 2' (sdkID: talkback-2)",
      "3 Talkback: auto-resolved pending latch for stream 'Out 2'"},
     std::nullopt,
     [](ScriptedSdk& t) {
         // Out 2 was latched before any channel existed, so the latch had to wait as pending. Once
         // talkback-2 is bound, Bob is invited and the latch takes effect without another call to
         // latch.
         EXPECT_EQ(t.sdk().backgroundVolume("talkback-1"), 1.0f);
         EXPECT_EQ(t.sdk().members("talkback-2").at(MivoSDKUserID(idOf(t.bob))), true);
         EXPECT_TRUE(t.isActive(1) && t.isLatched(1));
     }},
    {"permission denied twice, then created",
     [](ScriptedSdk& t) {
         // With a single output there is a single request waiting, so both scripted refusals fall
         // on the same channel. The waits add up to 500 + 1000 = 1500 ms, inside the two seconds
         // that `act` runs.
         t.setOutputs(1);
         t.sdk().scriptCreateResponses(MivoSDKTalkbackError_PermissionDenied, 2);
     },
     [](ScriptedSdk& t) { t.run(2s); },
     {"3 Talkback: no permission creating channel 'Out 1', retrying in 500ms (2 retries remaining)",
      "3 Talkback: no permission creating channel 'Out 1', retrying in 1000ms (1 retries remaining)",
      "3 Talkback: channel created successfully — 'Out 1' (sdkID: talkback-1)"},
     std::nullopt,
     [](ScriptedSdk& t) {
         // Refused requests use up no id, so the third attempt still gets talkback-1. Success also
         // sets the retry count back to 0.
         EXPECT_EQ(t.idOf(0), "talkback-1");
         EXPECT_EQ(t.channelOf(0)->permissionRetryCount, 0);
         // One first request and two retries, each asking for one channel.
         EXPECT_EQ(t.takeCalls().filter("createChannel"), (QStringList{"createChannel 1", "createChannel 1", "createChannel 1"}));
     }},
    {"an output named with format places: logged as named",
     [](ScriptedSdk& t) {
         t.setOutputs(1);
         // The name holds the place marks of QString::arg. If the line were built by chained arg
         // calls with the name put in first, the delay or the id would land inside the name; the
         // expected lines show it untouched.
         t.output(0)->name = QStringLiteral("Cam %2 %1");
         t.sdk().scriptCreateResponses(MivoSDKTalkbackError_PermissionDenied, 1);
     },
     [](ScriptedSdk& t) { t.run(1s); },
     {"3 Talkback: no permission creating channel 'Cam %2 %1', retrying in 500ms (2 retries remaining)",
      "3 Talkback: channel created successfully — 'Cam %2 %1' (sdkID: talkback-1)"},
     std::nullopt,
     {}},
    {"permission denied four times: the channel goes",
     [](ScriptedSdk& t) {
         // Four refusals are the first request plus all three retries. The waits are 500 + 1000 +
         // 2000 = 3500 ms, so the last refusal has arrived within the four seconds, and only then
         // is the error text set.
         t.setOutputs(1);
         t.sdk().scriptCreateResponses(MivoSDKTalkbackError_PermissionDenied, 4);
     },
     [](ScriptedSdk& t) { t.run(4s); },
     {"3 Talkback: no permission creating channel 'Out 1', retrying in 500ms (2 retries remaining)",
      "3 Talkback: no permission creating channel 'Out 1', retrying in 1000ms (1 retries remaining)",
      "3 Talkback: no permission creating channel 'Out 1', retrying in 2000ms (0 retries remaining)",
      "1 Talkback: Error creating channel: permission denied."},
     QStringLiteral("Error creating channel: permission denied."),
     [](ScriptedSdk& t) {
         // The channel must vanish from the model's list and from the list of pending ones; an
         // entry left in the latter would be matched with the next creation answer.
         EXPECT_TRUE(t.model_->channels.get().empty());
         EXPECT_TRUE(t.model_->sdkChannels().pendingChannels().empty());
         EXPECT_TRUE(t.sdk().channelIDs().isEmpty());
     }},
    {"permission retry refused by the call itself: the channel goes",
     [](ScriptedSdk& t) { t.sdk().scriptCreateResponses(MivoSDKTalkbackError_PermissionDenied, 1); },
     [](ScriptedSdk& t) {
         // The scripted response is an answer that arrives after an accepted call, whereas
         // injectResult makes the call itself return an error. Here the first request is answered
         // with a denial, and the retry 500 ms later fails on the spot, which ends the retries.
         t.sim().injectResult(MivoSDKError_NoPermission, 1, "createChannel");
         t.run(1s);
     },
     {"1 Talkback: failed to create channel for stream 'Out 1' — no permission"},
     QStringLiteral("Error creating channel: no permission."),
     [](ScriptedSdk& t) {
         EXPECT_EQ(t.channelOf(0), nullptr);
         EXPECT_TRUE(t.model_->sdkChannels().pendingChannels().empty());
     }},
    {"permission retry after the session ended: no call, the channel goes",
     [](ScriptedSdk& t) { t.sdk().scriptCreateResponses(MivoSDKTalkbackError_PermissionDenied, 1); },
     [](ScriptedSdk& t) {
         // Switched off between the denial and its retry. The calls made by switching off are
         // thrown away first, so that the second which follows, long enough for the 500 ms wait,
         // shows that the retry makes no call.
         t.model_->isTalkbackEnabled = false;
         t.takeCalls();
         t.run(1s);
         EXPECT_THAT(t.takeCalls(), IsEmpty());
     },
     {},
     QStringLiteral("Error creating channel: permission denied."),
     [](ScriptedSdk& t) { EXPECT_EQ(t.channelOf(0), nullptr); }},
    {"creation refused: the oldest waiting channel goes",
     [](ScriptedSdk& t) { t.sdk().scriptCreateResponses(MivoSDKTalkbackError_ChannelLimitReached, 1); },
     {},
     {"1 Talkback: Error creating channel: channel limit reached."},
     QStringLiteral("Error creating channel: channel limit reached."),
     [](ScriptedSdk& t) {
         // Answers are matched to waiting channels in order, so the refusal hits Out 1. The next
         // answer goes to Out 2, which therefore gets the first id, talkback-1.
         EXPECT_EQ(t.channelOf(0), nullptr);
         EXPECT_EQ(t.idOf(1), "talkback-1");
     }},
    {"destruction refused: the channel goes all the same",
     {},
     [](ScriptedSdk& t) { t.sdk().sendDestroyResponse("talkback-1", MivoSDKTalkbackError_OperationDenied); },
     {"1 Talkback: Error destroying channel: operation denied."},
     QStringLiteral("Error destroying channel: operation denied."),
     [](ScriptedSdk& t) { EXPECT_NE(t.channelOf(0)->sdkChannelID.get(), std::optional<QString>("talkback-1")); }},
    {"destruction for an id nobody has",
     {},
     [](ScriptedSdk& t) { t.sdk().sendDestroyResponse("nobody", MivoSDKTalkbackError_Success); },
     {"3 Talkback: channel destroyed successfully — 'unknown' (sdkID: nobody)"},
     std::nullopt,
     [](ScriptedSdk& t) { EXPECT_EQ(t.model_->channels.get().size(), 2u); }},
    {"the local user's own join answer is only logged",
     {},
     [](ScriptedSdk& t) {
         t.sdk().sendJoinResponse("talkback-1", t.sim().myUserID(), MivoSDKTalkbackError_OperationTimedOut);
     },
     {"1 Talkback: self failed to join channel (sdkID: talkback-1) — Error self joining channel: operation timed out."},
     std::nullopt,
     [](ScriptedSdk& t) { EXPECT_EQ(t.channelOf(0)->participant(), t.ann); }},
    {"join answer 2 (already in the channel) counts as joined",
     [](ScriptedSdk& t) { t.sdk().scriptJoinResponses(MivoSDKTalkbackError_AlreadyExists, 1); },
     {},
     {},
     std::nullopt,
     [](ScriptedSdk& t) {
         // The user being in the channel already is the state the invitation aimed at, so the
         // answer ends in `joined` and leaves no error text.
         EXPECT_EQ(t.channelOf(0)->memberStatus.get().at(idOf(t.ann)), ChannelMemberStatus::joined);
     }},
    {"join refused: the participant leaves the channel",
     [](ScriptedSdk& t) { t.sdk().scriptJoinResponses(MivoSDKTalkbackError_OperationDenied, 1); },
     {},
     {},
     QStringLiteral("Error adding user to channel: operation denied."),
     [](ScriptedSdk& t) {
         // Both the participant and the member status go; a status left behind would describe
         // somebody who is no longer in the channel.
         EXPECT_EQ(t.channelOf(0)->participant(), nullptr);
         EXPECT_TRUE(t.channelOf(0)->memberStatus.get().empty());
     }},
    {"a participant leaves the output: removed, then the leave answer",
     {},
     [](ScriptedSdk& t) { t.show(0, nullptr); },
     {},
     std::nullopt,
     [](ScriptedSdk& t) {
         EXPECT_EQ(t.channelOf(0)->participant(), nullptr);
         EXPECT_TRUE(t.sdk().members("talkback-1").empty());
     }},
    {"removing somebody the channel does not hold: the leave answer's error",
     {},
     [](ScriptedSdk& t) { t.model_->sdkChannels().removeUsers(t.channelOf(0), {idOf(t.bob)}); },
     {},
     QStringLiteral("Error removing user from channel: does not exist."),
     {}},
    {"user ids that are no SDK user ids are refused before any call",
     {},
     [](ScriptedSdk& t) {
         t.takeCalls();
         // 5,000,000,000 does not fit into 32 bits and would become 705,032,704 if cut down, the
         // id of a different user. Each refused id gets its own line, and the emptied call list
         // shows that nothing reached the SDK.
         t.model_->sdkChannels().inviteUsers(t.channelOf(0), {5'000'000'000LL, -1});
         t.model_->sdkChannels().removeUsers(t.channelOf(0), {5'000'000'000LL});
         EXPECT_THAT(t.takeCalls(), IsEmpty());
     },
     {"2 Talkback: user id 5000000000 cannot be invited (not an SDK user id)",
      "2 Talkback: user id -1 cannot be invited (not an SDK user id)",
      "2 Talkback: user id 5000000000 cannot be removed (not an SDK user id)"},
     std::nullopt,
     {}},
    {"an invitation refused as too frequent four times",
     {},
     [](ScriptedSdk& t) {
         // Injected before Carl is shown, because showing him triggers the invitation. Four
         // refusals cover the first call and three retries after 500, 1000 and 2000 ms, all within
         // the four seconds.
         t.sim().injectResult(MivoSDKError_TooFrequentCall, 4, "inviteUsersToChannel");
         t.show(1, t.join("Carl"));
         t.run(4s);
     },
     {"3 Talkback: too frequent call for inviting users to channel 'Out 2', retrying in 500ms (2 retries remaining)",
      "3 Talkback: too frequent call for inviting users to channel 'Out 2', retrying in 1000ms (1 retries remaining)",
      "3 Talkback: too frequent call for inviting users to channel 'Out 2', retrying in 2000ms (0 retries remaining)"},
     QStringLiteral("Try again in a moment."),
     [](ScriptedSdk& t) { EXPECT_EQ(t.sdk().members("talkback-2").size(), 0u); }},
    {"background volume refused: the queue's failure line",
     [](ScriptedSdk& t) { t.sim().injectResult(MivoSDKError_InvalidParameter, 1, "setChannelBackgroundVolume"); },
     {},
     {},
     std::nullopt,
     [](ScriptedSdk& t) {
         // Setting the volume goes through a queue that reports to standard output, so the row
         // expects neither a talkback line nor an error text for the operator.
         EXPECT_FALSE(t.stdout_.filter("Talkback: failed to set channel background volume with error ").isEmpty())
             << t.stdout_.join('\n').toStdString();
     }},
};

TEST_P(ScriptedSdk, AnswerChangesTheModelAsTabled)
{
    const SdkRow& row = GetParam();
    // Calling an empty std::function would throw, so callbacks left as {} have to be tested for
    // first.
    if (row.before)
        row.before(*this);
    // Switching on sends the creation requests, so whatever a row scripts for them must be in
    // place by now. The run after it delivers the answers, and the one after `act` settles what
    // `act` set going.
    model_->isTalkbackEnabled = true;
    run();
    if (row.act)
        row.act(*this);
    run();
    expectInOrder(takeTalkbackLog(), row.lines);
    EXPECT_EQ(model_->sdkChannels().errorMessage.get(), row.errorMessage);
    if (row.check)
        row.check(*this);
}

// GoogleTest numbers the cases by their position in the table, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, ScriptedSdk, ::testing::ValuesIn(kRows));

class TalkbackRetries : public TalkbackFixture {};

TEST_F(TalkbackRetries, ACreationThatSucceedsOnlyOnARetryJoinsTheChannelsAndIsAskedOnce)
{
    enterMeeting();
    setOutputs(2);
    const auto ann = join(QStringLiteral("Ann"));
    show(0, ann);
    run();
    // Refuses the first request, for two channels, and so starts a 500 ms wait.
    sim().injectResult(MivoSDKError_TooFrequentCall, 1, "createChannel");
    model_->isTalkbackEnabled = true;
    // A third output while the request waits for its retry: only it is asked for.
    advance(100ms);
    setOutputs(3);
    run(1s);
    // The number is how many channels a call asks for. The refused request for 2 is followed at
    // 100 ms by a request for the third output alone, and at 500 ms by the retry for 2. A 3 here
    // would mean that waiting channels were requested twice.
    EXPECT_THAT(takeCalls().filter("createChannel"), ElementsAre("createChannel 2", "createChannel 1", "createChannel 2"));
    run();
    ASSERT_EQ(model_->channels.get().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(channelOf(i), nullptr) << i;
        EXPECT_TRUE(channelOf(i)->hasSDKChannelID()) << i;
    }
    EXPECT_EQ(channelOf(0)->participant(), ann);
    EXPECT_EQ(channelOf(0)->memberStatus.get().at(ann->mivoID.get()), ChannelMemberStatus::joined);
    EXPECT_EQ(sdk().channelIDs().size(), 3);
    // The lookups and the channels' sinks know the late channels.
    EXPECT_TRUE(model_->sinks().endpointOf(channelOf(0)->id).valid());
}

TEST_F(TalkbackRetries, WhileSixteenWaitForARetryNoOtherChannelIsAskedFor)
{
    enterMeeting();
    setOutputs(16);
    // Three refusals and a success on the last retry keep the sixteen channels waiting for 3.5 of
    // the four seconds.
    sim().injectResult(MivoSDKError_TooFrequentCall, 3, "createChannel");
    model_->isTalkbackEnabled = true;
    setOutputs(17);
    run(4s);
    // The four calls are the first request and its three retries. Waiting channels count towards
    // the limit of sixteen, so the seventeenth output causes no call and still has no channel at
    // the end.
    EXPECT_THAT(takeCalls().filter("createChannel"),
                ElementsAre("createChannel 16", "createChannel 16", "createChannel 16", "createChannel 16"));
    EXPECT_EQ(sdk().channelIDs().size(), 16);
    EXPECT_EQ(model_->channels.get().size(), 16u);
}

TEST_F(TalkbackRetries, ACreationStillRefusedAfterThreeRetriesLeavesAdvice)
{
    enterMeeting();
    setOutputs(1);
    sim().injectResult(MivoSDKError_TooFrequentCall, 4, "createChannel");
    model_->isTalkbackEnabled = true;
    run(4s);
    // IsSupersetOf accepts further lines and any order, so the 1000 ms line between these two need
    // not be listed.
    EXPECT_THAT(takeTalkbackLog(),
                ::testing::IsSupersetOf({"3 Talkback: too frequent call for creating 1 Talkback channels, retrying in 500ms (2 retries remaining)",
                                         "3 Talkback: too frequent call for creating 1 Talkback channels, retrying in 2000ms (0 retries remaining)",
                                         "1 Talkback: failed to create 1 channel(s) for stream — too frequent calls"}));
    EXPECT_EQ(model_->sdkChannels().errorMessage.get(), std::optional<QString>("Try again in a moment."));
    EXPECT_TRUE(model_->channels.get().empty());
}

TEST_F(TalkbackRetries, CreationFailuresLeaveTheirTextForTheOperator)
{
    struct Row {
        // Filled in each row, which the dereferences below rely on.
        std::optional<MivoSDKError> code;
        std::optional<QString> message;
    };
    const Row rows[] = {
        {MivoSDKError_NoPermission, QStringLiteral("Error creating channel: no permission.")},
        {MivoSDKError_WrongUsage, std::nullopt},
        {MivoSDKError(31), QStringLiteral("Error creating channel: unknown error (31).")},
    };
    enterMeeting();
    setOutputs(1);
    run();
    for (const Row& row : rows) {
        // Cleared so that a text left by the row before cannot satisfy this one. That matters for
        // WrongUsage, which must leave no text although its channel goes as well.
        model_->sdkChannels().errorMessage = std::nullopt;
        // Talkback has to go off first, because only the change back to on asks for channels
        // again. The error is injected in between, so it meets exactly that request.
        model_->isTalkbackEnabled = false;
        sim().injectResult(*row.code, 1, "createChannel");
        model_->isTalkbackEnabled = true;
        run();
        EXPECT_EQ(model_->sdkChannels().errorMessage.get(), row.message) << int(*row.code);
        EXPECT_TRUE(model_->channels.get().empty());
    }
}

TEST_F(TalkbackRetries, WithoutAControllerTheQueuedVolumeIsAFailure)
{
    QStringList out;
    engine_->setStandardOutputSink([&](const QString& line) { out << line; });
    // No meeting was entered, so the queued call has nothing to act on. The failure appears when
    // the queue runs, not as a result of this call.
    model_->queueSetChannelBackgroundVolume(0.5f, QStringLiteral("talkback-1"));
    run(100ms);
    // Stops the test when there is no line, since front() on an empty list is undefined.
    ASSERT_EQ(out.filter("Talkback").size(), 1) << out.join('\n').toStdString();
    EXPECT_TRUE(out.filter("Talkback").front().startsWith("Talkback: failed to set channel background volume with error "));
}

} // namespace
