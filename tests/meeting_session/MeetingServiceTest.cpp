// Joining and starting through the meeting service and its OSC commands,
// against a recording SDK.

#include "FakeMeetingSdk.h"
#include "RedirectServer.h"
#include "SessionFixture.h"

#include "meeting/session/BackgroundRequests.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"
#include "meeting/session/SessionStartup.h"

#include "meeting/auth/AuthService.h"

#include "osc/MOSCManager.h"

#include <gtest/gtest.h>

#include <future>

using namespace mivo;
using namespace mivo::test;

namespace {

// Each test gets its own recording SDK, drives MeetingService through a registered OSC command or
// a direct call, and then reads three things: what the SDK received, what the shared error alert
// holds and what was logged. Joins and starts finish in the background, so a test has to wait
// before it reads any of them. The in-flight flag and the last failure source are read through
// static functions of MeetingService, not from an object the fixture owns.
class MeetingServiceTest : public SessionFixture {
protected:
    // The base set-up runs first and the SDK is in place before the commands are registered, so a
    // handler that runs in a test finds the recording SDK.
    void SetUp() override
    {
        SessionFixture::SetUp();
        sdk = std::make_shared<FakeMeetingSdk>();
        installSdk(sdk);
        MeetingService::registerMessages();
    }

    // Runs a registered command's handler as the dispatcher does.
    std::optional<MOSCError> command(const QString& word, const QVariantList& args)
    {
        // The registry is searched by the lower-case word, so joinMeeting is found as joinmeeting,
        // while the message address keeps the spelling the test gave.
        const auto& blocks = MOSCManager::shared().registry().fullOSCMessageBlocks();
        const auto it = blocks.find(word.toLower());
        EXPECT_NE(it, blocks.end()) << word.toStdString();
        std::optional<MOSCError> error;
        // EXPECT_NE marks the test as failed but does not stop it, so this check keeps the end
        // iterator from being dereferenced. An unknown word then returns no error, like a command
        // that was accepted.
        if (it != blocks.end())
            it->action(MOSCMessage(QStringLiteral("/mivo/") + word, args), error);
        // The handler reports only argument errors through the reference. The join or start it
        // sets off runs on after it returns, so the wait comes before the caller looks at the SDK
        // or the alert.
        waitForRequests();
        return error;
    }

    QString alertText() const { return MOSCMeetingUIManager::shared().meetingErrorMessage.get(); }
    QString alertTitle() const { return MOSCMeetingUIManager::shared().meetingErrorTitle.get(); }
    bool alertShown() const { return MOSCMeetingUIManager::shared().showMeetingError.get(); }

    // Shared with the installed SDK, so a test can change result codes or take the service away
    // between two requests.
    std::shared_ptr<FakeMeetingSdk> sdk;
};

} // namespace

TEST_F(MeetingServiceTest, JoinMeetingCommandFillsTheJoinElements)
{
    // An empty optional means the arguments were accepted, not that the join worked. Blanks and
    // line breaks inside the number are dropped, giving 123456789, and the name loses its outer
    // blanks and tabs.
    ASSERT_FALSE(command(QStringLiteral("joinMeeting"),
                         {QStringLiteral("123 456\n789"), QStringLiteral("pw"), QStringLiteral(" \tOp \t")}));
    ASSERT_EQ(sdk->service.joinCount(), 1u);
    const auto e = sdk->service.lastJoin();
    EXPECT_EQ(e.userType, MivoSDKUserType_WithoutLogin);
    // The command carries no key, so the join takes the operator's own one, which the session
    // fixture supplies.
    EXPECT_EQ(e.mak, QStringLiteral("MAK-OF-OPERATOR"));
    EXPECT_EQ(e.meetingNumber, 123456789);
    EXPECT_EQ(e.displayName, QStringLiteral("Op"));
    EXPECT_EQ(e.password, QStringLiteral("pw"));
    EXPECT_TRUE(e.isAudioRawDataStereo);
    EXPECT_EQ(e.audioRawdataSamplingRate, 1);
    EXPECT_FALSE(e.isDirectShare || e.isNoAudio || e.isNoVideo || e.isMyVoiceInMix);
    EXPECT_EQ(e.webinarToken, std::nullopt);
    EXPECT_EQ(e.join_token, std::nullopt);
    // The flag stays up after Success, because that code only says the SDK took the call. A
    // failure that comes later is still reported against this request.
    EXPECT_TRUE(MeetingService::joinOrStartInFlight());
    EXPECT_EQ(MeetingService::lastJoinFailureSource(), JoinFailureSource::meetingNumber);
    EXPECT_TRUE(logContains(QStringLiteral("[3] Join meeting with error code: Success")));
    EXPECT_FALSE(alertShown());
}

// Argument types are checked in order, and the first one that fails decides the message: a number
// as second argument gives the two-string text, while two strings without a name give the username
// text.
TEST_F(MeetingServiceTest, CommandArgumentsAreCheckedBeforeAnythingStarts)
{
    struct Case {
        QString word;
        QVariantList args;
        QString error;
    };
    const QString s = QStringLiteral("s");
    // The text s is no meeting number, yet no case ends in a number error: the count and types of
    // the arguments are judged before their content.
    const Case cases[] = {
        {QStringLiteral("joinMeeting"), {s}, QStringLiteral("first two arguments must be string")},
        {QStringLiteral("joinMeeting"), {s, 5}, QStringLiteral("first two arguments must be string")},
        {QStringLiteral("joinMeeting"), {s, s}, QStringLiteral("no username sent")},
        {QStringLiteral("joinMeeting"), {s, s, 1.5f}, QStringLiteral("no username sent")},
        {QStringLiteral("jmakjoin"), {}, QStringLiteral("first argument must be string")},
        {QStringLiteral("jmakjoin"), {7}, QStringLiteral("first argument must be string")},
        {QStringLiteral("makJoin"), {s, s}, QStringLiteral("first three arguments must be string")},
        {QStringLiteral("makStart"), {s, s, 3}, QStringLiteral("first three arguments must be string")},
    };
    for (const auto& c : cases) {
        const auto error = command(c.word, c.args);
        ASSERT_TRUE(error) << c.word.toStdString();
        EXPECT_EQ(error->kind(), MOSCError::Kind::invalidArgument);
        EXPECT_EQ(error->description(), c.error) << c.word.toStdString();
    }
    // The loop leaves the counters alone, so these zeros cover all the cases at once. No join, no
    // launch link and no key request came from a rejected command.
    EXPECT_EQ(sdk->service.joinCount(), 0u);
    EXPECT_TRUE(sdk->service.webUrls.empty());
    EXPECT_EQ(makFetches, 0);
}

// The order of choice is the given name, then the profile name, then the product name. A null or
// empty argument counts as not given, though it still passes the check that a name was sent.
TEST_F(MeetingServiceTest, DisplayNameFallsBackToTheProfileThenTheProductName)
{
    ASSERT_FALSE(command(QStringLiteral("joinMeeting"), {QStringLiteral("123456789"), QStringLiteral(""), QString()}));
    EXPECT_EQ(sdk->service.lastJoin().displayName, QStringLiteral("MivoISO"));

    defaultNeighbourState().userInfo = SessionUserInfo{QStringLiteral("  Anna Operator\t"), 5551234567};
    ASSERT_FALSE(command(QStringLiteral("joinMeeting"), {QStringLiteral("123456789"), QStringLiteral(""), QString()}));
    // The profile name is trimmed for a join as a typed name is.
    EXPECT_EQ(sdk->service.lastJoin().displayName, QStringLiteral("Anna Operator"));

    // A name of blanks only stays in use (empty once trimmed).
    ASSERT_FALSE(command(QStringLiteral("joinMeeting"), {QStringLiteral("123456789"), QString(), QStringLiteral("  ")}));
    // The profile set above is still there, so the empty result shows that the choice is made
    // before trimming: two blanks are not empty, no fallback is taken, and the trim then leaves
    // nothing.
    EXPECT_EQ(sdk->service.lastJoin().displayName, QString());
}

// Both commands take key, number, name and an optional passcode, and both end in the SDK's join
// call. They differ in the name that is used and in the failure source that is recorded.
TEST_F(MeetingServiceTest, MakCommandsUseTheGivenKeyAndOptionalPasscode)
{
    ASSERT_FALSE(command(QStringLiteral("makJoin"),
                         {QStringLiteral("KEY1"), QStringLiteral("98765432101"), QStringLiteral("Guest"), QStringLiteral("pc")}));
    auto e = sdk->service.lastJoin();
    EXPECT_EQ(e.mak, QStringLiteral("KEY1"));
    EXPECT_EQ(e.displayName, QStringLiteral("Guest"));
    EXPECT_EQ(e.password, QStringLiteral("pc"));
    EXPECT_EQ(MeetingService::lastJoinFailureSource(), JoinFailureSource::mak);

    // The first three arguments must be strings or the command is refused, but the fourth is
    // optional. The number 42 is therefore passed over without an error, and the start goes ahead
    // without a passcode.
    ASSERT_FALSE(command(QStringLiteral("makStart"),
                         {QStringLiteral("KEY2"), QStringLiteral("98765432101"), QStringLiteral("ignored"), 42}));
    e = sdk->service.lastJoin();
    EXPECT_EQ(e.mak, QStringLiteral("KEY2"));
    EXPECT_EQ(e.displayName, QStringLiteral("MivoISO")); // the third argument has no effect
    EXPECT_EQ(e.password, std::nullopt);                  // a passcode that is not a string is none
    EXPECT_EQ(MeetingService::lastJoinFailureSource(), JoinFailureSource::start);
    // The key came with each command, so the operator's own key was not asked for.
    EXPECT_EQ(makFetches, 0);
}

// Only a string argument selects a meeting. With one, the command becomes a join with the
// operator's key; without one, it starts an instant meeting, which the SDK sees as number 0.
TEST_F(MeetingServiceTest, StartMeetingStartsInstantOrJoinsANumberWithTheOwnKey)
{
    ASSERT_FALSE(command(QStringLiteral("startMeeting"), {}));
    ASSERT_EQ(sdk->service.starts.size(), 1u);
    const auto s = sdk->service.starts.back();
    EXPECT_EQ(s.meetingNumber, 0);
    EXPECT_EQ(s.userType, MivoSDKUserType_MAKUser);
    EXPECT_EQ(s.mak, QStringLiteral("MAK-OF-OPERATOR"));
    EXPECT_EQ(s.audioRawdataSamplingRate, 1);
    EXPECT_TRUE(s.isAudioRawDataStereo);
    EXPECT_TRUE(logContains(QStringLiteral("[4] Processing start meeting")));
    EXPECT_TRUE(logContains(QStringLiteral("[3] Start meeting with error code: Success")));

    // An integer is neither an error nor a meeting number here: 12345 is ignored and a second
    // instant meeting starts.
    ASSERT_FALSE(command(QStringLiteral("startMeeting"), {12345}));
    EXPECT_EQ(sdk->service.starts.size(), 2u);
    EXPECT_EQ(sdk->service.starts.back().meetingNumber, 0);

    ASSERT_FALSE(command(QStringLiteral("startMeeting"), {QStringLiteral("123456789")}));
    ASSERT_EQ(sdk->service.joinCount(), 1u);
    EXPECT_EQ(sdk->service.lastJoin().mak, QStringLiteral("MAK-OF-OPERATOR"));
    EXPECT_EQ(sdk->service.lastJoin().password, std::nullopt);
    // The SDK received a join, but the operator asked for a start, so a later failure has to be
    // worded and titled as a start.
    EXPECT_EQ(MeetingService::lastJoinFailureSource(), JoinFailureSource::start);
}

TEST_F(MeetingServiceTest, RefusedRequestsShowOneAlertWithTheirText)
{
    // Not signed in.
    mak.reset();
    // A refusal after the argument check is not a command error. The command returns none, and the
    // operator learns of it through the alert and the log.
    ASSERT_FALSE(command(QStringLiteral("joinMeeting"), {QStringLiteral("123456789"), QString(), QStringLiteral("Op")}));
    EXPECT_TRUE(alertShown());
    EXPECT_EQ(alertTitle(), QStringLiteral("Failed to join meeting"));
    EXPECT_EQ(alertText(), QStringLiteral("Sign in to MivoISO before joining or starting a meeting."));
    EXPECT_TRUE(logContains(QStringLiteral(
        "[3] [Meeting] Failed to join meeting: Sign in to MivoISO before joining or starting a meeting.")));
    EXPECT_EQ(sdk->service.joinCount(), 0u);

    // The SDK refuses the start at once: the code is shown and the flag is down.
    mak = QStringLiteral("K");
    sdk->service.startCode = MivoSDKError_WrongUsage;
    ASSERT_FALSE(command(QStringLiteral("startMeeting"), {}));
    // The test does not lower the alert between its steps, so the changed title and text are what
    // prove that this refusal was reported as well.
    EXPECT_EQ(alertTitle(), QStringLiteral("Failed to start meeting"));
    EXPECT_EQ(alertText(), QStringLiteral("Cannot start or join right now (already in a meeting, or the SDK is not "
                                          "ready). Leave the meeting or wait until sign-in finishes, then retry. "
                                          "(MivoSDKError: 4)"));
    EXPECT_FALSE(MeetingService::joinOrStartInFlight());

    // No meeting service.
    sdk->hasService = false;
    // A key and a number are given, so the absent service is what stops this join.
    ASSERT_FALSE(command(QStringLiteral("makJoin"), {QStringLiteral("K"), QStringLiteral("123456789"), QStringLiteral("n")}));
    EXPECT_EQ(alertText(),
              QStringLiteral("The meeting service is not available. Sign out and sign in again, or restart the app."));
}

// Numbers and invite links as an operator types or pastes them, with what
// the SDK receives or the exact sentence shown.
TEST_F(MeetingServiceTest, NumbersAndInviteLinksJoinOrFailWithTheirTexts)
{
    struct Case {
        // Selects the entry point: true goes through joinFromInviteLink, false through
        // joinMeeting. It also decides which failure source the text is looked up with.
        bool link;
        QString input;
        // An 11-digit number such as 98765432101 does not fit into 32 bits.
        long long number;      // joined number, 0 when refused
        QString passcode;      // joined passcode
        QString text;          // failure text when refused
    };
    const QString badId = QStringLiteral(
        "The meeting ID is missing or not a valid Mivo meeting number. Enter the 9\u201311 digit ID from the invite.");
    const QString badLink = QStringLiteral("That is not a valid Mivo meeting link. Paste a mivo.us invite URL.");
    const QString badDomain = QStringLiteral("Only mivo.us meeting links are supported. Use the official invite link.");
    const QString pastedLink =
        QStringLiteral("You pasted a link into the meeting ID. Use Join via URL, not the meeting number field.");
    // Letters in a number are refused, not dropped. The host is compared without regard to case
    // and may have a subdomain, but mivo.us must be a whole ending: evilmivo.us and
    // mivo.us.example.com both fail. The pwd key is matched in its exact case, so PWD=a is passed
    // over and b is used. A link without a meeting path gives the link text, while a path with an
    // empty or bad ID gives the ID text.
    const Case cases[] = {
        {false, QStringLiteral("123 456 789"), 123456789, QStringLiteral("pw"), {}},
        {false, QStringLiteral("987 6543 2101"), 98765432101, QStringLiteral("pw"), {}},
        {false, QStringLiteral(""), 0, {}, badId},
        {false, QStringLiteral("0"), 0, {}, badId},
        {false, QStringLiteral("-123456789"), 0, {}, badId},
        {false, QStringLiteral("12345abc9"), 0, {}, badId},
        {false, QStringLiteral("https://mivo.us/j/123456789"), 0, {}, pastedLink},
        {true, QStringLiteral("https://mivo.us/j/123456789?pwd=Secret1"), 123456789, QStringLiteral("Secret1"), {}},
        {true, QStringLiteral("https://us02web.MIVO.us/j/98765432101"), 98765432101, QString(), {}},
        {true, QStringLiteral("  https://mivo.us/w/555444333?PWD=a&pwd=b\n"), 555444333, QStringLiteral("b"), {}},
        {true, QStringLiteral("https://mivo.us/j/12345678x"), 0, {}, badId},
        {true, QStringLiteral("https://mivo.us/my/abcd"), 0, {}, badId},
        {true, QStringLiteral("https://mivo.us/j/"), 0, {}, badId},
        {true, QStringLiteral("https://mivo.us/"), 0, {}, badLink},
        {true, QStringLiteral("not a link"), 0, {}, badLink},
        {true, QStringLiteral("https://evilmivo.us/j/123456789"), 0, {}, badDomain},
        {true, QStringLiteral("https://mivo.us.example.com/j/123456789"), 0, {}, badDomain},
    };
    for (const auto& c : cases) {
        // The recorder keeps counting across cases, so the checks compare with the count before
        // this one. A refused case must leave it unchanged; lastJoin alone would still show an
        // earlier case.
        const std::size_t before = sdk->service.joinCount();
        std::optional<Outcome<int>> outcome;
        // The callback writes to a local of this loop pass, so the request has to finish before
        // the pass ends. The wait below sees to that.
        auto done = [&](const Outcome<int>& o) { outcome = o; };
        if (c.link) {
            MeetingService::joinFromInviteLink(c.input, QStringLiteral("Op"), done);
        } else {
            JoinRequest r;
            r.meetingNumber = c.input;
            r.password = QStringLiteral("pw");
            r.displayName = QStringLiteral("Op");
            MeetingService::joinMeeting(r, done);
        }
        waitForRequests();
        ASSERT_TRUE(outcome) << c.input.toStdString();
        if (c.text.isEmpty()) {
            ASSERT_TRUE(outcome->ok()) << c.input.toStdString() << ": "
                                       << outcome->failure().localizedDescription().toStdString();
            EXPECT_EQ(outcome->value(), 0);
            ASSERT_EQ(sdk->service.joinCount(), before + 1) << c.input.toStdString();
            EXPECT_EQ(sdk->service.lastJoin().meetingNumber, c.number) << c.input.toStdString();
            // A link without pwd may arrive as no passcode or as an empty one. Both count as equal
            // here, because a null QString compares equal to an empty one.
            EXPECT_EQ(sdk->service.lastJoin().password.value_or(QString()), c.passcode) << c.input.toStdString();
        } else {
            ASSERT_FALSE(outcome->ok()) << c.input.toStdString();
            // The text is looked up from the failure together with its source, so the source has
            // to match the entry point that was used.
            const auto source = c.link ? JoinFailureSource::inviteLink : JoinFailureSource::meetingNumber;
            EXPECT_EQ(MeetingFailureCopy::message(outcome->failure(), source), c.text) << c.input.toStdString();
            EXPECT_EQ(sdk->service.joinCount(), before) << c.input.toStdString();
        }
    }
}

// Unencoded, the & would begin a new query item and the # would cut off the rest as a fragment.
// Encoded, the blank becomes %20, & becomes %26, = becomes %3D and # becomes %23, so the key stays
// one value.
TEST_F(MeetingServiceTest, JoinKeyGoesToTheSdkPercentEncodedInsideTheLaunchLink)
{
    ASSERT_FALSE(command(QStringLiteral("jmakjoin"), {QStringLiteral("ab c&d=e#f")}));
    ASSERT_EQ(sdk->service.webUrls.size(), 1u);
    EXPECT_EQ(sdk->service.webUrls.back(), QStringLiteral("mivomtg://mivo.us/launch?jmak=ab%20c%26d%3De%23f"));
    EXPECT_TRUE(MeetingService::joinOrStartInFlight());
    // A join key travels inside a link, so its failures count as invite link failures. That is why
    // code 5 below gives the text about checking the link.
    EXPECT_EQ(MeetingService::lastJoinFailureSource(), JoinFailureSource::inviteLink);

    sdk->service.webUrlCode = MivoSDKError_InvalidParameter;
    ASSERT_FALSE(command(QStringLiteral("jmakjoin"), {QStringLiteral("k")}));
    // An immediate refusal takes the flag down again, so a late report for this request would show
    // nothing.
    EXPECT_FALSE(MeetingService::joinOrStartInFlight());
    EXPECT_EQ(alertText(), QStringLiteral("Check the invite link. Use a mivo.us URL and confirm any pwd in the link is "
                                          "correct. (MivoSDKError: 5)"));
}

TEST_F(MeetingServiceTest, JoinTokenSkipsTheNumberCheckAndFailuresOfEventsJoinsAreShown)
{
    // This call takes no callback, so the alert is the way its failure reaches the operator.
    MeetingService::joinEventsSession(QStringLiteral("JT-1"));
    waitForRequests();
    ASSERT_EQ(sdk->service.joinCount(), 1u);
    // As a typed number, 0 is refused with the ID text. With a token it goes through, because the
    // token names the session in its place.
    EXPECT_EQ(sdk->service.lastJoin().meetingNumber, 0);
    EXPECT_EQ(sdk->service.lastJoin().join_token, QStringLiteral("JT-1"));
    EXPECT_EQ(sdk->service.lastJoin().displayName, QStringLiteral("MivoISO"));

    sdk->service.joinCode = MivoSDKError_NoPermission;
    MeetingService::joinEventsSession(QStringLiteral("JT-2"));
    waitForRequests();
    EXPECT_TRUE(alertShown());
    EXPECT_EQ(alertTitle(), QStringLiteral("Failed to join meeting"));
    EXPECT_TRUE(alertText().endsWith(QStringLiteral("(MivoSDKError: 6)")));
}

TEST_F(MeetingServiceTest, ALateFailureIsReportedOnceAndOnlyWhileTheRequestIsInFlight)
{
    // Nothing in flight: nothing shown.
    MeetingService::presentFailedMeetingIfNeeded(8);
    // The alert is raised from the main thread, so its queue is emptied first. Otherwise this
    // check could pass just because the alert had not come up yet.
    drainMainThread();
    EXPECT_FALSE(alertShown());

    ASSERT_FALSE(command(QStringLiteral("makJoin"), {QStringLiteral("K"), QStringLiteral("123456789"), QStringLiteral("n")}));
    ASSERT_TRUE(MeetingService::joinOrStartInFlight());
    MeetingService::presentFailedMeetingIfNeeded(101); // "no error" never reports
    MeetingService::presentFailedMeetingIfNeeded(0);
    // Codes that mean no error leave the flag up, so the real failure that follows can still be
    // reported.
    EXPECT_TRUE(MeetingService::joinOrStartInFlight());
    MeetingService::presentFailedMeetingIfNeeded(4);
    drainMainThread();
    EXPECT_FALSE(MeetingService::joinOrStartInFlight());
    EXPECT_EQ(alertTitle(), QStringLiteral("Failed to join meeting"));
    EXPECT_EQ(alertText(), QStringLiteral("The meeting passcode is incorrect. Check the passcode from the invite and try "
                                          "again. (MivoSDKMeetingError: 4)"));

    // Reported once: a second report finds the flag down.
    MOSCMeetingUIManager::shared().showMeetingError = false;
    // The same code as before, with the alert lowered by hand: if the first report had left the
    // flag up, the alert would be back.
    MeetingService::presentFailedMeetingIfNeeded(4);
    drainMainThread();
    EXPECT_FALSE(alertShown());

    // With the join sheet open, a failure that belongs to one of its fields stays there.
    MOSCMeetingUIManager::shared().isJoinSheetPresented = true;
    ASSERT_FALSE(command(QStringLiteral("joinMeeting"), {QStringLiteral("123456789"), QString(), QStringLiteral("n")}));
    // This report needs a new join in flight, which the command above supplies. Code 8 belongs to
    // the meeting number field, so it is logged but raises no alert while the sheet is open.
    MeetingService::presentFailedMeetingIfNeeded(8);
    drainMainThread();
    EXPECT_FALSE(alertShown());
    EXPECT_TRUE(logContains(QStringLiteral("[3] [Meeting] Failed to join meeting: That meeting does not exist.")));
    // A start's failure has no field: it goes to the alert, titled as a start.
    ASSERT_FALSE(command(QStringLiteral("startMeeting"), {}));
    // The sheet is still marked as open and the code is again 8. Only the failure source has
    // changed, from meetingNumber to start, and that alone sends it to the alert.
    MeetingService::presentFailedMeetingIfNeeded(8);
    drainMainThread();
    EXPECT_TRUE(alertShown());
    EXPECT_EQ(alertTitle(), QStringLiteral("Failed to start meeting"));
}

// ---- vanity links, followed through their redirects ----


namespace {

// Sends the requests for vanity links to a local server. The links under test still name mivo.us,
// so the domain rules apply to them as usual, and the server's request list shows which paths were
// really fetched.
class VanityLinkTest : public MeetingServiceTest {
protected:
    void SetUp() override
    {
        MeetingServiceTest::SetUp();
        // Has to come before the first link is followed, or the request would go to the real host.
        MeetingService::setLinkServiceOrigin(QUrl(server.origin()));
    }
    RedirectServer server;
};

} // namespace

TEST_F(VanityLinkTest, JoinSheetFollowsTheRedirectToTheMeeting)
{
    server.redirect(QStringLiteral("/my/board-room"), QStringLiteral("https://mivo.us/j/123456789?pwd=VanityPw"));
    std::optional<Outcome<int>> outcome;
    MeetingService::joinFromInviteLink(QStringLiteral("https://mivo.us/my/board-room"), QStringLiteral("Op"),
                                       [&](const Outcome<int>& o) { outcome = o; });
    // The redirect goes over a local connection and the join follows it, so the test waits for the
    // callback instead of a fixed time.
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok()) << outcome->failure().localizedDescription().toStdString();
    ASSERT_EQ(sdk->service.joinCount(), 1u);
    EXPECT_EQ(sdk->service.lastJoin().meetingNumber, 123456789);
    EXPECT_EQ(sdk->service.lastJoin().password, QStringLiteral("VanityPw"));
    EXPECT_EQ(server.requests.first(), QStringLiteral("/my/board-room"));
    EXPECT_EQ(MeetingService::lastJoinFailureSource(), JoinFailureSource::inviteLink);
}

TEST_F(VanityLinkTest, ARedirectLoopStopsAfterAFewHops)
{
    // One hop is a relative path and the other a full address on a subdomain, so both forms have
    // to be followed for the loop to close.
    server.redirect(QStringLiteral("/my/loop-a"), QStringLiteral("/my/loop-b"));
    server.redirect(QStringLiteral("/my/loop-b"), QStringLiteral("https://www.mivo.us/my/loop-a"));
    std::optional<Outcome<int>> outcome;
    MeetingService::joinFromInviteLink(QStringLiteral("https://mivo.us/my/loop-a"), QStringLiteral("Op"),
                                       [&](const Outcome<int>& o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(MeetingFailureCopy::message(outcome->failure(), JoinFailureSource::inviteLink),
              QStringLiteral("That is not a valid Mivo meeting link. Paste a mivo.us invite URL."));
    // The first request is not a hop: it is one fetch, plus one for each redirect the limit
    // allows. After that the link fails as invalid and nothing is joined.
    EXPECT_EQ(server.requests.size(), MeetingService::kMaxRedirectHops + 1);
    EXPECT_EQ(sdk->service.joinCount(), 0u);
}

TEST_F(VanityLinkTest, ARedirectToAnotherDomainIsRefusedWithoutFetchingIt)
{
    // The target has a well-formed meeting path, so its domain is the only ground for refusing it.
    server.redirect(QStringLiteral("/my/elsewhere"), QStringLiteral("https://example.com/j/123456789"));
    std::optional<Outcome<int>> outcome;
    MeetingService::joinFromInviteLink(QStringLiteral("https://mivo.us/my/elsewhere"), QString(),
                                       [&](const Outcome<int>& o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->failure(), MeetingFailure::service(MeetingServiceErrors::invalidDomain));
    // One request means that the target's host was checked before anything was fetched from it.
    EXPECT_EQ(server.requests.size(), 1);
}

// joinMeetingWith answers at once: 0 when the link is taken on, 1 when it is refused. For a vanity
// link, 0 says nothing about the join, which comes only after the redirect.
TEST_F(VanityLinkTest, LinksHandedToTheProgramJoinThroughTheirRedirect)
{
    server.redirect(QStringLiteral("/my/ab"), QStringLiteral("https://mivo.us/j/555444333?pwd=x"));
    // The link form has no length rule for the vanity name.
    EXPECT_EQ(MeetingService::joinMeetingWith(QUrl(QStringLiteral("mivomtg://mivo.us/my/ab")), std::nullopt), 0);
    ASSERT_TRUE(waitFor([&] { return sdk->service.joinCount() == 1; }));
    waitForRequests();
    EXPECT_EQ(sdk->service.lastJoin().meetingNumber, 555444333);
    EXPECT_EQ(sdk->service.lastJoin().password, QStringLiteral("x"));
    EXPECT_TRUE(logContains(QStringLiteral("[4] Attempting to follow URL redirect for meeting link")));
    EXPECT_TRUE(logContains(QStringLiteral("[4] Got Meeting URL from redirect")));

    // A redirect that ends on the same path: no join and no message.
    const int lines = int(logLines().size());
    EXPECT_EQ(MeetingService::joinMeetingWith(QUrl(QStringLiteral("https://mivo.us/my/static")), std::nullopt), 0);
    // This path has no callback and ends without a message, so the arrival of the request is the
    // sign the test can wait for. The drain after it lets the reply be handled before the checks.
    ASSERT_TRUE(waitFor([&] { return server.requests.contains(QStringLiteral("/my/static")); }));
    drainMainThread();
    EXPECT_EQ(sdk->service.joinCount(), 1u);
    EXPECT_FALSE(alertShown());
    EXPECT_EQ(logLines().mid(lines).filter(QStringLiteral("Got Meeting URL")).size(), 0);

    // Refused at once: the failure is shown and the result is 1.
    EXPECT_EQ(MeetingService::joinMeetingWith(QUrl(QStringLiteral("https://other.com/my/abcde")), std::nullopt), 1);
    drainMainThread();
    EXPECT_EQ(alertText(), QStringLiteral("Only mivo.us meeting links are supported. Use the official invite link."));
    // The domain is right this time and the ID 12a is not, so the second refusal has to replace
    // the domain text with the ID text.
    EXPECT_EQ(MeetingService::joinMeetingWith(QUrl(QStringLiteral("https://mivo.us/j/12a")), QStringLiteral("N")), 1);
    drainMainThread();
    EXPECT_EQ(alertText(), QStringLiteral("The meeting ID is missing or not a valid Mivo meeting number. Enter the "
                                          "9\u201311 digit ID from the invite."));
}

TEST_F(VanityLinkTest, AnUnansweredRedirectTimesOutOnTheProgramClock)
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which is read back below for the link service
    // origin.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    MeetingService::setLinkServiceOrigin(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    std::optional<Outcome<int>> outcome;
    MeetingService::joinFromInviteLink(QStringLiteral("https://mivo.us/my/silent-room"), QString(),
                                       [&](const Outcome<int>& o) { outcome = o; });
    // The request is out (and its time-out armed) once the server sees the connection.
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }));
    drainMainThread();
    EXPECT_FALSE(outcome);
    // The test steps across the limit without spending the time: nothing has ended at 59 s, and
    // the request has failed by 59 + 2 = 61 s.
    advance(59s);
    drainMainThread();
    EXPECT_FALSE(outcome);
    advance(2s);
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(MeetingFailureCopy::message(outcome->failure(), JoinFailureSource::inviteLink),
              QStringLiteral("The request timed out."));
}

TEST_F(MeetingServiceTest, PersonalMeetingStartNeedsTheProfile)
{
    // The outer optional tells whether the callback ran, the inner one whether it brought a
    // failure. A success is therefore an outer value with nothing inside.
    std::optional<std::optional<MeetingFailure>> result;
    MeetingService::startMeetingWithPMI([&](const std::optional<MeetingFailure>& f) { result = f; });
    waitForRequests();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(MeetingFailureCopy::message(**result, JoinFailureSource::start),
              QStringLiteral("Could not find a Personal Meeting ID on this account. Sign in again, then retry Start with PMI."));
    EXPECT_TRUE(sdk->service.starts.empty());

    defaultNeighbourState().userInfo = SessionUserInfo{QStringLiteral(" Anna "), 5551234567};
    // Cleared so that the check below proves a second callback and does not pass on the first
    // one's result.
    result.reset();
    MeetingService::startMeetingWithPMI([&](const std::optional<MeetingFailure>& f) { result = f; });
    waitForRequests();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    ASSERT_EQ(sdk->service.starts.size(), 1u);
    // The number comes from the profile, as the call itself takes none.
    EXPECT_EQ(sdk->service.starts.back().meetingNumber, 5551234567);
    EXPECT_EQ(sdk->service.starts.back().displayName, QStringLiteral(" Anna ")); // a start keeps the name as it is
}

// A join can be caught by a quit in two places: inside the SDK call, where it can only be waited
// for, and still waiting for its access key, where it must be stopped. The test holds one join in
// each place.
TEST_F(MeetingServiceTest, QuitWaitsForAJoinInsideTheSdkAndNoLaterJoinStarts)
{
    // The first join stays inside the SDK call until released.
    std::promise<void> entered, release;
    // A lambda that holds a std::future cannot be copied, which std::function requires, so the
    // wait goes through a shared_future.
    std::shared_future<void> released = release.get_future().share();
    // A promise takes one value and throws on a second, so this hook may run for one join only. It
    // refers to entered, which must outlive the call.
    sdk->service.duringJoin = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    JoinRequest first;
    first.meetingNumber = QStringLiteral("123456789");
    MeetingService::joinMeeting(first);
    // The access key comes from the main thread: serve it while the join makes its way in.
    auto inside = entered.get_future();
    // Polling with a zero wait keeps the main thread serving requests. A plain wait would block
    // the thread that has to deliver the key, and the join would never get inside.
    ASSERT_TRUE(waitFor([&] { return inside.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    sdk->service.duringJoin = {};

    // A second join is still waiting for its access key on the main thread.
    std::vector<std::function<void(MakResult)>> keyRequests;
    // This provider only stores the callbacks, which parks the second join at the key request
    // until the test answers it.
    MeetingService::setMakProvider([&](std::function<void(MakResult)> done) { keyRequests.push_back(std::move(done)); });
    std::optional<Outcome<int>> second;
    JoinRequest later;
    later.meetingNumber = QStringLiteral("987654321");
    MeetingService::joinMeeting(later, [&](Outcome<int> o) { second = o; });
    ASSERT_TRUE(waitFor([&] { return !keyRequests.empty(); }));

    // The SDK comes back from the first join 0.1 s into the quit's wait.
    singleShot(std::chrono::milliseconds(100), [&] {
        release.set_value();
        // Staying in the timer until the worker thread has left the SDK keeps the time measured
        // below from depending on how soon that thread gets to run.
        EXPECT_TRUE(waitFor([] { return requests::sdkCallsInside() == 0; }));
    });
    const TimePoint before = clock().now();
    // True means that no join was left inside the SDK. The call returns as soon as the last one is
    // out, here after about 0.1 s, and does not use up its 2 s.
    EXPECT_TRUE(MeetingService::cancelPendingJoins(clock(), std::chrono::seconds(2)));
    EXPECT_LT(clock().now() - before, std::chrono::seconds(1));

    // The key arrives after all: the second join never reaches the SDK.
    for (auto& done : keyRequests)
        done(MakResult(std::optional<QString>(QStringLiteral("late key"))));
    ASSERT_TRUE(waitForRequests());
    // The one join counted is the first. The second still gets its callback, with a failure, so
    // whoever asked for it is not left waiting.
    EXPECT_EQ(sdk->service.joinCount(), 1u);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->ok());
}

TEST_F(MeetingServiceTest, QuitGivesUpOnAJoinThatNeverComesBackAfterItsLimit)
{
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    sdk->service.duringJoin = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    JoinRequest r;
    r.meetingNumber = QStringLiteral("123456789");
    MeetingService::joinMeeting(r);
    // The access key comes from the main thread: serve it while the join makes its way in.
    auto inside = entered.get_future();
    ASSERT_TRUE(waitFor([&] { return inside.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const TimePoint before = clock().now();
    // False means that a join was still inside when the limit ran out. The checks below hold the
    // wait to between 2 and 2.1 s, so it neither ends early nor runs on.
    EXPECT_FALSE(MeetingService::cancelPendingJoins(clock(), std::chrono::seconds(2)));
    const auto waited = clock().now() - before;
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::milliseconds(2100));
    // The hook refers to locals of this test, so the join is let go and waited for before they are
    // destroyed.
    release.set_value();
    EXPECT_TRUE(waitForRequests());
}

// A request made before sign-in is held until the status changes or its time runs out, whichever
// comes first. Both endings are tested, along with the independence of two waits that follow each
// other.
TEST_F(MeetingServiceTest, AScriptedOperatorsRequestWaitsForTheSignInAndEachWaitKeepsItsOwnBound)
{
    auto& auth = AuthService::shared().authStatus;
    OperatorRequest start;
    start.start = true;
    auth.set(AuthStatus::unauthenticated);
    performOperatorRequest(start);
    EXPECT_TRUE(sdk->service.starts.empty());
    EXPECT_TRUE(logContains(QStringLiteral("Operator request waits for the sign-in")));
    // The change of status is what releases the held request; the clock has not moved yet.
    auth.set(AuthStatus::authenticated);
    waitForRequests();
    ASSERT_EQ(sdk->service.starts.size(), 1u);

    // A later wait is not cut short by the timer of the one that ended.
    auth.set(AuthStatus::unauthenticated);
    // The first wait began 20 s before the second. After 15 s more, a timer left over from it
    // would be at 35 s while the second wait is only at 15 s, so a start here would come from the
    // wrong timer.
    advance(std::chrono::seconds(20));
    performOperatorRequest(start);
    advance(std::chrono::seconds(15));
    waitForRequests();
    EXPECT_EQ(sdk->service.starts.size(), 1u);
    // Its own bound ends it: the request is made.
    advance(std::chrono::seconds(16));
    waitForRequests();
    // The second wait has now lasted 15 + 16 = 31 s and the status is still unauthenticated.
    // Running out of time lets the request go ahead; it does not drop it.
    EXPECT_EQ(sdk->service.starts.size(), 2u);
}
